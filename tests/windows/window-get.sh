#!/usr/bin/env bash
# The window program under Wine does a Get through a COM port, as an installer would: the
# simulator holds 800 users behind COM33, named with --port; the user types the management
# code (Alt+M) and presses "Get Settings & Users" (Alt+G). The decoder's side must show every
# code block read and acknowledged; the picture of the window after the Get is kept.
#
#   window-get.sh LINUX_QELCTL WINE_RUN RUXS4_QEL_EXE WORK_DIR PTY_SHIM_SOURCE WINE_SERIAL
# Run it on an X display with a window manager (run-under-x.sh). It keeps a Wine prefix of its
# own: Wine's desktop process starts on that display, and the port is declared to Wine's
# mount manager, which reads it when a server starts.
# Exit 77 (skipped): no Wine whose overlapped serial waits work (see com-port.sh).
set -euo pipefail
linux_qelctl=$1 wine_run=$2 exe=$3 work=$4 shim_source=$5 wine_serial_dir=$6
fail() { echo "window-get: $*" >&2; exit 1; }
. "$(dirname "$0")/window-steps.sh"
if [ ! -f "$wine_serial_dir/.complete" ]; then
    echo "window-get: skipped: no Wine with overlapped serial waits ($wine_serial_dir);" \
         "cmake/windows/build-wine-serial.sh makes it"
    exit 77
fi
# The Windows build draws through Wine's display driver, not a Qt platform plugin.
unset QT_QPA_PLATFORM

rm -rf "$work"
mkdir -p "$work"
cd "$work"
export WINEPREFIX=$work/wineprefix XDG_DATA_HOME=$work/linux-data XDG_CONFIG_HOME=$work/linux-config
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

cc -shared -fPIC -o pty-modem-lines.so "$shim_source" -ldl || fail "could not build $shim_source"
serial_run() {
    LD_PRELOAD=$work/pty-modem-lines.so QEL_WINE_LOADER=$wine_serial_dir/lib/wine/wine64 "$wine_run" "$@"
}
serial_run wineboot --init >wineboot.log 2>&1 || { cat wineboot.log >&2; fail "wineboot failed"; }

"$linux_qelctl" simulate --image decoder.img --users 800 --code 2468 --trace decoder.trace \
    >sim.port 2>sim.log &
sim_pid=$!
for _ in $(seq 200); do [ -s sim.port ] && break; sleep 0.05; done
pty=$(head -n1 sim.port)
[ -n "$pty" ] || fail "the simulator did not start: $(cat sim.log)"
# Declared to Wine's mount manager, COM33 is a serial port Windows lists (SERIALCOMM), as a
# plugged-in module's port is; a new server reads the declaration.
serial_run reg add 'HKLM\Software\Wine\Ports' /v COM33 /t REG_SZ /d "$pty" /f >reg.log 2>&1 ||
    fail "could not declare COM33: $(cat reg.log)"
wineserver -k 2>/dev/null || true
wineserver -w

# Named on the command line as an installer would name it: a COM port is no file, and the
# window must take it without a word about a missing device.
serial_run "$exe" --port COM33 >window.log 2>&1 &
window_pid=$!
wait_for_window "$window_pid" "$work/window-get.png"
sleep 2
xdotool windowactivate --sync "$window"
xdotool key --clearmodifiers alt+m
xdotool type --delay 50 2468
xdotool key --clearmodifiers alt+g
# The Get of 800 users takes about a second under Wine; the simulator's trace is written when
# it stops, so the picture is taken after a generous wait.
sleep 10
import -window root window-get.png
close_window "$window" "$window_pid" "$work/window-get.png"
kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=
! grep -aq "no such file or device" window.log ||
    fail "the window called COM33 missing: $(grep -a "no such file or device" window.log)"
grep -q "ack 'F': block 15 good" decoder.trace ||
    fail "the window did not read the decoder's 16 code blocks (picture: $work/window-get.png; trace: $work/decoder.trace)"
echo "window-get: the window read 800 users through COM33 under Wine; picture: $work/window-get.png"
drop_prefix
