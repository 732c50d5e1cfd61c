#!/bin/bash
# Peak memory of xlsrepair on packages of many one-cell sheets, against the bound the README
# states: 256 MiB + 32 times the package's size, and 32 KiB for each sheet past the first 4,096.
# Each count is measured twice: each sheet's cell at A1, and at the last row (A1048576), where a
# sheet must cost no more.
#
#   bench/memory/run_sheets.sh BUILD_DIR [WORK_DIR] [COUNT...]   (default 1000 4000 5000 19000)
#
# One line per package: sheets, where the cells lie, package size, exit status, wall time, peak
# resident memory (GNU time: the largest of xlsrepair and the package engine), the bound, and
# "within" or "OVER"; then the status line's first fields.
set -u
build=$(cd "${1:?usage: run_sheets.sh BUILD_DIR [WORK_DIR] [COUNT...]}" && pwd) || exit 2
work=${2:-/tmp/vx-bench-sheets}
shift $(( $# >= 2 ? 2 : 1 ))
counts=${*:-1000 4000 5000 19000}
bin=$build/tools/xlsrepair/xlsrepair
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/src"
cd "$work" || exit 1
for n in $counts; do
  [ -f "src/sheets-$n.xlsx" ] || python3 "$here/make_packages.py" --sheets src "$n"
  [ -f "src/far-sheets-$n.xlsx" ] || python3 "$here/make_packages.py" --far-sheets src "$n"
done
over=0
for n in $counts; do
 for shape in sheets far-sheets; do
  f=src/$shape-$n.xlsx
  cells=A1
  [ "$shape" = far-sheets ] && cells=A1048576
  out=$(mktemp -d "$work/out.XXXX")
  /usr/bin/time -v "$bin" "$f" "$out" > "$out.stdout" 2> "$out.stderr"
  rc=$?
  size=$(stat -c %s "$f")
  el=$(grep "Elapsed" "$out.stderr" | awk '{print $NF}')
  rss=$(grep "Maximum resident" "$out.stderr" | awk '{print $NF}')
  bound=$(( (256 * 1024 * 1024 + 32 * size) / 1024 + 32 * (n > 4096 ? n - 4096 : 0) ))
  verdict=within
  [ "${rss:-0}" -le "$bound" ] || { verdict=OVER; over=1; }
  [ "$rc" -eq 0 ] || { verdict="$verdict, not saved"; over=1; }
  echo "sheets=$n cells=$cells package=$size exit=$rc wall=$el peak_rss_kib=$rss bound_kib=$bound $verdict"
  echo "    $(cut -f1,2 "$out.stdout" | tr '\t' ' ' | cut -c1-120)"
  rm -rf "$out" "$out.stdout" "$out.stderr"
 done
done
exit $over
