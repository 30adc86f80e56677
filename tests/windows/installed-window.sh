#!/usr/bin/env bash
# Run by installer.sh on its X display: the installed window opens a settings file as a
# double-click on a .qel file would, shows it (the picture is kept), and closes on Alt+F4 like
# any Windows program.
#
#   installed-window.sh WINE_RUN RUXS4_QEL_EXE FILE.qel SCREENSHOT.png
set -euo pipefail
wine_run=$1 exe=$2 file=$3 shot=$4
fail() { echo "installer: $*" >&2; exit 1; }
title='^RUXs4 QEL Programmer$'

QEL_WINE_NO_PATH=1 "$wine_run" "$exe" "$(winepath -w "$file")" >"$shot.log" 2>&1 &
pid=$!
window=
for _ in $(seq 600); do
    window=$(xdotool search --name "$title" 2>/dev/null | head -n1) && [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the installed ruxs4-qel.exe ended without a window"
    sleep 0.1
done
if [ -z "$window" ]; then
    import -window root "$shot" || true
    kill "$pid" 2>/dev/null
    fail "the installed ruxs4-qel.exe showed no window within 60 s (the screen: $shot)"
fi
# Time to lay out and paint the file's settings and users before the picture.
sleep 3
import -window root "$shot"
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    fail "the installed window did not close on Alt+F4 within 20 s (picture: $shot)"
fi
wait "$pid" || fail "the installed ruxs4-qel.exe exited with status $?"
echo "installer: the installed window opened $(basename "$file") and closed; picture: $shot"
