#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Sets up, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
cd build
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j"$(nproc)" -E '^tovish\.test_sane_test_device$' "$@"
# SANE's test device stops its reader thread with an asynchronous cancel that can
# hang inside glibc on a loaded machine: run its test alone, with a short
# time-out and up to three tries.
ctest --output-on-failure -R '^tovish\.test_sane_test_device$' --timeout 180 --repeat until-pass:3
