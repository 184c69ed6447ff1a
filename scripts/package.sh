#!/usr/bin/env bash
# Builds the Debian package of the utility and its simulators from a fresh
# release build, then checks it: lintian, and the desktop entry and the
# AppStream metadata as the package installs them. The package is left in
# build-package/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
# dpkg-shlibdeps (dpkg-dev) finds the package's dependencies; the rest check it.
gx_install_missing "${GX_BUILD_PACKAGES[@]}" dpkg-dev lintian desktop-file-utils appstream

build=build-package
rm -rf "$build"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Debian's own compiler and linker flags, hardening included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DGX_BUILD_TESTS=OFF -DGX_BUILD_BENCH=OFF "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB)

deb=$(ls "$build"/*.deb)
echo "Checking $deb"
lintian --fail-on error --info "$deb"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
echo "Package built and checked: $deb"
echo "Install it with: sudo apt install ./$deb"
