#!/usr/bin/env bash
# Installs what is needed, builds, and starts the desktop application VexmoraExcel:
#   bash scripts/run.sh
# or repairs the workbooks named on the command line without a window:
#   bash scripts/run.sh FILE... [-d DEST_FOLDER]
# by running build/tools/xlsrepair/xlsrepair with the same arguments: a name beginning with
# "-" goes after "--", and any other argument beginning with "-" but "-d" is a wrong command
# line (usage, exit status 2). One .xls or .xlsx is repaired as in single-file mode (an .xlsx
# gives two results, "_01" from the salvaged package and "_02" from the rebuilt one); several
# are repaired one after another as in multi-file mode. Standard output holds only the status
# lines of xlsrepair, one per file: "Saved", "Failed" or "Skipped", the source as given, the
# results written and, on a line that is not "Saved", the reason (a saved .xls that had to
# leave cells out ends with a note saying how many), separated by tabs. DEST_FOLDER defaults
# to "Recovered" in the current folder. Exits 1 when any file was not saved.
#
# The first run (and a run after the sources changed) installs the Debian packages that
# are missing and builds only what running needs; their output goes to build/run.log,
# whose path is said when they fail. Once everything is installed and built, a run checks
# both in a fraction of a second and starts at once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VX_BUILD_DIR:-$root/build}"
log="$build/run.log"

say() { echo "run.sh: $*" >&2; }

# Something below the folders the programs are built from (or a build description) is
# newer than the stamp of the last build that succeeded.
sources_changed() {
  local stamp="$1" dirs=() d
  for d in engine package_engine platform controls shell resources tools; do
    [ -d "$root/$d" ] && dirs+=("$root/$d")
  done
  [ -n "$(find "${dirs[@]}" -newer "$stamp" -print -quit 2>/dev/null)" ] && return 0
  [ -n "$(find "$root" -path "$root/build*" -prune -o -path "$root/.git" -prune -o \
            -name CMakeLists.txt -newer "$stamp" -print -quit 2>/dev/null)" ]
}

# prepare NAME TARGET... : installs what is missing and builds TARGETs when they are not
# current; NAME names the stamp of that set of targets.
prepare() {
  local name="$1"; shift
  local stamp="$build/.run-$name.stamp" program missing=0 installed=0
  mkdir -p "$build"
  # One run at a time checks and builds the tree: a run started meanwhile waits, then finds
  # it built. The lock goes with the function (or with the script, when it ends here).
  exec 9>"$build/.run.lock"
  flock 9
  if ! bash "$root/scripts/install-deps.sh" --check; then
    installed=1
    say "installing the Debian packages the build needs (output in $log)"
    : >"$log"
    if ! bash "$root/scripts/install-deps.sh" >>"$log" 2>&1; then
      say "installing the packages failed; see $log"
      tail -n 20 "$log" >&2
      exit 1
    fi
  fi
  for program in "$@"; do
    [ -x "$program" ] || missing=1
  done
  if [ "$missing" = 0 ] && [ -f "$stamp" ] && ! sources_changed "$stamp"; then
    exec 9>&-
    return 0
  fi
  say "building (output in $log)"
  [ "$installed" = 1 ] || : >"$log"
  # The stamp is taken before the build starts, so that a change made meanwhile is seen
  # by the next run.
  local next="$stamp.next"
  touch "$next"
  local targets=()
  for program in "$@"; do targets+=("$(basename "$program")"); done
  if ! { [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release; } >>"$log" 2>&1 ||
     ! cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >>"$log" 2>&1; then
    rm -f "$next"
    say "the build failed; see $log"
    tail -n 20 "$log" >&2
    exit 1
  fi
  mv -f "$next" "$stamp"
  exec 9>&-
}

if [ "$#" -lt 1 ]; then
  # No file: the desktop application on the user's display.
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display is set (DISPLAY is empty), so the desktop application cannot start." >&2
    echo "Without a display, repair workbooks headless: bash scripts/run.sh FILE... [-d DEST_FOLDER]" >&2
    exit 2
  fi
  prepare app "$build/shell/VexmoraExcel" "$build/package_engine/VexmoraForExcelU"
  exec "$build/shell/VexmoraExcel"
fi
# The command line goes to xlsrepair as it is: its options, "--" and the names as typed, so
# that a result is named after the name given (a link's own name, not its target's) and a
# wrong command line gets xlsrepair's usage and exit status 2.
prepare headless "$build/tools/xlsrepair/xlsrepair" "$build/package_engine/VexmoraForExcelU"
exec "$build/tools/xlsrepair/xlsrepair" "$@"
