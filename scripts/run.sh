#!/usr/bin/env bash
# Installs what is needed, builds, and starts the desktop application VexmoraExcel:
#   bash scripts/run.sh
# or repairs the workbook named on the command line without a window:
#   bash scripts/run.sh FILE.xls  [DEST_FOLDER]   the .xls road (parse, then save as .xls)
#   bash scripts/run.sh FILE.xlsx [DEST_FOLDER]   the package engine (two candidate packages)
# DEST_FOLDER defaults to "Recovered" in the current folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$#" -lt 1 ]; then
  # No file: the desktop application on the user's display.
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display is set (DISPLAY is empty), so the desktop application cannot start." >&2
    echo "Without a display, repair workbooks headless: bash scripts/run.sh FILE.xls|FILE.xlsx [DEST_FOLDER]" >&2
    exit 2
  fi
  (cd "$root" && bash scripts/install-deps.sh && bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  exec "$root/build/shell/VexmoraExcel"
fi
source="$(realpath "$1")"
dest="$(realpath -m "${2:-Recovered}")"
(cd "$root" && bash scripts/install-deps.sh && bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo)
mkdir -p "$dest"
case "${source,,}" in
  *.xlsx)
    # The package engine takes one argument: each of its three paths after the separator.
    sep="$(sed -n 's/.*VX_PACKAGE_ENGINE_SEPARATOR\[\] = "\(.*\)";/\1/p' "$root/platform/cmdline/PackageEngineCommandLine.h")"
    stem="$(basename "${source%.*}")"
    "$root/build/package_engine/VexmoraForExcelU" \
      "${sep}${source}${sep}${dest}/${stem}_First.xlsx${sep}${dest}/${stem}_Second.xlsx"
    echo "output	${dest}/${stem}_First.xlsx"
    echo "output	${dest}/${stem}_Second.xlsx"
    ;;
  *)
    exec "$root/build/tools/xlsrepair/xlsrepair" "$source" "$dest"
    ;;
esac
