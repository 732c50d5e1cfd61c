#!/usr/bin/env python3
"""Writes the packages that measure what a repair costs against what a package holds.

    make_packages.py FOLDER [SCALE]
    make_packages.py --sheets FOLDER COUNT...   sheets-COUNT.xlsx: COUNT one-cell sheets each
    make_packages.py --far-sheets FOLDER COUNT...   far-sheets-COUNT.xlsx: the same, each cell
                                                    at the last row (A1048576)

claimed.xlsx   a sheet whose dimension, rows and merged area claim about 2 billion cells
               (16,384 columns x 131,072 rows) while it holds 262,144
comments.xlsx  a sheet of a few cells and a comments part of 100,000 comments of 4,000
               characters each (about 400 MB inflated, a few MB in the package)
shared.xlsx    1,000,000 rows x 2 cells, every cell the one 4 KiB shared string

and shapes that a hostile package may take, each small in the package (SCALE leaves them be):

nested.xlsx      one cell, then 4 million nested elements in its row
attributes.xlsx  one cell whose start tag holds 10 million attributes, its place the last, and
                 a second cell
spaces.xlsx      one cell, then 1 GiB of spaces in its sheet part (past the package engine's
                 work-folder bound for a package of its size)
sheets.xlsx      5,000 sheets of one cell each

SCALE (default 1.0) scales the content (not the claims), so that a test can make small ones.
Python 3 standard library only.
"""
import sys
import zipfile
from pathlib import Path

CT_HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
           '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
           '<Default Extension="xml" ContentType="application/xml"/>'
           '<Override PartName="/xl/workbook.xml" '
           'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
           '<Override PartName="/xl/worksheets/sheet1.xml" '
           'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>')
ROOT_RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Id="rId1" '
             'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
             'Target="xl/workbook.xml"/></Relationships>')
WORKBOOK = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
SHEET_HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
              '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
              'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">')
REL = '<Relationship Id="{}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/{}" Target="{}"/>'


def col_name(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def write_package(path, sheet_body, extra_parts=(), workbook_rels=(), sheet_rels=(), overrides="",
                  sheet_head=SHEET_HEAD):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("[Content_Types].xml", CT_HEAD + overrides + "</Types>")
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        rels = [REL.format("rId1", "worksheet", "worksheets/sheet1.xml")] + list(workbook_rels)
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   + "".join(rels) + "</Relationships>")
        if sheet_rels:
            z.writestr("xl/worksheets/_rels/sheet1.xml.rels",
                       '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                       '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                       + "".join(sheet_rels) + "</Relationships>")
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
            f.write(sheet_head.encode())
            for piece in sheet_body():
                f.write(piece.encode())
            f.write(b"</worksheet>")
        for name, body in extra_parts:
            with z.open(name, "w", force_zip64=True) as f:
                for piece in body():
                    f.write(piece.encode())


def claimed(path, scale):
    rows = int(131072 * scale)
    def body():
        yield '<dimension ref="A1:XFD131072"/><sheetData>'
        # Every row claims all 16,384 columns and holds two cells; a merge claims the rest.
        for r in range(1, rows + 1):
            yield (f'<row r="{r}" spans="1:16384"><c r="A{r}"><v>{r}</v></c>'
                   f'<c r="B{r}"><v>{r * 2}</v></c></row>')
        yield '</sheetData><mergeCells count="1"><mergeCell ref="C1:XFD131072"/></mergeCells>'
    write_package(path, body)


def comments(path, scale):
    count = int(100000 * scale)
    text = "Comment text that runs on and on for a while, and then some more after that. " * 52

    def body():
        yield '<dimension ref="A1:A3"/><sheetData>'
        for r in range(1, 4):
            yield f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>'
        yield '</sheetData><legacyDrawing r:id="rId2"/>'

    def comments_body():
        yield ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
               '<authors><author>Tester</author></authors><commentList>')
        for k in range(count):
            ref = f"{col_name(k % 200 + 1)}{k // 200 + 1}"
            yield f'<comment ref="{ref}" authorId="0"><text><r><t>{k} {text}</t></r></text></comment>'
        yield '</commentList></comments>'

    def vml_body():
        yield '<xml xmlns:v="urn:schemas-microsoft-com:vml"></xml>'

    write_package(path, body,
                  extra_parts=[("xl/comments1.xml", comments_body), ("xl/drawings/vmlDrawing1.vml", vml_body)],
                  sheet_rels=[REL.format("rId1", "comments", "../comments1.xml"),
                              REL.format("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml")],
                  overrides='<Override PartName="/xl/comments1.xml" ContentType='
                            '"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/>'
                            '<Default Extension="vml" ContentType='
                            '"application/vnd.openxmlformats-officedocument.vmlDrawing"/>')


def shared(path, scale):
    rows = int(1000000 * scale)
    string = ("".join(chr(65 + (i % 26)) for i in range(4096)))

    def body():
        yield f'<dimension ref="A1:B{rows}"/><sheetData>'
        for r in range(1, rows + 1):
            yield f'<row r="{r}"><c r="A{r}" t="s"><v>0</v></c><c r="B{r}" t="s"><v>0</v></c></row>'
        yield '</sheetData>'

    def sst_body():
        yield ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
               f'count="{2 * rows}" uniqueCount="1"><si><t>{string}</t></si></sst>')

    write_package(path, body, extra_parts=[("xl/sharedStrings.xml", sst_body)],
                  workbook_rels=[REL.format("rId2", "sharedStrings", "sharedStrings.xml")],
                  overrides='<Override PartName="/xl/sharedStrings.xml" ContentType='
                            '"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>')


def nested(path, levels=4_000_000):
    def body():
        yield '<sheetData><row r="1"><c r="A1"><v>1</v></c>'
        chunk = "<a>" * 10000
        for _ in range(levels // 10000):
            yield chunk
        # Never closed: the part ends inside the nesting.
    write_package(path, body)


def attributes(path, count=10_000_000):
    # 1,000 names, then the same 1,000 over and over (a start tag past its first few hundred
    # attributes is passed over, repeats and all), and last the cell's place, which is read.
    names = "".join(f' a{k}="{k}"' for k in range(1000))

    def body():
        yield '<sheetData><row r="1"><c'
        for _ in range(count // 1000):
            yield names
        yield ' r="C1"><v>1</v></c><c r="D1"><v>2</v></c></row></sheetData>'
    write_package(path, body)


def spaces(path, size=1 << 30):
    def body():
        yield '<sheetData><row r="1"><c r="A1"><v>1</v></c></row>'
        chunk = " " * (1 << 20)
        for _ in range(size >> 20):
            yield chunk
        yield '</sheetData>'
    write_package(path, body)


def many_sheets(path, count=5_000, row=1):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("[Content_Types].xml", CT_HEAD + "".join(
            f'<Override PartName="/xl/worksheets/sheet{k}.xml" ContentType='
            '"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            for k in range(2, count + 1)) + "</Types>")
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK.replace(
            '<sheet name="Sheet1" sheetId="1" r:id="rId1"/>',
            "".join(f'<sheet name="Sheet{k}" sheetId="{k}" r:id="rId{k}"/>' for k in range(1, count + 1))))
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   + "".join(REL.format(f"rId{k}", "worksheet", f"worksheets/sheet{k}.xml")
                             for k in range(1, count + 1)) + "</Relationships>")
        for k in range(1, count + 1):
            z.writestr(f"xl/worksheets/sheet{k}.xml", SHEET_HEAD + f'<sheetData><row r="{row}"><c r="A{row}"><v>{k}</v>'
                       '</c></row></sheetData></worksheet>')


def main():
    if len(sys.argv) < 2 or (sys.argv[1] in ("--sheets", "--far-sheets") and len(sys.argv) < 4):
        print(__doc__)
        return 2
    if sys.argv[1] in ("--sheets", "--far-sheets"):
        folder = Path(sys.argv[2])
        folder.mkdir(parents=True, exist_ok=True)
        far = sys.argv[1] == "--far-sheets"
        for count in sys.argv[3:]:
            many_sheets(folder / f"{'far-' if far else ''}sheets-{int(count)}.xlsx", int(count),
                        1048576 if far else 1)
        return 0
    folder = Path(sys.argv[1])
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    folder.mkdir(parents=True, exist_ok=True)
    claimed(folder / "claimed.xlsx", scale)
    comments(folder / "comments.xlsx", scale)
    shared(folder / "shared.xlsx", scale)
    nested(folder / "nested.xlsx")
    attributes(folder / "attributes.xlsx")
    spaces(folder / "spaces.xlsx")
    many_sheets(folder / "sheets.xlsx")
    return 0


if __name__ == "__main__":
    sys.exit(main())
