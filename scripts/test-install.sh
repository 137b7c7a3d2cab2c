#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the build into a temporary prefix and checks the installed tree: nothing written outside the prefix,
# nothing of the tests, valid desktop entry and metainfo, and a program that starts and finds its plug-ins with the
# build folder moved away. Run after scripts/build.sh; BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${BUILD:-build}")"
moved="$build.moved-$$"
work="$(mktemp -d)"
prefix="$work/prefix"
pid=""

cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ -d "$moved" ] && [ ! -e "$build" ]; then mv "$moved" "$build"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "test-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

while IFS= read -r file; do
  case "$file" in
    "$prefix"/*) ;;
    *) fail "installed outside the prefix: $file" ;;
  esac
done <"$build/install_manifest.txt"

for expected in bin/pdf-tarn lib/libVantorLibCore.so lib/libVantorLibWidgets.so lib/libVantorLibGui.so lib/libonnxruntime.so.1 \
  share/applications/pdf-tarn.desktop share/metainfo/org.pdftarn.PDFTarn.metainfo.xml share/pdf-tarn/translations/pdftarn_en.qm \
  share/icons/hicolor/scalable/apps/pdf-tarn.svg share/icons/hicolor/256x256/apps/pdf-tarn.png; do
  [ -e "$prefix/$expected" ] || fail "not installed: $expected"
done
unwanted="$(find "$prefix" \( -iname '*test*' -o -name 'bench-*' -o -name 'tarn-screen-grab' -o -name 'tarn-ribbon-demo' \
  -o -name '*.a' \) -print)"
[ -z "$unwanted" ] || fail "installed what only the build needs: $unwanted"

desktop-file-validate "$prefix/share/applications/pdf-tarn.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.pdftarn.PDFTarn.metainfo.xml" >"$work/appstream.log" \
  || { cat "$work/appstream.log" >&2; fail "the metainfo does not validate"; }

# The Debian package holds the same tree below /usr, and nothing of the tests.
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
package="$(ls "$work"/package/pdf-tarn_*.deb)"
dpkg-deb -c "$package" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/package.list"
for expected in /usr/bin/pdf-tarn /usr/lib/libVantorLibCore.so /usr/lib/libVantorLibGui.so /usr/lib/libonnxruntime.so.1 \
  /usr/share/applications/pdf-tarn.desktop /usr/share/metainfo/org.pdftarn.PDFTarn.metainfo.xml /usr/share/pdf-tarn/translations/pdftarn_en.qm \
  /usr/share/icons/hicolor/256x256/apps/pdf-tarn.png; do
  grep -qx "$expected" "$work/package.list" || fail "not in the package: $expected"
done
if grep -i 'test\|bench' "$work/package.list"; then fail "the package holds test or benchmark files"; fi
dpkg-deb -f "$package" Depends | grep -q 'libqt6widgets6' || fail "the package's dependencies were not computed"
echo "test-install: $(basename "$package"), $(du -k "$package" | cut -f1) KB"

# A test plug-in, for this check only, shows whether the installed host searches its own folder.
testPlugin="$build/tests/pluginhost/testplugins/libtp_lower_b.so"
[ -f "$testPlugin" ] || fail "the test plug-in $testPlugin has not been built"
mkdir -p "$prefix/lib/vantor"
cp "$testPlugin" "$prefix/lib/vantor/"

mv "$build" "$moved"

export QT_QPA_PLATFORM=offscreen
unset PDFTARN_SCRIPT PDFTARN_SCREENSHOT QT_LOGGING_RULES
home="$work/home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"

if ldd "$prefix/bin/pdf-tarn" | grep -q 'not found'; then
  ldd "$prefix/bin/pdf-tarn" >&2
  fail "the installed program misses libraries"
fi
version="$("$prefix/bin/pdf-tarn" --version)" || fail "pdf-tarn --version failed"
echo "test-install: $version"

"$prefix/bin/pdf-tarn" >"$work/program.log" 2>&1 &
pid=$!
settings="$home/PDF Tarn/PDF Tarn.ini"
for _ in $(seq 1 120); do
  if [ -f "$settings" ] && grep -q '^KnownPlugins=.*\bb\b' "$settings"; then
    echo "test-install: the installed program found its plug-in"
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || { cat "$work/program.log" >&2; fail "the installed program ended early"; }
  sleep 0.5
done
cat "$work/program.log" >&2
fail "the installed program did not list the plug-in in $prefix/lib/vantor"
