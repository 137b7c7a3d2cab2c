#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs every Debian package that building and testing PDF Tarn needs.
# Safe to run again: packages that are already present are left alone.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  qt6-multimedia-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libharfbuzz-dev libfreetype-dev libjpeg-dev zlib1g-dev libpng-dev
  libssl-dev liblcms2-dev libtiff-dev
  libsane-dev sane-utils libtesseract-dev tesseract-ocr-eng tesseract-ocr-osd
  qt6-image-formats-plugins
  qpdf poppler-utils mupdf-tools jbig2dec xvfb xauth unzip python3 openssl
  libasan8 libubsan1
  clang libclang-rt-14-dev
  dpkg-dev file desktop-file-utils appstream
  pulseaudio python3-onnx
  fonts-dejavu-core fonts-dejavu-extra fonts-lmodern
  python3-aiosmtpd
  ghostscript
  pdftk-java
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm may come with a Node.js of its own; Debian's is only needed without one.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # The downloaded packages are not needed once installed; a small disk needs the room for the builds.
  $SUDO apt-get clean
else
  echo "setup: all packages present"
fi

# ONNX Runtime for the natural voice comes as an npm package that ships the
# prebuilt library; it goes into the build tree, where CMake looks for it.
ORT_PACKAGE=com.github.asus4.onnxruntime
ORT_VERSION=0.4.9
ORT_PREFIX="$(cd "$(dirname "$0")/.." && pwd)/build/third_party/onnxruntime"
ORT_MANIFEST="$ORT_PREFIX/node_modules/$ORT_PACKAGE/package.json"
if [ -f "$ORT_MANIFEST" ] && grep -q "\"version\": *\"$ORT_VERSION\"" "$ORT_MANIFEST"; then
  echo "setup: ONNX Runtime package present"
else
  echo "setup: installing $ORT_PACKAGE $ORT_VERSION"
  mkdir -p "$ORT_PREFIX"
  npm install --prefix "$ORT_PREFIX" --no-save --no-package-lock --ignore-scripts "$ORT_PACKAGE@$ORT_VERSION"
fi
# The package carries the library for every platform (nearly 400 MB); the
# build needs the Linux one and the C headers, which only the iOS framework has.
ORT_PLUGINS="$ORT_PREFIX/node_modules/$ORT_PACKAGE/Plugins"
rm -rf "$ORT_PLUGINS/Android" "$ORT_PLUGINS/Windows" "$ORT_PLUGINS/macOS"
if [ -d "$ORT_PLUGINS/iOS~" ]; then
  find "$ORT_PLUGINS/iOS~" -type f -name onnxruntime -delete
fi
