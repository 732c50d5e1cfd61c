#!/usr/bin/python3
"""Every corpus workbook through the headless road, compared cell for cell with its source.

usage: corpus_values.py --xlsrepair PROGRAM --corpus FOLDER --out FOLDER [--jobs N] [FILE ...]

Each .xlsx of FOLDER/xlsx and each .xls of FOLDER/xls (or only the FILEs given) is repaired
with `xlsrepair SOURCE DEST`, as a user runs it. Every result written (an .xls source has one,
an .xlsx source up to two) is read with the reader a user has (openpyxl for .xlsx, xlrd for
.xls) and compared with the source read the same way, sheet by sheet in order:
- every cell holding a value in the source holds a value of the same type in the result, and
  no cell is added: numbers (and cached formula results) to 15 significant digits, texts
  exactly, Booleans as Booleans, errors as the same error;
- a value shown as a date is compared as the date it shows, each workbook read through its own
  date system (1900 or 1904).
Cells the result's kind cannot hold (beyond the grid of an .xls result) are named, and the
status line of xlsrepair must say how many were left out.

Exit 0: every value came back; 1: differences (listed per file); 77: no corpus to read.
"""
import argparse
import datetime
import math
import os
import subprocess
import sys
import warnings
from concurrent.futures import ThreadPoolExecutor

warnings.simplefilter("ignore")

XLS_ROWS, XLS_COLUMNS = 65536, 256
DATE_KINDS = (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)


def number_key(x):
    return float(x)


def same(w, g):
    """Two (kind, value) pairs alike: numbers to 15 significant digits, all else exactly."""
    if w is None or g is None or w[0] != g[0]:
        return w == g
    if w[0] == "number":
        return w[1] == g[1] or math.isclose(w[1], g[1], rel_tol=5e-15, abs_tol=0.0)
    return w[1] == g[1]


def as_datetime(value, epoch_1904):
    """A date value of either reader as a datetime (a time of day on the epoch's first day)."""
    if isinstance(value, datetime.datetime):
        return value
    if isinstance(value, datetime.date):
        return datetime.datetime(value.year, value.month, value.day)
    base = datetime.datetime(1904, 1, 1) if epoch_1904 else datetime.datetime(1899, 12, 30)
    if isinstance(value, datetime.time):
        return datetime.datetime.combine(base.date(), value)
    if isinstance(value, datetime.timedelta):
        return base + value
    return base + datetime.timedelta(days=float(value))


def date_key(value, epoch_1904):
    d = as_datetime(value, epoch_1904)
    return d.replace(microsecond=int(round(d.microsecond / 1000.0)) * 1000 % 1000000)


def read_xlsx(path):
    """[(sheet title, {(row, col): (kind, key)})] and whether dates count from 1904."""
    import openpyxl

    try:
        book = openpyxl.load_workbook(path, data_only=True)
        rows = lambda ws: [ws._cells.values()]  # noqa: E731 - the cells there are, not a padded grid
    except Exception:  # noqa: BLE001 - what a full load trips over (charts), a read-only one passes by
        book = openpyxl.load_workbook(path, data_only=True, read_only=True)
        rows = lambda ws: ws.iter_rows()  # noqa: E731
    epoch_1904 = book.epoch.year == 1904
    sheets = []
    for ws in book.worksheets:
        cells = {}
        for row in rows(ws):
            for c in row:
                v = getattr(c, "value", None)
                if v is None or v == "":
                    continue
                t = c.data_type
                if t == "b" or isinstance(v, bool):
                    cells[(c.row, c.column)] = ("bool", bool(v))
                elif t == "e":
                    cells[(c.row, c.column)] = ("error", str(v))
                elif isinstance(v, DATE_KINDS):
                    cells[(c.row, c.column)] = ("date", date_key(v, epoch_1904))
                elif isinstance(v, (int, float)):
                    cells[(c.row, c.column)] = ("number", number_key(v))
                else:
                    cells[(c.row, c.column)] = ("text", str(v))
        sheets.append((ws.title, cells))
    if hasattr(book, "close"):
        book.close()
    return sheets, epoch_1904


def read_xls(path):
    import xlrd

    with open(os.devnull, "w") as quiet:
        book = xlrd.open_workbook(path, ragged_rows=True, formatting_info=False, logfile=quiet)
    if book.biff_version < 80:
        raise NotBiff8("an Excel %s workbook (BIFF%d)" % ({70: "5.0/95", 50: "5.0", 45: "4.0 workbook",
                                                        40: "4.0", 30: "3.0", 21: "2.1", 20: "2.0"}
                                                       .get(book.biff_version, "?"), book.biff_version // 10))
    epoch_1904 = book.datemode == 1
    sheets = []
    for sh in book.sheets():
        cells = {}
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                t = cell.ctype
                if t == xlrd.XL_CELL_NUMBER:
                    cells[(r + 1, c + 1)] = ("number", number_key(cell.value))
                elif t == xlrd.XL_CELL_DATE:
                    cells[(r + 1, c + 1)] = ("date", date_key(cell.value, epoch_1904))
                elif t == xlrd.XL_CELL_TEXT and cell.value != "":
                    cells[(r + 1, c + 1)] = ("text", cell.value)
                elif t == xlrd.XL_CELL_BOOLEAN:
                    cells[(r + 1, c + 1)] = ("bool", bool(cell.value))
                elif t == xlrd.XL_CELL_ERROR:
                    cells[(r + 1, c + 1)] = ("error", xlrd.error_text_from_code.get(cell.value, "#?"))
        sheets.append((sh.name, cells))
    return sheets, epoch_1904


class NotBiff8(Exception):
    """A workbook of a BIFF version before Excel 97, which the repair does not take."""


def cell_name(row, col):
    letters = ""
    n = col
    while n > 0:
        n, rem = divmod(n - 1, 26)
        letters = chr(65 + rem) + letters
    return "%s%d" % (letters, row)


def compare(source_name, source, result, result_is_xls):
    """Differences between the source's sheets and a result's; and the cells the result's
    kind cannot hold."""
    problems, beyond = [], []
    kept = 0
    if len(source) != len(result):
        problems.append("%d sheets, the result %d" % (len(source), len(result)))
    for name, want, got in pair_sheets(source, result):
        for key in sorted(set(want) | set(got)):
            w, g = want.get(key), got.get(key)
            if same(w, g):
                kept += 1
                continue
            where = "%s!%s" % (name, cell_name(*key))
            if g is None and result_is_xls and (key[0] > XLS_ROWS or key[1] > XLS_COLUMNS):
                beyond.append(where)
                continue
            problems.append("%s: %r, the result %r" % (where, w, g))
    return problems, beyond, kept


def pair_sheets(source, result):
    """(name, source cells, result cells) per source sheet: the result's sheet of the same
    name, else (a rebuilt package names its sheets anew) the unpaired one that holds most of
    the source sheet's values."""
    free = list(range(len(result)))
    pairs = []
    for name, want in source:
        pick = next((i for i in free if result[i][0] == name), None)
        if pick is None and free:
            pick = max(free, key=lambda i: sum(1 for k, v in want.items() if same(v, result[i][1].get(k))))
        if pick is not None:
            free.remove(pick)
        pairs.append((name, want, result[pick][1] if pick is not None else {}))
    return pairs


def status_fields(stdout):
    """The fields of xlsrepair's status line (the one line that starts with a status)."""
    for line in stdout.splitlines():
        parts = line.split("\t")
        if parts[0] in ("Saved", "Failed", "Skipped"):
            return parts
    return []


def left_out_count(stdout):
    """What the status line's note says was left out: "left out: N cells ..."."""
    for field in status_fields(stdout)[2:]:
        if field.startswith("left out: ") and field.split()[2].isdigit():
            return int(field.split()[2])
    return 0


def check(source, xlsrepair, out_root):
    base = os.path.basename(source)
    is_xls = source.lower().endswith(".xls")
    reader = read_xls if is_xls else read_xlsx
    dest = os.path.join(out_root, base + ".out")
    run = subprocess.run([xlsrepair, source, dest], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         universal_newlines=True, errors="replace", timeout=600)
    fields = status_fields(run.stdout)
    outputs = [f for f in fields[2:] if fields[0] == "Saved" and os.path.isfile(f)]
    problems = []
    try:
        want, _ = reader(source)
    except NotBiff8 as e:
        # The repair takes Excel 97-2003 workbooks only: it must say so and write nothing.
        if run.returncode == 0 or outputs or "not an Excel 97-2003 workbook" not in run.stdout:
            return base, ["%s, yet the road did not refuse it: %s" % (e, run.stdout.strip()[-400:])], 0, []
        print("note: %s is %s: refused as the repair takes only Excel 97-2003 workbooks" % (base, e))
        return base, [], 0, []
    except Exception as e:  # noqa: BLE001 - a source the oracle cannot read is reported
        return base, ["the source does not read: %s: %s" % (type(e).__name__, e)], 0, []
    if run.returncode != 0 or not outputs:
        return base, ["not saved (exit %d): %s" % (run.returncode, run.stdout.strip()[-400:])], 0, []
    cells = sum(len(c) for _, c in want)
    # Each result is measured on its own: the cells of the source it holds as they were.
    kept_per_result = []
    for output in outputs:
        try:
            got, _ = reader(output)
        except Exception as e:  # noqa: BLE001
            problems.append("%s does not read: %s: %s" % (os.path.basename(output), type(e).__name__, e))
            kept_per_result.append(0)
            continue
        found, beyond, kept = compare(base, want, got, is_xls)
        kept_per_result.append(kept)
        problems += ["%s: %s" % (os.path.basename(output), p) for p in found]
        if beyond:
            said = left_out_count(run.stdout)
            print("note: %s: %d cells beyond the grid of the .xls result: %s%s"
                  % (base, len(beyond), ", ".join(beyond[:10]), " ..." if len(beyond) > 10 else ""))
            if said < len(beyond):
                problems.append("%d cells lie beyond the grid of the result, the status line says %d were left out"
                                % (len(beyond), said))
    return base, problems, cells, kept_per_result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--xlsrepair", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    try:
        import openpyxl  # noqa: F401
        import xlrd  # noqa: F401
    except ImportError as e:
        print("no oracle: %s" % e)
        return 77
    sources = list(args.files)
    if not sources:
        for kind, ext in (("xlsx", ".xlsx"), ("xls", ".xls")):
            folder = os.path.join(args.corpus, kind)
            if os.path.isdir(folder):
                sources += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.lower().endswith(ext)]
    if not sources:
        print("no corpus at %s" % args.corpus)
        return 77
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda s: check(s, os.path.abspath(args.xlsrepair), args.out), sources))
    failed = 0
    total = 0
    # The .xlsx sources' cells, and those each result (_01, _02) holds as they were.
    xlsx_cells, xlsx_kept = 0, [0, 0]
    for base, problems, cells, kept in results:
        total += cells
        if base.lower().endswith(".xlsx") and len(kept) == 2:
            xlsx_cells += cells
            xlsx_kept = [a + b for a, b in zip(xlsx_kept, kept)]
        if problems:
            failed += 1
            print("FAIL %s (%d differences)" % (base, len(problems)))
            for p in problems[:20]:
                print("  " + p)
    print("%d workbooks, %d cells compared, %d with differences" % (len(results), total, failed))
    if xlsx_cells:
        print(".xlsx sources: %d cells; _01 holds %d of them as they were, _02 %d"
              % (xlsx_cells, xlsx_kept[0], xlsx_kept[1]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
