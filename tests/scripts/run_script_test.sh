#!/usr/bin/env bash
# run_script_test.sh SOURCE_ROOT BUILD_DIR WORKBOOK
# Runs scripts/run.sh twice on a built tree with apt-get, sudo, cmake and make replaced by
# recorders on PATH. The first run may build; the second must install nothing, build nothing
# and print only the status line of the workbook on standard output and nothing on standard
# error. Exits 77 (skipped) when the Debian packages are not all installed: the run would
# then install them.
set -uo pipefail
root="$1"; build="$2"; workbook="$3"
bash "$root/scripts/install-deps.sh" --check || { echo "the Debian packages are not all installed"; exit 77; }
for program in "$build/tools/xlsrepair/xlsrepair" "$build/package_engine/VexmoraForExcelU"; do
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
shims="$work/shims"
mkdir -p "$shims"
calls="$work/calls"
: >"$calls"
# apt-get, apt and sudo are only recorded (a test never installs); cmake and make are recorded
# and then run.
for name in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$name" "$calls" >"$shims/$name"
done
for name in cmake make; do
  real="$(command -v "$name")" || { echo "FAIL: no $name"; exit 1; }
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexec "%s" "$@"\n' "$name" "$calls" "$real" >"$shims/$name"
done
chmod +x "$shims"/*

run() {  # run N: one headless run into $work/outN
  PATH="$shims:$PATH" VX_BUILD_DIR="$build" bash "$root/scripts/run.sh" "$workbook" -d "$work/out$1" \
    >"$work/stdout$1" 2>"$work/stderr$1"
}

failed=0
fail() { echo "FAIL: $*"; failed=1; }

run 1
status=$?
[ "$status" = 0 ] || fail "the first run exited with $status: $(cat "$work/stdout1" "$work/stderr1")"
grep -q '^apt\|^sudo' "$calls" && fail "the first run installed packages that are installed: $(cat "$calls")"

: >"$calls"
run 2
status=$?
[ "$status" = 0 ] || fail "the second run exited with $status: $(cat "$work/stdout2" "$work/stderr2")"
[ -s "$calls" ] && fail "the second run installed or built: $(cat "$calls")"
[ -s "$work/stderr2" ] && fail "the second run wrote to standard error: $(cat "$work/stderr2")"
source="$(realpath "$workbook")"
expected="$(printf 'Saved\t%s\t%s' "$source" "$work/out2/$(basename "${workbook%.*}")(Vexmora).xls")"
[ "$(cat "$work/stdout2")" = "$expected" ] ||
  fail "the second run's standard output is not the one status line:
$(cat "$work/stdout2")
expected:
$expected"
[ -s "$work/out2/$(basename "${workbook%.*}")(Vexmora).xls" ] || fail "no result in $work/out2"

[ "$failed" = 0 ] && echo "ok: the second run printed only its status line and neither installed nor built"
exit "$failed"
