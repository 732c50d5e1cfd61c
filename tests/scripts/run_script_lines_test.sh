#!/usr/bin/env bash
# run_script_lines_test.sh SOURCE_ROOT BUILD_DIR WORKBOOK
# scripts/run.sh FILE... runs xlsrepair with the command line as typed: for each line of the table
# below, run.sh in one folder and xlsrepair in a twin folder give the same standard output (the
# status lines), the same standard error, the same exit status and the same results under the same
# names. Each line also gives what it should: an unknown option the usage and exit status 2, a
# link its own name's result. Exits 77 (skipped) when the Debian packages are not all installed:
# run.sh would then install them.
set -uo pipefail
root="$1"; build="$2"; workbook="$3"
bash "$root/scripts/install-deps.sh" --check || { echo "the Debian packages are not all installed"; exit 77; }
xlsrepair="$build/tools/xlsrepair/xlsrepair"
for program in "$xlsrepair" "$build/package_engine/VexmoraForExcelU"; do
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The same files in each folder: a workbook, one whose name begins with "-", a copy of it without
# an extension and a link with a workbook's name to it, a link with another name to the workbook
# (absolute) and one in a subfolder (relative).
fixture() {
  mkdir -p "$1/sub"
  cp "$workbook" "$1/book.xls"
  cp "$workbook" "$1/-dash.xls"
  cp "$workbook" "$1/blob123"
  ln -s blob123 "$1/r.xls"
  ln -s "$1/book.xls" "$1/mylink.xls"
  ln -s ../book.xls "$1/sub/inlink.xls"
}

# One run of run.sh first: it builds what is stale, so that the runs compared print only what
# xlsrepair prints.
fixture "$work/warm"
(cd "$work/warm" && VX_BUILD_DIR="$build" bash "$root/scripts/run.sh" book.xls) >/dev/null 2>"$work/warm.err" ||
  fail "run.sh on a workbook failed: $(cat "$work/warm.err")"

# case: the arguments (one word each, "|" between them), the exit status, and a result that must
# be there afterwards (relative to the folder), or "-" for none.
cases=(
  "-q|book.xls                 2  -"
  "--frobnicate                2  -"
  "--help                      2  -"
  "-d                          2  -"
  "--|-dash.xls                0  Recovered/-dash(Vexmora).xls"
  "--|book.xls                 0  Recovered/book(Vexmora).xls"
  "r.xls                       0  Recovered/r(Vexmora).xls"
  "mylink.xls                  0  Recovered/mylink(Vexmora).xls"
  "sub/inlink.xls|-d|out       0  out/inlink(Vexmora).xls"
  "mylink.xls|book.xls         0  Recovered/mylink(Vexmora).xls"
  "blob123                     1  -"
)
n=0
for line in "${cases[@]}"; do
  read -r words status result <<<"$line"
  IFS='|' read -r -a args <<<"$words"
  n=$((n + 1))
  what="run.sh ${args[*]}"
  for who in run tool; do
    dir="$work/$n/$who"
    fixture "$dir"
    if [ "$who" = run ]; then
      (cd "$dir" && VX_BUILD_DIR="$build" bash "$root/scripts/run.sh" "${args[@]}") >"$dir.out" 2>"$dir.err"
    else
      (cd "$dir" && "$xlsrepair" "${args[@]}") >"$dir.out" 2>"$dir.err"
    fi
    echo $? >"$dir.status"
    (cd "$dir" && find . | LC_ALL=C sort) >"$dir.files"
  done
  for part in out err status files; do
    cmp -s "$work/$n/run.$part" "$work/$n/tool.$part" ||
      fail "$what: its $part differs from xlsrepair's:
$(diff "$work/$n/run.$part" "$work/$n/tool.$part")"
  done
  [ "$(cat "$work/$n/run.status")" = "$status" ] || fail "$what exited with $(cat "$work/$n/run.status"), not $status"
  if [ "$status" = 2 ]; then
    grep -q '^usage: xlsrepair' "$work/$n/run.err" || fail "$what printed no usage: $(cat "$work/$n/run.err")"
    [ -s "$work/$n/run.out" ] && fail "$what printed a status line: $(cat "$work/$n/run.out")"
    [ -e "$work/$n/run/Recovered" ] && fail "$what made a result folder"
  fi
  if [ "$result" != - ]; then
    [ -s "$work/$n/run/$result" ] || fail "$what: no $result"
    grep -qF "$(printf '\t%s' "$result")" "$work/$n/run.out" || fail "$what: no status line names $result: $(cat "$work/$n/run.out")"
  fi
  # A link's result is named after the link, never after its target.
  grep -q 'blob123' "$work/$n/run.out" && [ "${args[0]}" != blob123 ] && fail "$what named the link's target: $(cat "$work/$n/run.out")"
done

[ "$failed" = 0 ] && echo "ok: each of the $n command lines gave what xlsrepair gives"
exit "$failed"
