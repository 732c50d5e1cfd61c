#!/usr/bin/python3
"""Generated workbooks through the .xlsx road, each result measured against its source.

usage: xlsx_kept_values.py --xlsrepair PROGRAM --engine PROGRAM --xlsxconvert PROGRAM --source-root FOLDER
                           --out FOLDER

A table of small packages, written here byte by byte:
- the 1904 date system (several dates; once with the workbook part intact, once damaged before
  its workbookPr is whole and once with its bytes cut inside it): each result, _01 and _02 read
  with openpyxl on its own, holds the dates of the source, and both preview panes (the web
  archives made of the package engine's First and Second package, as the application makes
  them) show the same date texts;
- a cell past row 1,048,576, a cell past column XFD, a shared string and an inline string of
  40,000 characters: the cells that fit come back in each result, and the status line, alone
  and as a row of a list, names each result with the note of what was left out or cut.

Exit 0: all as stated; 1: differences (listed); 77: no openpyxl.
"""
import argparse
import datetime
import email
import os
import subprocess
import sys
import warnings
import zipfile

warnings.simplefilter("ignore")

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'

DATES = [datetime.date(2008, 3, 15), datetime.date(1999, 12, 31), datetime.date(2026, 12, 16),
         datetime.date(1904, 1, 2)]
ROW_NOTE = "beyond the sheet's last row or column"
TEXT_NOTE = "longer than 32,767 characters"


def separator(source_root):
    """The package engine's parameter separator, as the salvage sweep reads it."""
    sys.path.insert(0, os.path.join(source_root, "tools", "package_sweep"))
    import package_sweep

    return package_sweep.separator(source_root)


def serial(day, epoch_1904):
    base = datetime.date(1904, 1, 1) if epoch_1904 else datetime.date(1899, 12, 30)
    return (day - base).days


def package(path, sheet_xml, workbook_pr="<workbookPr/>", strings=None, workbook_bytes=None):
    """A package of one sheet; workbook_bytes, when given, stands for the whole workbook part."""
    types = (HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
             '<Override PartName="/xl/styles.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
             '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    root_rels = (HEAD + '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                 'Target="xl/workbook.xml"/></Relationships>' % (PKG, REL))
    workbook = (HEAD + '<workbook xmlns="%s" xmlns:r="%s">%s<sheets><sheet name="Data" sheetId="1" r:id="rId1"/>'
                '</sheets></workbook>' % (MAIN, REL, workbook_pr))
    workbook_rels = (HEAD + '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet" '
                     'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/>'
                     '<Relationship Id="rId3" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>'
                     % (PKG, REL, REL, REL))
    styles = (HEAD + '<styleSheet xmlns="%s"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
              '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/>'
              '</fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
              '<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
              '</styleSheet>' % MAIN)
    sst = HEAD + '<sst xmlns="%s">%s</sst>' % (MAIN, "".join("<si><t>%s</t></si>" % s for s in (strings or [])))
    sheet = HEAD + '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, sheet_xml)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", root_rels)
        z.writestr("xl/workbook.xml", workbook_bytes if workbook_bytes is not None else workbook)
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels)
        z.writestr("xl/styles.xml", styles)
        z.writestr("xl/sharedStrings.xml", sst)
        z.writestr("xl/worksheets/sheet1.xml", sheet)


def date_rows(epoch_1904):
    rows = ['<row r="1"><c r="A1" t="s"><v>0</v></c></row>']
    for i, day in enumerate(DATES):
        r = i + 2
        rows.append('<row r="%d"><c r="A%d" s="1"><v>%d</v></c><c r="B%d"><v>%d</v></c></row>'
                    % (r, r, serial(day, epoch_1904), r, i + 10))
    return "".join(rows)


def cases():
    """(name, writer(path), expected {(row, col): value}, notes expected on the status line)."""
    wb = '<workbook xmlns="%s" xmlns:r="%s">' % (MAIN, REL)
    sheets = '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>'
    dated = {(1, 1): "Due"}
    for i, day in enumerate(DATES):
        dated[(i + 2, 1)] = datetime.datetime(day.year, day.month, day.day)
        dated[(i + 2, 2)] = i + 10
    long_text = "".join(chr(ord("a") + i % 26) for i in range(40000))
    return [
        ("date1904", lambda p: package(p, date_rows(True), '<workbookPr date1904="1"/>', ["Due"]), dated, [], True),
        ("date1900", lambda p: package(p, date_rows(False), '<workbookPr date1904="false"/>', ["Due"]), dated, [],
         False),
        # The workbook part broken before its workbookPr is whole: the attribute is still in its bytes.
        ("date1904 damaged workbook part",
         lambda p: package(p, date_rows(True), strings=["Due"], workbook_bytes=(
             HEAD + wb + sheets + '<fileVersion appName="xl" \x01\x02 lastEdited="4"/><workbookPr date1904="1"/>'
             '</workbook>').encode("latin-1")), dated, [], True),
        ("date1904 workbook part cut in its workbookPr",
         lambda p: package(p, date_rows(True), strings=["Due"], workbook_bytes=(
             HEAD + wb + sheets + '<workbookPr date1904="1" showInkAnnotation="0" autoCompr').encode()), dated, [],
         True),
        ("row past 1,048,576",
         lambda p: package(p, '<row r="1"><c r="A1"><v>1</v></c></row>'
                              '<row r="1048577"><c r="A1048577"><v>2</v></c></row>'), {(1, 1): 1},
         ["1 cell " + ROW_NOTE], False),
        ("column past XFD",
         lambda p: package(p, '<row r="1"><c r="A1"><v>1</v></c><c r="XFE1"><v>2</v></c></row>'), {(1, 1): 1},
         ["1 cell " + ROW_NOTE], False),
        ("shared string of 40,000 characters",
         lambda p: package(p, '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>7</v></c></row>',
                           strings=[long_text]), {(1, 1): long_text[:32767], (1, 2): 7},
         ["1 text " + TEXT_NOTE], False),
        ("inline string of 40,000 characters",
         lambda p: package(p, '<row r="1"><c r="A1" t="inlineStr"><is><t>%s</t></is></c><c r="B1"><v>7</v></c></row>'
                           % long_text), {(1, 1): long_text[:32767], (1, 2): 7}, ["1 text " + TEXT_NOTE], False),
    ]


def read_cells(path):
    import openpyxl

    book = openpyxl.load_workbook(path, data_only=True)
    out = {}
    for ws in book.worksheets[:1]:
        for (r, c), cell in ws._cells.items():
            if cell.value is not None and cell.value != "":
                out[(r, c)] = cell.value
    return out, book.epoch.year == 1904


def status_lines(stdout):
    lines = {}
    for line in stdout.splitlines():
        fields = line.split("\t")
        if fields[0] in ("Saved", "Failed", "Skipped") and len(fields) >= 2:
            lines[fields[1]] = fields
    return lines


def shown_date(day):
    return "%d/%d/%d" % (day.month, day.day, day.year)


def preview_texts(mht):
    """The text of the HTML parts of a web archive."""
    with open(mht, "rb") as f:
        message = email.message_from_bytes(f.read())
    texts = []
    for part in message.walk():
        if part.get_content_type() == "text/html":
            texts.append(part.get_payload(decode=True).decode("utf-8", "replace"))
    return "\n".join(texts)


def check_case(name, write, want, notes, epoch_1904, args, problems):
    safe = name.replace(" ", "_").replace(",", "")
    source = os.path.join(args.out, safe + ".xlsx")
    write(source)
    plain = os.path.join(args.out, "plain.xlsx")
    if not os.path.exists(plain):
        package(plain, '<row r="1"><c r="A1"><v>5</v></c></row>')
    runs = {
        "alone": subprocess.run([args.xlsrepair, source, os.path.join(args.out, safe + ".alone")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=600),
        "in a list": subprocess.run([args.xlsrepair, "-d", os.path.join(args.out, safe + ".list"), source, plain],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                                    timeout=600),
    }
    for how, run in runs.items():
        fields = status_lines(run.stdout).get(source)
        if not fields or fields[0] != "Saved" or len(fields) < 4:
            problems.append("%s (%s): not saved: %r" % (name, how, run.stdout[-400:]))
            continue
        results, note = fields[2:4], "\t".join(fields[4:])
        names = [os.path.basename(r) + ": " for r in results]
        for result, said in zip(results, names):
            # A result's notes run from its name to the next result's name.
            at = note.find(said)
            ends = [note.find(other, at + 1) for other in names if other != said]
            part = note[at:min([e for e in ends if e > at] or [len(note)])] if at >= 0 else ""
            for expected in notes:
                if expected not in part:
                    problems.append("%s (%s): the note of %s does not say %r: %r"
                                    % (name, how, os.path.basename(result), expected, note))
        if not notes and note:
            problems.append("%s (%s): a note where nothing was left out: %r" % (name, how, note))
        # Each result on its own, against the source.
        for result in results:
            try:
                got, got_1904 = read_cells(result)
            except Exception as e:  # noqa: BLE001
                problems.append("%s (%s): %s does not read: %s" % (name, how, os.path.basename(result), e))
                continue
            if got_1904 != epoch_1904:
                problems.append("%s (%s): %s counts dates from %s" % (name, how, os.path.basename(result),
                                                                     1904 if got_1904 else 1900))
            for key in sorted(set(want) | set(got)):
                w, g = want.get(key), got.get(key)
                if type(w) is not type(g) or w != g:
                    problems.append("%s (%s): %s cell %r: %r, the result %r"
                                    % (name, how, os.path.basename(result), key, str(w)[:40], str(g)[:40]))
    # The preview's two panes: the web archives of the First and the Second package.
    if epoch_1904 or name == "date1900":
        first, second = (os.path.join(args.out, safe + ".pkg%d.xlsx" % n) for n in (1, 2))
        token = separator(args.source_root)
        subprocess.run([args.engine, token + source + token + first + token + second],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        for pane, pkg in (("upper", first), ("lower", second)):
            mht = pkg + ".mht"
            subprocess.run([args.xlsxconvert, pkg, mht], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=600)
            if not os.path.exists(mht):
                problems.append("%s: no %s pane" % (name, pane))
                continue
            text = preview_texts(mht)
            for day in DATES:
                if shown_date(day) not in text:
                    problems.append("%s: the %s pane does not show %s" % (name, pane, shown_date(day)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--xlsrepair", required=True)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--xlsxconvert", required=True)
    ap.add_argument("--source-root", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    try:
        import openpyxl  # noqa: F401
    except ImportError as e:
        print("no oracle: %s" % e)
        return 77
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    problems = []
    for name, write, want, notes, epoch_1904 in cases():
        check_case(name, write, want, notes, epoch_1904, args, problems)
    for p in problems:
        print("FAIL " + p)
    print("%d cases, %d differences" % (len(cases()), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
