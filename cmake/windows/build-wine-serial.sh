#!/usr/bin/env bash
# A Wine for the COM-port test: this machine's own Wine with one library rebuilt from
# Debian's source of the same version. Debian 12's Wine 8.0 blocks an overlapped
# WaitCommEvent whose OVERLAPPED has no event handle and never reports its end through the
# port's I/O completion port, which is the only way Qt Serial Port's Windows backend learns
# that characters came: qelctl.exe could write to a COM port under it but never read.
# wine-serial-wait-overlapped.patch makes that wait behave as on Windows.
#
# Only the Unix half of ntdll (ntdll.so) is rebuilt, about a minute's work. The result is a
# folder beside the Qt toolchain that mirrors Wine's own layout: a copy of the loader, the
# patched ntdll.so, and links to everything else of the installed Wine, so the test runs
# Debian's Wine in all but the serial wait. The installed Wine is left untouched.
#
#   QEL_WINDOWS_CACHE   cache folder (default /var/cache/ruxs4-qel)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${QEL_WINDOWS_CACHE:-/var/cache/ruxs4-qel}
OUT=$CACHE/wine-serial
SRC=$CACHE/src
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
WINE_LIB=/usr/lib/$MULTIARCH/wine

say() { echo "wine-serial: $*" >&2; }

if [ -f "$OUT/.complete" ]; then
    say "the Wine with overlapped serial waits is ready in $OUT"
    exit 0
fi
version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || true)
if [ -z "$version" ] || [ ! -x /usr/lib/wine/wine64 ] || [ ! -f "$WINE_LIB/x86_64-unix/ntdll.so" ]; then
    say "Debian's wine64 is not installed"
    exit 1
fi
case $version in
8.0*) ;;
*)
    say "the patch is for Wine 8.0; this machine has $version, whose serial waits may need none"
    exit 1
    ;;
esac
mkdir -p "$SRC"
exec 9>"$CACHE/.build-wine-serial.lock"
if ! flock -n 9; then
    say "a build is already running"
    exit 1
fi

# --- Debian's source of the installed Wine, patched ----------------------------------------
. "$HERE/deb-src.sh"
tree=$SRC/wine-$version
if [ ! -f "$tree/.qel-serial-wait-overlapped" ]; then
    rm -rf "$tree" "$SRC/wine-dl"
    add_deb_src
    mkdir -p "$SRC/wine-dl"
    say "apt-get source wine=$version"
    (cd "$SRC/wine-dl" && apt-get source --download-only -q "wine=$version" >/dev/null)
    # dpkg-source checks the files against the .dsc and applies Debian's own patches.
    (cd "$SRC/wine-dl" && dpkg-source -q -x ./*.dsc "$tree" >/dev/null)
    rm -rf "$SRC/wine-dl"
    patch -d "$tree" -p1 -s <"$HERE/wine-serial-wait-overlapped.patch"
    touch "$tree/.qel-serial-wait-overlapped"
fi

# --- ntdll.so ---------------------------------------------------------------------------
build=$CACHE/build/wine-serial
if [ ! -f "$build/dlls/ntdll/ntdll.so" ]; then
    rm -rf "$build"
    mkdir -p "$build"
    say "configuring Wine $version (its Unix side only)"
    (
        cd "$tree"
        # As Debian's build does before configure: the server protocol files, then autoconf.
        ./debian/scripts/generate server/trace.generated make_requests >/dev/null
        ./debian/scripts/generate server/request.generated make_requests >/dev/null
        ./tools/make_requests >/dev/null
        ln -sf /usr/share/misc/config.sub tools
        ln -sf /usr/share/misc/config.guess tools
        autoreconf -f >/dev/null 2>&1
        # The same folders as Debian's build: ntdll.so finds the rest of Wine through them.
        # Every optional library is left out, none of them is part of ntdll.so.
        cd "$build"
        without=()
        for w in x freetype gstreamer vulkan opengl alsa pulse cups dbus gnutls sane usb v4l2 krb5 \
                 netapi pcap gphoto fontconfig sdl udev capi osmesa ldap oss pcsclite wayland; do
            without+=("--without-$w")
        done
        # The Makefile step fails: its dependency scan wants files that only Wine's other
        # generators make (Unicode tables, Vulkan and OpenGL thunks), none of them part of
        # ntdll.so. Empty stand-ins for exactly those let it finish.
        "$tree/configure" --enable-win64 --disable-tests \
            --bindir=/usr/lib/wine --libdir="/usr/lib/$MULTIARCH/wine" --datarootdir=/usr/share/wine \
            --includedir=/usr/include/wine --mandir=/usr/share/man "${without[@]}" >configure.log 2>&1 || true
        [ -f include/config.h ] || { cat configure.log >&2; exit 1; }
        for _ in $(seq 400); do
            # (config.status fails while a file is missing: its status says nothing more.)
            missing=$(./config.status 2>&1 | sed -n 's/^makedep: error: open \([^ ]*\) .*/\1/p' | head -n1) || true
            [ -z "$missing" ] && break
            made=0
            while IFS= read -r makefile; do
                dir=$(dirname "$makefile")
                for f in $(grep -o "[^[:space:]]*$missing" "$makefile"); do
                    [ -e "$dir/$f" ] || { mkdir -p "$(dirname "$dir/$f")"; : >"$dir/$f"; made=1; }
                done
            done < <(grep -rlF --include=Makefile.in -- "$missing" "$tree")
            if [ "$made" = 0 ]; then
                # Generated headers are looked for under include/.
                mkdir -p "$tree/include/$(dirname "$missing")"
                [ -e "$tree/include/$missing" ] && { say "cannot make a Makefile: $missing"; exit 1; }
                : >"$tree/include/$missing"
            fi
        done
        [ -f Makefile ] && grep -q '^dlls/ntdll/ntdll.so:' Makefile || { say "no Makefile for ntdll.so"; exit 1; }
        vendor="Debian $version"
        make -s dlls/ntdll/unix/version.h VENDOR="$vendor"
        # The sources include it by name from their own folder.
        cp dlls/ntdll/unix/version.h "$tree/dlls/ntdll/unix/version.h"
        say "building ntdll.so"
        nice -n 19 make -s -j"$(nproc)" dlls/ntdll/ntdll.so VENDOR="$vendor" >make.log 2>&1 ||
            { tail -n 30 make.log >&2; exit 1; }
    )
fi

# --- The Wine folder ----------------------------------------------------------------------
# Wine finds ntdll.so beside its loader (../MULTIARCH/wine/x86_64-unix) and its data two
# levels up (share/wine); the server is the installed one, which speaks the same protocol.
rm -rf "$OUT.tmp"
mkdir -p "$OUT.tmp/lib/wine" "$OUT.tmp/lib/$MULTIARCH/wine/x86_64-unix" "$OUT.tmp/share"
cp /usr/lib/wine/wine64 "$OUT.tmp/lib/wine/wine64"
ln -s /usr/lib/wine/wineserver64 "$OUT.tmp/lib/wine/wineserver"
for d in "$WINE_LIB"/*; do
    [ "$(basename "$d")" = x86_64-unix ] || ln -s "$d" "$OUT.tmp/lib/$MULTIARCH/wine/"
done
for f in "$WINE_LIB"/x86_64-unix/*; do
    [ "$(basename "$f")" = ntdll.so ] || ln -s "$f" "$OUT.tmp/lib/$MULTIARCH/wine/x86_64-unix/"
done
cp "$build/dlls/ntdll/ntdll.so" "$OUT.tmp/lib/$MULTIARCH/wine/x86_64-unix/ntdll.so"
ln -s /usr/share/wine "$OUT.tmp/share/wine"
rm -rf "$OUT"
mv "$OUT.tmp" "$OUT"
touch "$OUT/.complete"
say "ready: $OUT/lib/wine/wine64 (Wine $version, serial waits as on Windows)"
