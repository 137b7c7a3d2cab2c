#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs them; any report fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# What this pass covers, in one place: test areas (tests/<area>/, run as
# <area>.test_*) and the programs their tests start.
SANITIZER_AREAS=(engine widgets controller dialogs sidebar windows transform startup speech pluginhost
                 pellam pellampdf quenby tovish strova marrel)
SANITIZER_PROGRAMS=(pdf-tarn pdf-tarn-view)

targets=()
for area in "${SANITIZER_AREAS[@]}"; do targets+=("tests_$area"); done
targets+=("${SANITIZER_PROGRAMS[@]}")
scope="^($(IFS='|'; echo "${SANITIZER_AREAS[*]}"))\\."

./scripts/setup.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)" --target "${targets[@]}"

cd build-asan
export QT_QPA_PLATFORM=offscreen
# Leaks fail a test. MuPDF keeps pointers at 4-byte offsets inside display
# lists, which the leak checker follows only with use_unaligned.
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="use_unaligned=1:suppressions=$PWD/../scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# As in the test command, a failing test is run once more (see scripts/test.sh).
ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2 -R "$scope" "$@"
