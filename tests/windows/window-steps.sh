# Sourced by the Windows window tests (run on an X display): waiting for the program's main
# window and closing it as a user would. The caller defines fail().
QEL_WINDOW_TITLE='^RUXs4 QEL Programmer$'

# wait_for_window PID SCREENSHOT: sets window to the main window of the Windows program PID,
# within 60 s; otherwise takes the screen as SCREENSHOT and fails.
wait_for_window() {
    local pid=$1 shot=$2
    window=
    for _ in $(seq 600); do
        window=$(xdotool search --name "$QEL_WINDOW_TITLE" 2>/dev/null | head -n1) && [ -n "$window" ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "ruxs4-qel.exe ended without a window"
        sleep 0.1
    done
    import -window root "$shot" || true
    kill "$pid" 2>/dev/null
    fail "ruxs4-qel.exe showed no window within 60 s (the screen: $shot)"
}

# close_window WINDOW PID SCREENSHOT: Alt+F4 must end the program within 20 s.
close_window() {
    local window=$1 pid=$2 shot=$3
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null
        fail "the window did not close on Alt+F4 within 20 s (picture: $shot)"
    fi
    wait "$pid" || fail "ruxs4-qel.exe exited with status $?"
}

# drop_prefix: once a test has passed, its Wine prefix (some 700 MB) shows nothing more; a
# failed test keeps it for a look. Every Wine process of the prefix ends first.
drop_prefix() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
