#!/usr/bin/python3
"""Checks the results of the .xlsx road with openpyxl (and LibreOffice's CSV output).

Reads a manifest of lines "kind<TAB>original<TAB>reference<TAB>first<TAB>second": the damaged
workbook's intact original, the Second package the package engine leaves for the damaged copy
(what it salvaged), and the two results of the road ("-" when one was not written).
- a copy of which the package engine salvaged any cell must give at least one result;
- every result that was written must open with openpyxl;
- the results together must hold every cell the reference holds, with the same value;
- with --csv-dir, LibreOffice must have turned every result into CSV.
Prints, per damage kind, the share of the intact original's cells that the results hold, and
exits 1 on any failure.
"""
import argparse
import os
import sys
import warnings

warnings.simplefilter("ignore")
import openpyxl  # noqa: E402


def cells(path):
    """{(sheet title, row, column): value} of the cells holding a value, or None."""
    try:
        wb = openpyxl.load_workbook(path, data_only=True)
    except Exception as e:  # noqa: BLE001 - any failure to open counts
        return None, "%s: %s" % (type(e).__name__, e)
    out = {}
    for ws in wb.worksheets:
        for (r, c), cell in ws._cells.items():
            if cell.value is not None and cell.value != "":
                out[(ws.title, r, c)] = cell.value
    return out, None


def same(a, b):
    if isinstance(a, (int, float)) and isinstance(b, (int, float)) and not isinstance(a, bool):
        return abs(float(a) - float(b)) <= 1e-9 * max(1.0, abs(float(a)))
    return str(a) == str(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("manifest")
    ap.add_argument("--csv-dir")
    args = ap.parse_args()
    failures = []
    order, held, total, files, saved = [], {}, {}, {}, {}
    originals = {}
    for line in open(args.manifest, encoding="utf-8"):
        kind, original, reference, first, second = line.rstrip("\n").split("\t")
        if kind not in held:
            order.append(kind)
            held[kind] = total[kind] = files[kind] = saved[kind] = 0
        if original not in originals:
            originals[original] = cells(original)[0] or {}
        orig = originals[original]
        files[kind] += 1
        results = {}
        for result in (first, second):
            if result == "-":
                continue
            got, error = cells(result)
            if got is None:
                failures.append("%s [%s]: openpyxl cannot open %s: %s" % (original, kind, result, error))
                continue
            if args.csv_dir:
                stem = os.path.splitext(os.path.basename(result))[0]
                if not os.path.exists(os.path.join(args.csv_dir, stem + ".csv")):
                    failures.append("%s [%s]: LibreOffice made no CSV of %s" % (original, kind, result))
            results.update(got)
        ref, _ = cells(reference) if os.path.exists(reference) else ({}, None)
        if first != "-" or second != "-":
            saved[kind] += 1
        elif ref:
            failures.append("%s [%s]: nothing was saved although the package engine salvaged %d cells"
                            % (original, kind, len(ref)))
        else:
            print("note: %s [%s]: the package engine salvaged no cell; nothing was saved"
                  % (os.path.basename(original), kind))
        for key, value in (ref or {}).items():
            if key not in results:
                failures.append("%s [%s]: cell %s of the salvaged package is missing" % (original, kind, key))
                break
            if not same(results[key], value):
                failures.append("%s [%s]: cell %s holds %r, the salvaged package %r"
                                % (original, kind, key, results[key], value))
                break
        total[kind] += len(orig)
        held[kind] += sum(1 for k, v in orig.items() if k in results and same(results[k], v))
    for kind in order:
        share = 100.0 * held[kind] / total[kind] if total[kind] else 100.0
        print("%-32s %3d/%3d files saved, %6d/%6d cells of the intact files (%.1f%%)"
              % (kind, saved[kind], files[kind], held[kind], total[kind], share))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
