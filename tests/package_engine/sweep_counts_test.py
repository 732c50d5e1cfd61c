#!/usr/bin/python3
"""The salvage sweep's pair check counts the cells of a result that hold what the intact workbook
holds at their place: a result whose shared strings shifted shows more cells with a value than a
result that lost one, but fewer right ones. Exits 1 on any count that is not so."""
import os
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "package_sweep"))
import package_sweep  # noqa: E402

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"


def package(path, strings, cells, folder_entries=False):
    """A package of one sheet; cells: (reference, type, value) with type "s" (a shared string's
    index), "n", or "f" (a formula's text)."""
    sst = "".join("<si><t>%s</t></si>" % s for s in strings)
    rows = {}
    for ref, kind, value in cells:
        rows.setdefault(int(ref[1:]), []).append((ref, kind, value))
    sheet = ""
    for r in sorted(rows):
        sheet += '<row r="%d">' % r
        for ref, kind, value in rows[r]:
            if kind == "f":
                sheet += '<c r="%s"><f>%s</f></c>' % (ref, value)
            elif kind == "s":
                sheet += '<c r="%s" t="s"><v>%s</v></c>' % (ref, value)
            else:
                sheet += '<c r="%s"><v>%s</v></c>' % (ref, value)
        sheet += "</row>"
    parts = {
        "_rels/.rels": '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument"'
                       ' Target="xl/workbook.xml"/></Relationships>' % (PKG, R),
        "xl/workbook.xml": '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>'
                           '</sheets></workbook>' % (MAIN, R),
        "xl/_rels/workbook.xml.rels": '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet"'
                                      ' Target="worksheets/sheet1.xml"/></Relationships>' % (PKG, R),
        "xl/sharedStrings.xml": '<sst xmlns="%s">%s</sst>' % (MAIN, sst),
        "xl/worksheets/sheet1.xml": '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, sheet),
    }
    with zipfile.ZipFile(path, "w") as z:
        if folder_entries:
            for folder in ("_rels/", "xl/", "xl/_rels/", "xl/worksheets/"):
                z.writestr(folder, b"")
        for name, text in parts.items():
            z.writestr(name, text)


def main():
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append("%s: %r, not %r" % (what, got, want))

    with tempfile.TemporaryDirectory() as work:
        intact = os.path.join(work, "intact.xlsx")
        package(intact, ["north", "south", "east"],
                [("A1", "s", 0), ("A2", "s", 1), ("A3", "s", 2), ("B1", "n", "1.0"), ("B2", "f", "B1*2")])
        # _01: its string table lost its first string, so each text cell reads the next one, and
        # the last reads one the intact workbook never had.
        first = os.path.join(work, "first.xlsx")
        package(first, ["south", "east", "west"],
                [("A1", "s", 0), ("A2", "s", 1), ("A3", "s", 2), ("B1", "n", "1"), ("B2", "f", "B1*2")])
        # _02: the right strings, one cell lost, a number written as a whole number.
        second = os.path.join(work, "second.xlsx")
        package(second, ["north", "south"], [("A1", "s", 0), ("A2", "s", 1), ("B1", "n", "1"), ("B2", "f", "B1*2")],
                folder_entries=True)
        values = package_sweep.placed_values(intact)
        check("cells of the intact workbook", len(values), 5)
        check("cells with a value in _01", package_sweep.result_cells(first), 5)
        check("cells with a value in _02", package_sweep.result_cells(second), 4)
        check("cells of _01 as in the intact workbook", package_sweep.matching_cells(values, package_sweep.placed_values(first)), 2)
        check("cells of _02 as in the intact workbook", package_sweep.matching_cells(values, package_sweep.placed_values(second)), 4)
        check("a missing result", package_sweep.matching_cells(values, package_sweep.placed_values(os.path.join(work, "none.xlsx"))), None)
        check("the intact workbook against itself", package_sweep.matching_cells(values, values), 5)
        # The cells of a result that differ, in two parts: _01's three strings of other indices show
        # nothing of the damage; a string with a character one bit off (and a number whose digit
        # was hit) does.
        first_cells = package_sweep.placed_values(first)
        check("_01's differing cells, split",
              package_sweep.differing_parts(values, first_cells, package_sweep.right_places(values, first_cells)), (0, 3))
        hit = os.path.join(work, "hit.xlsx")
        package(hit, ["nosth", "south", "east"],
                [("A1", "s", 0), ("A2", "s", 1), ("A3", "s", 2), ("B1", "n", "3.0"), ("B2", "f", "B1*2")])
        hit_cells = package_sweep.placed_values(hit)
        check("damage shown in the cells' text",
              package_sweep.differing_parts(values, hit_cells, package_sweep.right_places(values, hit_cells)), (2, 0))
        # The right cells one result holds and another loses: _02 holds both of _01's (the number
        # and the formula), _01 loses two of _02's (the strings it shows shifted).
        right_01 = package_sweep.right_places(values, first_cells)
        right_02 = package_sweep.right_places(values, package_sweep.placed_values(second))
        check("right cells of _01 that _02 loses", len(right_01 - right_02), 0)
        check("right cells of _02 that _01 loses", len(right_02 - right_01), 2)
        # The cells of a damaged copy's result that differ from the intact one's result: the three
        # shifted strings of _01 (the last where the intact one has another); none of _02, which
        # lost a cell; and a result whose formula cell kept only the value it computed holds
        # nothing made up.
        as_intact = package_sweep.result_values(intact, intact, intact)
        check("cells of _01 that differ", package_sweep.differing_cells(as_intact, package_sweep.result_values(first, first, intact)), 3)
        check("cells of _02 that differ", package_sweep.differing_cells(as_intact, package_sweep.result_values(second, second, intact)), 0)
        cached = os.path.join(work, "cached.xlsx")
        package(cached, ["north", "south", "east"],
                [("A1", "s", 0), ("A2", "s", 1), ("A3", "s", 2), ("B1", "n", "1.0"), ("B2", "n", "2")])
        with_value = os.path.join(work, "with_value.xlsx")
        package(with_value, ["north", "south", "east"],
                [("A1", "s", 0), ("A2", "s", 1), ("A3", "s", 2), ("B1", "n", "1.0"), ("B2", "f", "B1*2")])
        with zipfile.ZipFile(with_value) as z:
            parts = {n: z.read(n) for n in z.namelist()}
        parts["xl/worksheets/sheet1.xml"] = parts["xl/worksheets/sheet1.xml"].replace(b"<f>B1*2</f>", b"<f>B1*2</f><v>2</v>")
        with zipfile.ZipFile(with_value, "w") as z:
            for n, data in parts.items():
                z.writestr(n, data)
        check("a formula's value kept without it", package_sweep.differing_cells(
            package_sweep.result_values(with_value, with_value, with_value),
            package_sweep.result_values(cached, cached, with_value)), 0)
    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok: the pair check counts the cells that hold what the intact workbook holds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
