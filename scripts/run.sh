#!/usr/bin/env bash
# Installs what is needed, builds, and starts the desktop application VexmoraExcel:
#   bash scripts/run.sh
# or repairs the workbooks named on the command line without a window:
#   bash scripts/run.sh FILE... [-d DEST_FOLDER]
# One .xls or .xlsx is repaired as in single-file mode (an .xlsx gives two results, "_01"
# from the salvaged package and "_02" from the rebuilt one); several are repaired one
# after another as in multi-file mode, with one status line per file ("Saved", "Failed"
# or "Skipped"). DEST_FOLDER defaults to "Recovered" in the current folder. Exits non-zero
# when any file failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$#" -lt 1 ]; then
  # No file: the desktop application on the user's display.
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display is set (DISPLAY is empty), so the desktop application cannot start." >&2
    echo "Without a display, repair workbooks headless: bash scripts/run.sh FILE... [-d DEST_FOLDER]" >&2
    exit 2
  fi
  (cd "$root" && bash scripts/install-deps.sh && bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release)
  exec "$root/build/shell/VexmoraExcel"
fi
files=()
dest="Recovered"
while [ "$#" -gt 0 ]; do
  case "$1" in
    -d)
      [ "$#" -ge 2 ] || { echo "run.sh: -d needs a folder" >&2; exit 2; }
      dest="$2"; shift 2 ;;
    *)
      files+=("$(realpath -m -- "$1")"); shift ;;
  esac
done
[ "${#files[@]}" -ge 1 ] || { echo "usage: bash scripts/run.sh FILE... [-d DEST_FOLDER]" >&2; exit 2; }
dest="$(realpath -m -- "$dest")"
(cd "$root" && bash scripts/install-deps.sh && bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release)
exec "$root/build/tools/xlsrepair/xlsrepair" -d "$dest" -- "${files[@]}"
