#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs them there.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tests this pass runs (a ctest name regex, areas are the name's prefix).
SANITIZER_TESTS='^(engine|widgets|controller)\.'
# Tests left out even inside that scope: SANITIZER_SKIP='^(a|b)$'.
SANITIZER_SKIP='^$'

./scripts/setup.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"

cd build-asan
export QT_QPA_PLATFORM=offscreen
# Leaks fail the run. MuPDF keeps pointers at 4-byte offsets inside display
# lists, which the leak checker only follows with use_unaligned.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0
export LSAN_OPTIONS="use_unaligned=1:suppressions=$PWD/../scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure -j"$(nproc)" -R "$SANITIZER_TESTS" -E "$SANITIZER_SKIP" "$@"
