#!/usr/bin/env bash
# The NSIS installer: built by CPack from this build, installed silently under Wine, the
# installed programs run (qelctl.exe exports a file; the window opens it, its picture kept as
# WORK_DIR/installed-window.png), then uninstalled silently; checks what lands where and that
# the uninstaller takes it all away again (files, Start menu entry, the .qel association).
#
#   installer.sh BUILD_DIR WINE_RUN WORK_DIR FIXTURE.qel
# WINE_RUN runs a Windows program under Wine. Run it on an X display (run-under-x.sh): the
# test keeps a Wine prefix of its own, so that Wine's desktop process, which draws every window
# of a prefix, starts on that display rather than on none in the prefix the other tests share.
set -euo pipefail
build=$1 wine_run=$2 work=$3 fixture=$4
fail() { echo "installer: $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window-steps.sh"
# The Windows build draws through Wine's display driver, not a Qt platform plugin.
unset QT_QPA_PLATFORM

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G NSIS -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack -G NSIS failed"; }
installer=$(ls "$work"/ruxs4-qel-*-win64.exe 2>/dev/null | head -n1)
[ -n "$installer" ] || fail "no ruxs4-qel-<version>-win64.exe in $work"
echo "installer: built $(basename "$installer") ($(du -k "$installer" | cut -f1) KiB)"

export WINEPREFIX=$work/wineprefix
trap 'wineserver -k 2>/dev/null || true' EXIT
"$wine_run" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "wineboot failed"; }

dir="$WINEPREFIX/drive_c/Program Files/RUXs4 QEL Programmer"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/RUXs4 QEL Programmer"
wait_for() { # test expression as words, seconds
    local i
    for i in $(seq $(($2 * 10))); do eval "$1" && return 0; sleep 0.1; done
    return 1
}

"$wine_run" "$installer" /S
# The installer returns before Wine has finished with the files it wrote.
wait_for '[ -f "$dir/Uninstall.exe" ]' 60 || fail "nothing installed in $dir"
for f in bin/ruxs4-qel.exe bin/qelctl.exe bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll \
         bin/Qt6PrintSupport.dll bin/Qt6SerialPort.dll bin/libstdc++-6.dll bin/libwinpthread-1.dll \
         bin/platforms/qwindows.dll bin/help/index.htm; do
    [ -f "$dir/$f" ] || fail "not installed: $f"
done
[ -f "$menu/RUXs4 QEL Programmer.lnk" ] || fail "no Start menu entry in $menu"
"$wine_run" reg query 'HKCR\.qel' /ve >"$work/assoc.txt" 2>&1 || true
grep -q 'RUXs4QEL.SettingsFile' "$work/assoc.txt" || fail "no .qel association: $(cat "$work/assoc.txt")"
"$wine_run" reg query 'HKCR\RUXs4QEL.SettingsFile\shell\open\command' /ve >"$work/open.txt" 2>&1 || true
grep -qF 'ruxs4-qel.exe" "%1"' "$work/open.txt" || fail "the .qel open command is wrong: $(cat "$work/open.txt")"

# The installed programs run from their own folder alone (a clean WINEPATH): the DLLs and
# plugins they need were installed with them.
installed_run() { QEL_WINE_NO_PATH=1 "$wine_run" "$@"; }
version=$(installed_run "$dir/bin/qelctl.exe" version | tr -d '\r')
echo "installer: installed qelctl.exe version: $version"
[[ $version == "qelctl "* ]] || fail "the installed qelctl.exe did not run"
cp "$fixture" "$work/site.qel"
(cd "$work" && installed_run "$dir/bin/qelctl.exe" export site.qel -o users.csv) ||
    fail "the installed qelctl.exe could not export"
cmp "$work/users.csv" "${fixture%.qel}.csv" || fail "the installed qelctl.exe exported something else"
# Loading the window program loads every Qt DLL it needs; --help stops before the window.
installed_run "$dir/bin/ruxs4-qel.exe" --help >/dev/null || fail "the installed ruxs4-qel.exe did not start"
"$here/installed-window.sh" "$wine_run" "$dir/bin/ruxs4-qel.exe" "$work/site.qel" "$work/installed-window.png"
# Uninstall only once every program of the prefix has ended: the window's process may still be
# letting go of the files it loaded.
wineserver -w

uninstall_rc=0
"$wine_run" "$dir/Uninstall.exe" /S || uninstall_rc=$?
[ "$uninstall_rc" -eq 0 ] || fail "the silent uninstall exited with status $uninstall_rc"
# The uninstaller copies itself away and runs from there: wait for it to finish.
wait_for '[ ! -e "$dir/bin" ]' 60 || fail "the uninstaller left $dir/bin"
wait_for '[ ! -e "$menu" ]' 20 || fail "the uninstaller left the Start menu entry"
"$wine_run" reg query 'HKCR\.qel' /ve >"$work/assoc-after.txt" 2>&1 || true
grep -q 'RUXs4QEL.SettingsFile' "$work/assoc-after.txt" && fail "the .qel association is still there"
echo "installer: installed, ran and uninstalled silently"
drop_prefix
