#!/usr/bin/env bash
# Run by installer.sh on its X display: the installed window opens a settings file as a
# double-click on a .qel file would, shows it (the picture is kept), and closes on Alt+F4 like
# any Windows program.
#
#   installed-window.sh WINE_RUN RUXS4_QEL_EXE FILE.qel SCREENSHOT.png
set -euo pipefail
wine_run=$1 exe=$2 file=$3 shot=$4
fail() { echo "installer: $*" >&2; exit 1; }
. "$(dirname "$0")/window-steps.sh"

QEL_WINE_NO_PATH=1 "$wine_run" "$exe" "$(winepath -w "$file")" >"$shot.log" 2>&1 &
pid=$!
wait_for_window "$pid" "$shot"
# Time to lay out and paint the file's settings and users before the picture.
sleep 3
import -window root "$shot"
close_window "$window" "$pid" "$shot"
echo "installer: the installed window opened $(basename "$file") and closed; picture: $shot"
