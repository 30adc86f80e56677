#!/usr/bin/env bash
# Runs a test program on a private X server with a window manager, as on a user's desktop:
# real input (XInput2 from xdotool), real frames, focus and stacking.
# Usage: run-under-x.sh SCREENSHOT_DIR PROGRAM [ARGS...]
set -euo pipefail
shots=$1; shift
missing=()
for tool in Xvfb openbox xdotool xprop import; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
    # Never a silent pass: ./dev installs these (xvfb openbox xdotool x11-utils imagemagick).
    echo "FAIL: the real-X tests need ${missing[*]}; run ./dev test as root to install them" >&2
    exit 1
fi
mkdir -p "$shots"
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A free display of its own: Xvfb picks the number and writes it to the descriptor.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do
    grep -q . "$work/display" 2>/dev/null && break
    sleep 0.05
done
display=$(head -n1 "$work/display" | tr -d '[:space:]')
if [ -z "$display" ]; then
    echo "FAIL: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "FAIL: openbox did not start" >&2
    cat "$work/openbox.log" >&2
    exit 1
fi

export QT_QPA_PLATFORM=xcb REALX_SHOTS="$shots"
unset QT_SCALE_FACTOR
"$@"
