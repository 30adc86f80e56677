#!/usr/bin/env bash
# Qt for Windows (MinGW-w64), cross-built from Debian's own Qt sources with Debian's host
# Qt tools (moc, rcc, uic), into a cache folder outside the source tree. One-off and
# resumable: a second run continues the build where it stopped, and a finished toolchain
# is found at once.
#
#   QEL_WINDOWS_CACHE   cache folder (default /var/cache/ruxs4-qel)
#   QEL_TOOLCHAIN_JOBS  parallel compile jobs (default: all cores); it runs under nice -n 19
#
# Only what the program needs is built: qtbase with Core, Gui, Widgets, PrintSupport, Test
# and the windows and offscreen platform plugins, then qtserialport.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
QT_VERSION=6.4.2
CACHE=${QEL_WINDOWS_CACHE:-/var/cache/ruxs4-qel}
PREFIX=$CACHE/qt6-mingw-$QT_VERSION
SRC=$CACHE/src
JOBS=${QEL_TOOLCHAIN_JOBS:-$(nproc)}
HOST_CMAKE_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)/cmake

say() { echo "windows-toolchain: $*" >&2; }
stamp() { date -u +%FT%TZ; }

if [ -f "$PREFIX/.complete" ]; then
    say "Qt $QT_VERSION for Windows is ready in $PREFIX"
    exit 0
fi
mkdir -p "$SRC"
# One build at a time: a second call while the first runs says so and leaves it alone.
exec 9>"$CACHE/.build-qt.lock"
if ! flock -n 9; then
    say "a build is already running (log: $CACHE/toolchain.log)"
    exit 1
fi

# --- Debian's sources -------------------------------------------------------------------
. "$HERE/deb-src.sh"

source_tree() { # package: Debian's source package, patched, in $SRC/<package>
    local pkg=$1 dsc
    [ -d "$SRC/$pkg" ] && return 0
    dsc=$(ls "$SRC/${pkg}_$QT_VERSION"*.dsc 2>/dev/null | head -n1)
    # A .dsc alone (an earlier download that stopped part way) is fetched again in full.
    if [ -z "$dsc" ] || ! (cd "$SRC" && dpkg-source -q -x "$dsc" "$pkg.tmp" >/dev/null 2>&1); then
        rm -rf "$SRC/$pkg.tmp"
        add_deb_src
        # apt-get source takes no version pattern: the exact version of Debian's $QT_VERSION.
        local version
        version=$(apt-cache showsrc "$pkg" | awk -v v="$QT_VERSION" '$1 == "Version:" && index($2, v) == 1 { print $2; exit }')
        say "apt-get source $pkg=${version:-$QT_VERSION}"
        if [ -z "$version" ] || ! (cd "$SRC" && apt-get source --download-only -q "$pkg=$version"); then
            # A mirror that serves the .dsc but not its tarballs leaves no Debian source to
            # build. The same upstream release, unpacked by hand, may stand in for it.
            local var
            var=QEL_$(echo "$pkg" | tr 'a-z-' 'A-Z_')_SRC
            if [ -n "$version" ]; then
                say "apt-get source $pkg=$version failed: the files above could not be fetched"
            else
                say "apt knows no source package $pkg of version $QT_VERSION"
            fi
            if [ -n "${!var:-}" ] && grep -qs "QT_REPO_MODULE_VERSION \"$QT_VERSION\"" "${!var}/.cmake.conf"; then
                say "using the Qt $QT_VERSION source tree in $var=${!var} instead"
                cp -a "${!var}" "$SRC/$pkg.tmp"
                mv "$SRC/$pkg.tmp" "$SRC/$pkg"
                return 0
            fi
            say "to build from the same upstream release instead, unpack it and name it: $var=DIR"
            exit 1
        fi
        dsc=$(ls "$SRC/${pkg}_$QT_VERSION"*.dsc | head -n1)
        # dpkg-source checks the files against the .dsc and applies Debian's patches, so
        # this is the Qt that Debian ships.
        (cd "$SRC" && dpkg-source -q -x "$dsc" "$pkg.tmp")
    fi
    mv "$SRC/$pkg.tmp" "$SRC/$pkg"
}

# --- qtbase -----------------------------------------------------------------------------
# Host tools (moc, rcc, uic, syncqt) from Debian's qt6-base-dev-tools of the same version.
host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE_DIR")
off=(sql network dbus opengl vulkan concurrent xml sql testlib_selfcover icu glib zstd
     system_zlib system_png system_jpeg system_freetype system_harfbuzz system_pcre2
     system_doubleconversion system_textmarkdownreader)
features=()
for f in "${off[@]}"; do features+=("-DFEATURE_$f=OFF"); done
for f in gui widgets printsupport testlib; do features+=("-DFEATURE_$f=ON"); done

run_build() { # build-dir
    say "$(stamp) building $1 with $JOBS jobs (nice -n 19)"
    nice -n 19 cmake --build "$1" --parallel "$JOBS"
    say "$(stamp) installing $1"
    cmake --install "$1" >/dev/null
}

source_tree qt6-base
# Debian's qt6-base leaves out Qt's copy of the Wintab header, which the windows platform plugin
# includes for tablets. This patch builds the plugin without Wintab when the header is absent
# (tablets still work through Windows' pointer messages); the program uses no tablet.
if [ ! -f "$SRC/qt6-base/src/3rdparty/wintab/wintab.h" ] && [ ! -f "$SRC/qt6-base/.qel-without-wintab" ]; then
    say "qt6-base has no src/3rdparty/wintab: patching the windows plugin to build without it"
    patch -d "$SRC/qt6-base" -p1 -s <"$HERE/qtbase-without-wintab.patch"
    touch "$SRC/qt6-base/.qel-without-wintab"
fi
# With OpenGL off, Qt 6.4's configure still turns on dynamic OpenGL for Windows, and the windows
# plugin then reaches for the OpenGL classes that are not built.
if [ ! -f "$SRC/qt6-base/.qel-dynamicgl-without-opengl" ]; then
    patch -d "$SRC/qt6-base" -p1 -s <"$HERE/qtbase-dynamicgl-without-opengl.patch"
    touch "$SRC/qt6-base/.qel-dynamicgl-without-opengl"
fi
base=$CACHE/build/qtbase
if [ ! -f "$base/build.ninja" ]; then
    say "$(stamp) configuring qtbase"
    rm -rf "$base"
    nice -n 19 cmake -S "$SRC/qt6-base" -B "$base" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$HERE/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF \
        "${host[@]}" "${features[@]}"
fi
[ -f "$PREFIX/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] && [ -f "$base/.installed" ] || {
    run_build "$base"
    touch "$base/.installed"
}

# --- qtserialport -----------------------------------------------------------------------
source_tree qt6-serialport
sp=$CACHE/build/qtserialport
if [ ! -f "$sp/build.ninja" ]; then
    say "$(stamp) configuring qtserialport"
    rm -rf "$sp"
    # The new Qt's toolchain file finds that Qt, and loads the MinGW one in turn.
    nice -n 19 cmake -S "$SRC/qt6-serialport" -B "$sp" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$HERE/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF "${host[@]}"
fi
run_build "$sp"

du -sh "$PREFIX" >&2
touch "$PREFIX/.complete"
say "$(stamp) Qt $QT_VERSION for Windows is ready in $PREFIX"
