#!/usr/bin/env python3
"""Checks Second packages of the package engine with openpyxl (and LibreOffice's CSV output).

Reads a manifest of lines "kind<TAB>original<TAB>second". For every Second package:
- it must open with openpyxl (unless the original itself does not, or the package carries a worksheet
  or the string table as found, not well-formed, as the First package beside it holds it);
- every cell of every worksheet part that the package lists must be held by the loaded sheet;
- with --csv-dir, LibreOffice's CSV of each sheet must show every constant cell openpyxl holds.
Prints the share of the original cells recovered per damage kind, and exits 1 on any failure.
"""
import argparse
import csv
import os
import posixpath
import sys
import warnings
import zipfile
import xml.etree.ElementTree as ET

warnings.simplefilter("ignore")
import openpyxl  # noqa: E402
from openpyxl.utils.cell import coordinate_from_string, column_index_from_string  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "package_sweep"))
import package_sweep  # noqa: E402

NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
RID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"


def part_cells(data):
    """Coordinates of the cells of a worksheet part that hold a value or formula."""
    cells = set()
    try:
        root = ET.fromstring(data)
    except ET.ParseError:
        return None
    for c in root.iter(NS + "c"):
        ref = c.get("r")
        if not ref:
            continue
        v = c.find(NS + "v")
        has = (v is not None and (v.text or "") != "") or c.find(NS + "is") is not None or c.find(NS + "f") is not None
        if has:
            col, row = coordinate_from_string(ref)
            cells.add((row, column_index_from_string(col)))
    return cells


def original_cells(path):
    out = {}
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.startswith("xl/worksheets/") and name.endswith(".xml") and name.count("/") == 2:
                cells = part_cells(z.read(name))
                if cells is not None:
                    out[name] = cells
    return out


def listed_sheets(z):
    """Sheet name -> part path, as the rebuilt workbook lists them."""
    wb = ET.fromstring(z.read("xl/workbook.xml"))
    rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels.iter(REL + "Relationship")}
    out = {}
    for s in wb.iter(NS + "sheet"):
        out[s.get("name")] = posixpath.normpath(posixpath.join("xl", targets[s.get(RID)]))
    return out


def kept_as_found(second):
    """The worksheets and string table that the Second package carries as found, as the First
    package beside it holds them."""
    first = second[:-len(".Second.xlsx")] + ".First.xlsx" if second.endswith(".Second.xlsx") else None
    if not first or not os.path.exists(first):
        return []
    return package_sweep.kept_as_found(first, second)


def opens(path):
    try:
        return openpyxl.load_workbook(path), None
    except Exception as e:  # noqa: BLE001 - any failure to open counts
        return None, "%s: %s" % (type(e).__name__, e)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("manifest")
    ap.add_argument("--csv-dir")
    args = ap.parse_args()
    failures = []
    totals = {}
    opened = {}
    order = []
    original_opens = {}
    for line in open(args.manifest, encoding="utf-8"):
        kind, original, second = line.rstrip("\n").split("\t")
        if kind not in totals:
            order.append(kind)
            totals[kind] = [0, 0]
            opened[kind] = [0, 0]
        if original not in original_opens:
            original_opens[original] = opens(original)[0] is not None
        orig = original_cells(original)
        totals[kind][1] += sum(len(c) for c in orig.values())
        opened[kind][1] += 1
        if not os.path.exists(second):
            failures.append("%s [%s]: no Second package" % (original, kind))
            continue
        with zipfile.ZipFile(second) as z:
            sheets = listed_sheets(z)
            surviving = {part: part_cells(z.read(part)) for part in set(sheets.values())}
        recovered = 0
        for part, cells in orig.items():
            if surviving.get(part):
                recovered += len(cells & surviving[part])
        totals[kind][0] += recovered
        wb, error = opens(second)
        if wb is None:
            as_found = kept_as_found(second)
            if as_found:
                print("note: %s [%s]: openpyxl cannot open the Second package, which carries %s as found (%s)"
                      % (os.path.basename(original), kind, ", ".join(as_found), error))
            elif original_opens[original]:
                failures.append("%s [%s]: openpyxl cannot open the Second package: %s" % (original, kind, error))
            else:
                print("note: %s [%s]: openpyxl cannot open the original either (%s)" % (os.path.basename(original), kind, error))
            continue
        opened[kind][0] += 1
        for title, part in sheets.items():
            ws = wb[title]
            held = {(c.row, c.column) for row in ws.iter_rows() for c in row if c.value is not None}
            missing = (surviving.get(part) or set()) - held
            if missing:
                failures.append("%s [%s]: %s (%s) lacks %d surviving cells, e.g. %s"
                                % (original, kind, title, part, len(missing), sorted(missing)[:3]))
            if args.csv_dir:
                stem = os.path.splitext(os.path.basename(second))[0]
                csv_path = os.path.join(args.csv_dir, "%s-%s.csv" % (stem, title))
                if not os.path.exists(csv_path):
                    failures.append("%s [%s]: LibreOffice wrote no CSV for %s" % (original, kind, title))
                    continue
                shown = set()
                with open(csv_path, encoding="utf-8", errors="replace", newline="") as f:
                    for r, row in enumerate(csv.reader(f), start=1):
                        for c, text in enumerate(row, start=1):
                            if text != "":
                                shown.add((r, c))
                constants = {(c.row, c.column) for row in ws.iter_rows() for c in row
                             if c.value not in (None, "") and not (isinstance(c.value, str) and c.value.startswith("="))}
                lost = constants - shown
                if lost:
                    failures.append("%s [%s]: LibreOffice shows %d fewer cells of %s, e.g. %s"
                                    % (original, kind, len(lost), title, sorted(lost)[:3]))
    print("recovered share of the original cells, per damage kind:")
    for kind in order:
        got, total = totals[kind]
        share = 100.0 * got / total if total else 100.0
        print("  %-32s %6.1f%%  (%d of %d cells; %d of %d Second packages opened in openpyxl)"
              % (kind, share, got, total, opened[kind][0], opened[kind][1]))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
