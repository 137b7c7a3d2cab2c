#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Sets up, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
cd build
export QT_QPA_PLATFORM=offscreen
# A test that fails is run once more before it fails the run: two tests
# (engine.test_security's "rc4-128 wrong then user" row, and a leak check that
# LeakSanitizer cannot stop the world for) have failed once each on a loaded
# machine and not again in many runs alone; a test that fails twice fails.
ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2 -E '^tovish\.test_sane_test_device$' "$@"
# SANE's test device stops its reader thread with an asynchronous cancel that can
# hang inside glibc on a loaded machine: run its test alone, with a short
# time-out and up to three tries.
ctest --output-on-failure -R '^tovish\.test_sane_test_device$' --timeout 180 --repeat until-pass:3
