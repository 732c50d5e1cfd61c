#!/usr/bin/env python3
"""Lists the cells of an .xls workbook as read by xlrd, in the form the tests compare with
the engine's dump:

    # biff<TAB>version
    # Sheet<TAB>index<TAB>name
    index<TAB>row<TAB>col<TAB>kind<TAB>value

kind is N (number or date), S (text), B (Boolean) or E (error); numbers are printed with 17
significant digits; tab, CR and LF in text are written as \\t, \\r and \\n. Empty and blank
cells are left out, and so are text cells whose text is empty. Exits 1 when xlrd cannot
read the file."""
import os
import sys

import xlrd


def escape(text):
    return text.replace('\t', '\\t').replace('\r', '\\r').replace('\n', '\\n')


def escape_name(name):
    """A sheet name as the dump shows names: backslash, tab, CR and LF as \\\\, \\t, \\r, \\n; any
    other control character as \\xNN (C1: \\u00NN)."""
    out = []
    for ch in name:
        c = ord(ch)
        if ch == '\\':
            out.append('\\\\')
        elif ch in '\t\r\n':
            out.append({'\t': '\\t', '\r': '\\r', '\n': '\\n'}[ch])
        elif 0x80 <= c < 0xA0:
            out.append('\\u00%02X' % c)
        elif c < 0x20 or c == 0x7F:
            out.append('\\x%02X' % c)
        else:
            out.append(ch)
    return ''.join(out)


def main(path):
    try:
        with open(os.devnull, 'w') as quiet:
            book = xlrd.open_workbook(path, logfile=quiet, ragged_rows=True)
    except Exception as error:  # xlrd raises many kinds on damaged input
        print('xlrd cannot read %s: %s' % (path, error), file=sys.stderr)
        return 1
    out = sys.stdout
    out.write('# biff\t%d\n' % book.biff_version)
    for index, sheet in enumerate(book.sheets()):
        out.write('# Sheet\t%d\t%s\n' % (index, escape_name(sheet.name)))
    for index, sheet in enumerate(book.sheets()):
        for row in range(sheet.nrows):
            for col in range(sheet.row_len(row)):
                kind = sheet.cell_type(row, col)
                value = sheet.cell_value(row, col)
                if kind in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    text, letter = '%.17g' % value, 'N'
                elif kind == xlrd.XL_CELL_TEXT:
                    if value == '':
                        continue
                    text, letter = escape(value), 'S'
                elif kind == xlrd.XL_CELL_BOOLEAN:
                    text, letter = 'TRUE' if value else 'FALSE', 'B'
                elif kind == xlrd.XL_CELL_ERROR:
                    text, letter = xlrd.error_text_from_code.get(value, '#%d' % value), 'E'
                else:
                    continue
                out.write('%d\t%d\t%d\t%s\t%s\n' % (index, row, col, letter, text))
    return 0


if __name__ == '__main__':
    if len(sys.argv) != 2:
        print('usage: xlrd_cells.py FILE', file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
