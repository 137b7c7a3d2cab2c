#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Screenshot of pdf-tarn showing a document on a virtual display: scripts/screenshot.sh DOCUMENT OUT.png [RIBBON_TAB]
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DOCUMENT OUT.png [RIBBON_TAB]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
document="$(realpath -e "$1")"
out="$(realpath -m "$2")"
# Default settings for every screenshot; the user's own stay untouched.
settings="$(mktemp -d)"
trap 'rm -rf "$settings"' EXIT
# The script may only run on documents inside its sandbox: the document's folder.
XDG_CONFIG_HOME="$settings" \
PDFTARN_SCRIPT_SANDBOX="$(dirname "$document")" \
PDFTARN_SCREENSHOT="$out" \
PDFTARN_SCREENSHOT_TAB="${3:-0}" \
  xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/bin/pdf-tarn" "$document"
