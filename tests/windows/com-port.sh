#!/usr/bin/env bash
# The serial path on the Windows API: qelctl.exe under Wine talks to `qelctl simulate` (the
# Linux build's) through a COM port that Wine maps onto the simulator's pseudo-terminal
# (dosdevices/comN). A Get of 800 users and a Send of them must give the same file and the
# same decoder memory as the Linux build's qelctl; the Linux times are the yardstick for
# Wine's, printed as ratios.
#
#   com-port.sh LINUX_QELCTL WINE_RUN WINDOWS_QELCTL WORK_DIR PROBE_EXE PTY_SHIM_SOURCE [WINE_SERIAL]
# WINE_RUN runs a Windows program of this build under Wine; WINEPREFIX names its prefix.
# WINE_SERIAL: the Wine that build-wine-serial.sh makes, used instead of the installed one
# when it is there (Debian 12's Wine 8.0 cannot carry Qt Serial Port's reads).
# Exit 77 (skipped): the Wine used cannot carry a Qt Serial Port read at all, so the exchange
# would say nothing about the program; the reason is in WORK_DIR/summary.txt.
set -euo pipefail
linux_qelctl=$1 wine_run=$2 win_qelctl=$3 work=$4 probe=$5 shim_source=$6 wine_serial_dir=${7:-}
: "${WINEPREFIX:?WINEPREFIX names the Wine prefix WINE_RUN uses}"
# Far above the ports Wine maps by itself onto /dev/ttyS*.
com=com33
COM=COM33

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# The Linux build keeps its backups and preferences here, not in the user's home.
export XDG_DATA_HOME=$work/linux-data XDG_CONFIG_HOME=$work/linux-config

sim_pid=
stop_sim() {
    [ -n "$sim_pid" ] || return 0
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true  # the image is saved on the way out
    sim_pid=
}
trap 'stop_sim; rm -f "$WINEPREFIX/dosdevices/$com"' EXIT

start_sim() { # name, simulate options...: serves a decoder; its terminal in $sim_port
    local name=$1
    shift
    "$linux_qelctl" simulate --image "$name.img" "$@" >"$name.port" 2>"$name.log" &
    sim_pid=$!
    for _ in $(seq 200); do
        [ -s "$name.port" ] && break
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.05
    done
    sim_port=$(head -n1 "$name.port")
    [ -n "$sim_port" ] || { echo "com-port: the simulator did not start:" >&2; cat "$name.log" >&2; exit 1; }
    ln -sfn "$sim_port" "$WINEPREFIX/dosdevices/$com"
}

ms=0
timed() { # command...: runs it; its wall time in $ms
    local start rc=0
    start=$(date +%s%N)
    "$@" || rc=$?
    ms=$((($(date +%s%N) - start) / 1000000))
    return $rc
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

fail() { echo "com-port: $*" >&2; exit 1; }

# Wine asks a serial port for its modem lines on every wait, which a pseudo-terminal refuses:
# every Windows program below runs with pty-modem-lines.c preloaded (see there).
cc -shared -fPIC -o pty-modem-lines.so "$shim_source" -ldl || fail "could not build $shim_source"
loader=
if [ -n "$wine_serial_dir" ] && [ -f "$wine_serial_dir/.complete" ]; then
    loader=$wine_serial_dir/lib/wine/wine64
fi
wine_serial() { LD_PRELOAD=$work/pty-modem-lines.so QEL_WINE_LOADER=$loader "$wine_run" "$@"; }
wine_used="$(wine_serial --version 2>/dev/null | tr -d '\r')${loader:+ with overlapped serial waits ($wine_serial_dir)}"

# --- Can Wine's serial layer carry a read? ---------------------------------------------
# The probe needs a character a moment after it opens the port: the simulator's Bulk Add
# stream sends one after 1.5 s of silence.
start_sim probe --code 2468 --bulk-codes 2468
probe_rc=0
wine_serial "$probe" "$COM" >probe.out 2>probe.err || probe_rc=$?
stop_sim
if [ "$probe_rc" -eq 77 ]; then
    {
        echo "com-port: skipped: $wine_used cannot carry Qt Serial Port's reads on $COM."
        echo "com-port: $(tr -d '\r' <probe.out)"
        echo "com-port: Qt Serial Port waits for characters with an overlapped WaitCommEvent that ends through"
        echo "com-port: an I/O completion port; without that, qelctl.exe writes its frames but never reads a reply."
        [ -n "$loader" ] || echo "com-port: cmake/windows/build-wine-serial.sh (run by ./dev windows) makes a Wine 8.0 that can."
    } | tee summary.txt
    exit 77
fi
[ "$probe_rc" -eq 0 ] || fail "the serial probe could not use $COM: $(cat probe.out probe.err)"
cat probe.out

# --- Get: a decoder holding 800 users --------------------------------------------------
start_sim get-linux --users 800 --code 2468
timed "$linux_qelctl" get "$sim_port" --code 2468 -o linux-get.qel 2>get-linux.err ||
    fail "the Linux get failed: $(cat get-linux.err)"
get_linux=$ms
stop_sim

start_sim get-windows --users 800 --code 2468
timed wine_serial "$win_qelctl" get "$COM" --code 2468 -o windows-get.qel 2>get-windows.err ||
    fail "qelctl.exe get $COM failed: $(cat get-windows.err)"
get_windows=$ms
stop_sim

cmp linux-get.qel windows-get.qel || fail "the two Gets' files differ"
[ "$(grep -c '^User[0-9]* = ' linux-get.qel)" -eq 800 ] || fail "the Get did not bring 800 users"

# --- Send: the 800 users into a blank decoder ------------------------------------------
start_sim blank --code 2468
stop_sim
start_sim send-linux --code 2468
timed "$linux_qelctl" send "$sim_port" linux-get.qel 2>send-linux.err ||
    fail "the Linux send failed: $(cat send-linux.err)"
send_linux=$ms
stop_sim

start_sim send-windows --code 2468
timed wine_serial "$win_qelctl" send "$COM" linux-get.qel 2>send-windows.err ||
    fail "qelctl.exe send $COM failed: $(cat send-windows.err)"
send_windows=$ms
stop_sim

cmp send-linux.img send-windows.img || fail "the decoders' memory after the two Sends differs"
cmp blank.img send-linux.img >/dev/null && fail "the Send left the blank decoder as it was"

{
    echo "com-port: under $wine_used"
    echo "com-port: get of 800 users through $COM: identical files; Wine ${get_windows} ms, Linux ${get_linux} ms, ratio $(ratio "$get_windows" "$get_linux")"
    echo "com-port: send of 800 users through $COM: identical decoder memory; Wine ${send_windows} ms, Linux ${send_linux} ms, ratio $(ratio "$send_windows" "$send_linux")"
} | tee summary.txt
