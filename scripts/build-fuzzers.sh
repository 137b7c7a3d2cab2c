#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the libFuzzer harnesses with clang into build-fuzz/ (build/fuzz-style output in build-fuzz/fuzz/).
# CI only compiles them, so that a harness that no longer builds fails at once; running them is by hand, with
# the sanitizer pass's list of third-party leaks:
#   tests/fuzz/make-corpus.sh seeds && mkdir -p corpus/reader
#   LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt build-fuzz/fuzz/fuzz_reader corpus/reader seeds/reader
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARN_BUILD_FUZZERS=ON >/dev/null
targets=$(sed -n 's/^tarn_add_fuzzer(\([a-z_0-9]*\) .*/\1/p' tests/fuzz/CMakeLists.txt)
# shellcheck disable=SC2086
cmake --build build-fuzz -j"$(nproc)" --target $targets
