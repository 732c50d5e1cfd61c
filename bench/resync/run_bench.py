#!/usr/bin/env python3
"""CPU time of a repair against the damage it meets: xlsrepair (with the package engine it starts)
run on sheet parts that break again and again, and on damaged copies of real workbooks.

    bench/resync/run_bench.py BUILD_DIR [--corpus DIR]... [--seeds N] [--sizes N,N,...] [--runs N]

Resynchronisation shape: a small package whose one sheet part holds a sound row, then "<row <"
N times, then a second sound row (N = 10,000, 20,000, 40,000 and 100,000 unless --sizes says
otherwise). Each line gives the inflated part's size, the CPU time of the whole repair (both
processes, user and system), its CPU per KB of the part, and the damage's CPU per KB: the CPU
past what the same package without the broken rows costs (starting two processes and saving
two results, a tenth of a second, is no cost of the damage). The last line gives the largest
CPU per KB over the smallest, both ways; a repair linear in the part keeps the damage's near 1
(the goal is within 2).

Long root tag: a sheet part whose root start tag holds 100,000 attributes (1.5 MB), or one
attribute of 1 MB, then 20,000 rows of one cell, with 0, 300 and 3,000 broken row start tags
among the rows. Each line gives the part's size, the CPU time of the whole repair and its CPU per
KB; the tag is read once, so no count of broken rows may cost more than twice the CPU per KB of
the least.

Damage: every .xlsx of tests/data/xlsx and ../shared/corpus/xlsx beside the repository (a folder
that is not there is passed over) and of each --corpus, repaired intact and as damaged copies of
three kinds (20 bits flipped, a run of the package duplicated in place, a run of random bytes
inserted), --seeds copies of each. Each line gives a package's clean CPU time (the least of
--runs runs) and, per kind, the largest CPU time of its damaged copies over the clean one; the
summary the largest ratio per kind. The goal: no damaged copy above 5 times its clean source.

Exits 1 when a goal is missed or a repair did not end within its time limit. Python 3 standard
library only.
"""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(HERE.parent / "memory"))
import make_packages  # noqa: E402

KINDS = ("20 bits flipped", "duplicated run", "inserted run")
PER_KB_GOAL = 2.0
RATIO_GOAL = 5.0
TIME_LIMIT = 600


def resync_package(path, n):
    def body():
        yield '<sheetData><row r="1"><c r="A1"><v>1</v></c></row>'
        yield '<row <' * n
        yield '<row r="3"><c r="A3"><v>3</v></c></row></sheetData>'
    make_packages.write_package(path, body)
    with zipfile.ZipFile(path) as z:
        return z.getinfo("xl/worksheets/sheet1.xml").file_size


LONG_ROOT_SHAPES = (("100,000 attributes", "".join(' a%d="%d"' % (i, i) for i in range(100000))),
                    ("one 1 MB attribute", ' long="%s"' % ("x" * (1 << 20))))
LONG_ROOT_BREAKS = (0, 300, 3000)


def long_root_package(path, attributes, breaks, rows=20000):
    head = make_packages.SHEET_HEAD[:-1] + attributes + ">"
    step = rows // breaks if breaks else 0

    def body():
        yield "<sheetData>"
        for r in range(1, rows + 1):
            yield '<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r)
            if step and r % step == 0 and r // step <= breaks:
                yield '<row#&<"2">'
        yield "</sheetData>"
    make_packages.write_package(path, body, sheet_head=head)
    with zipfile.ZipFile(path) as z:
        return z.getinfo("xl/worksheets/sheet1.xml").file_size


def damage(data, kind, seed):
    rng = random.Random(seed * 7919 + len(data))
    out = bytearray(data)
    if kind == "20 bits flipped":
        for _ in range(20):
            bit = rng.randrange(len(out) * 8)
            out[bit // 8] ^= 1 << (bit % 8)
    else:
        length = rng.randrange(16, min(4096, max(17, len(data) // 4)))
        at = rng.randrange(0, max(1, len(data) - length))
        run = data[at:at + length] if kind == "duplicated run" else bytes(rng.randrange(256) for _ in range(length))
        out[at:at] = run
    return bytes(out)


def repair_cpu(build, source, work):
    """CPU seconds (user + system, the repair and the package engine it starts) of one repair."""
    out = Path(tempfile.mkdtemp(dir=work))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        run = subprocess.run([str(build / "tools" / "xlsrepair" / "xlsrepair"), "--", str(source), str(out)],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIME_LIMIT)
        status = run.stdout.decode("utf-8", "replace").split("\t", 1)[0] or "?"
    except subprocess.TimeoutExpired:
        status = "timed out"
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    shutil.rmtree(out, ignore_errors=True)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, status


def least_cpu(build, source, work, runs):
    best, status = None, "?"
    for _ in range(runs):
        cpu, status = repair_cpu(build, source, work)
        best = cpu if best is None else min(best, cpu)
    return best, status


def bench_shapes(build, work, sizes, runs):
    print("resynchronisation shape: '<row <' N times between two sound rows (N = 0: the clean part)")
    clean_package = work / "resync-0.xlsx"
    resync_package(clean_package, 0)
    clean, _ = least_cpu(build, clean_package, work, runs)
    print("%10s %12s %10s %12s %12s %10s" % ("N", "part bytes", "CPU s", "CPU ms/KB", "damage ms/KB", "status"))
    print("%10d %12s %10.3f %12s %12s" % (0, "", clean, "", ""))
    per_kb, net_per_kb = [], []
    ok = True
    for n in sizes:
        package = work / ("resync-%d.xlsx" % n)
        part = resync_package(package, n)
        cpu, status = least_cpu(build, package, work, runs)
        per_kb.append(cpu * 1000.0 / (part / 1024.0))
        net_per_kb.append(max(cpu - clean, 1e-6) * 1000.0 / (part / 1024.0))
        ok = ok and status != "timed out"
        print("%10d %12d %10.3f %12.4f %12.4f %10s" % (n, part, cpu, per_kb[-1], net_per_kb[-1], status))
    # What the damage costs, without what any repair of the package costs (starting both processes,
    # the save), is what has to grow no faster than the part: at no size may its CPU per KB pass
    # twice that at the smallest. (It may fall: the fixed part of what damage costs spreads over
    # more bytes, and the mender reads on after at most 10,000 faults of a part.)
    growth = max(net_per_kb) / net_per_kb[0]
    verdict = "ok" if growth <= PER_KB_GOAL and ok else "MISSED"
    print("damage CPU per KB, largest over the smallest size's: %.2f (goal %.1f) %s" % (growth, PER_KB_GOAL, verdict))
    print("CPU per KB, largest over smallest: %.2f with the clean repair's CPU, %.2f without it"
          % (max(per_kb) / min(per_kb), max(net_per_kb) / min(net_per_kb)))
    return verdict == "ok"


def bench_long_root(build, work, runs):
    print("\nlong root tag: the root start tag holds many attributes or a long one, then 20,000 rows,"
          " N of them broken")
    print("%-20s %8s %12s %10s %12s %10s" % ("root tag", "N", "part bytes", "CPU s", "CPU ms/KB", "status"))
    ok = True
    for what, attributes in LONG_ROOT_SHAPES:
        per_kb = []
        for n in LONG_ROOT_BREAKS:
            package = work / ("long-root-%d.xlsx" % n)
            part = long_root_package(package, attributes, n)
            cpu, status = least_cpu(build, package, work, runs)
            per_kb.append(cpu * 1000.0 / (part / 1024.0))
            ok = ok and status != "timed out"
            print("%-20s %8d %12d %10.3f %12.4f %10s" % (what, n, part, cpu, per_kb[-1], status))
        growth = max(per_kb) / min(per_kb)
        verdict = "ok" if growth <= PER_KB_GOAL else "MISSED"
        ok = ok and verdict == "ok"
        print("%-20s CPU per KB, largest over the least: %.2f (goal %.1f) %s" % (what, growth, PER_KB_GOAL, verdict))
    return ok


def bench_damage(build, work, corpora, seeds, runs):
    sources = []
    for folder in corpora:
        if folder.is_dir():
            sources += sorted(p for p in folder.iterdir() if p.suffix.lower() == ".xlsx")
        else:
            print("(no folder %s: passed over)" % folder)
    if not sources:
        print("no workbooks to damage")
        return True
    print("\ndamaged-to-clean CPU, largest of %d copies per kind" % seeds)
    print("%-42s %9s " % ("package", "clean s") + " ".join("%16s" % k for k in KINDS))
    worst = {k: (0.0, "") for k in KINDS}
    ok = True
    for source in sources:
        clean, _ = least_cpu(build, source, work, runs)
        clean = max(clean, 1e-3)
        data = source.read_bytes()
        cells = []
        for kind in KINDS:
            ratio = 0.0
            for seed in range(1, seeds + 1):
                copy = work / ("damaged-%d%s" % (seed, source.suffix))
                copy.write_bytes(damage(data, kind, seed))
                cpu, status = repair_cpu(build, copy, work)
                ok = ok and status != "timed out"
                ratio = max(ratio, cpu / clean)
                if ratio > worst[kind][0]:
                    worst[kind] = (ratio, "%s seed %d" % (source.name, seed))
            cells.append("%16.2f" % ratio)
        print("%-42s %9.3f " % (source.name[:42], clean) + " ".join(cells))
    print()
    for kind in KINDS:
        ratio, where = worst[kind]
        print("%-16s largest damaged/clean %6.2f (%s) %s" % (kind, ratio, where,
                                                             "ok" if ratio <= RATIO_GOAL else "MISSED"))
        ok = ok and ratio <= RATIO_GOAL
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", type=Path)
    parser.add_argument("--corpus", type=Path, action="append", default=[])
    parser.add_argument("--seeds", type=int, default=4)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="10000,20000,40000,100000")
    parser.add_argument("--no-shapes", action="store_true")
    parser.add_argument("--no-damage", action="store_true")
    args = parser.parse_args()
    build = args.build.resolve()
    corpora = [REPO / "tests" / "data" / "xlsx", REPO.parent / "shared" / "corpus" / "xlsx"] + args.corpus
    with tempfile.TemporaryDirectory(prefix="vx-bench-resync-") as tmp:
        work = Path(tmp)
        ok = True
        if not args.no_shapes:
            ok = bench_shapes(build, work, [int(s) for s in args.sizes.split(",")], args.runs) and ok
            ok = bench_long_root(build, work, args.runs) and ok
        if not args.no_damage:
            ok = bench_damage(build, work, corpora, args.seeds, args.runs) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
