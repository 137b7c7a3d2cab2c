#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Sets up, builds and starts PDF Tarn; an optional argument names a file to open.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
exec build/bin/pdf-tarn "$@"
