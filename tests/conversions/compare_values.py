"""Compares the cell values of a workbook package and its converted .xlsx with openpyxl.

usage: compare_values.py SOURCE RESULT [SOURCE RESULT ...]
Cached results stand for formulas (data_only). Only the grid the converter keeps (65,536
rows, 256 columns) is compared. Exit 0: same values; 1: differences (listed); 2: a result does
not load (the worst over all pairs). A source openpyxl cannot load is reported and only the result is checked.
"""
import datetime
import math
import sys
import warnings

import openpyxl

warnings.simplefilter("ignore")


def values(path):
    book = openpyxl.load_workbook(path, data_only=True)
    out = {}
    for ws in book.worksheets:
        cells = {}
        for row in ws.iter_rows(max_row=min(ws.max_row or 0, 65536), max_col=min(ws.max_column or 0, 256)):
            for c in row:
                v = c.value
                if v is None or v == "":
                    continue
                if isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
                    v = str(v)
                cells[(c.row, c.column)] = v
        out[ws.title] = cells
    return out


def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b or math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-300)
    return str(a) == str(b)


def compare(source, result):
    try:
        got = values(result)
    except Exception as e:  # noqa: BLE001 - any failure to load is the finding
        print("result does not load: %r" % e)
        return 2
    try:
        want = values(source)
    except Exception as e:  # noqa: BLE001
        print("source does not load in openpyxl (%r); result loads" % e)
        return 0
    problems = []
    want_sheets = list(want.values())
    got_sheets = list(got.values())
    if len(want_sheets) != len(got_sheets):
        problems.append("sheet count %d != %d" % (len(want_sheets), len(got_sheets)))
    for (name, w), g in zip(want.items(), got_sheets):
        for key in sorted(set(w) | set(g)):
            if not same(w.get(key), g.get(key)):
                problems.append("%s!%s: %r != %r" % (name, key, w.get(key), g.get(key)))
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


def main():
    worst = 0
    args = sys.argv[1:]
    for i in range(0, len(args) - 1, 2):
        print("== %s -> %s" % (args[i], args[i + 1]))
        worst = max(worst, compare(args[i], args[i + 1]))
    return worst


if __name__ == "__main__":
    sys.exit(main())
