#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the
# release build's unit, integration and end-to-end tests; under
# AddressSanitizer and UBSan the unit tests again and the shell's and the
# credential store's tests (GTK, WebKit, keyring), with the system libraries'
# own leaks suppressed (tests/sanitizers/lsan.supp); the URL parser's fuzz
# target for about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh test

echo "== release build and tests"
cmake --preset release
cmake --build --preset release -j"$jobs"
ctest --preset release

echo "== unit, shell and credential-store tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan

echo "== fuzzing the URL parser"
cmake --preset fuzz
cmake --build --preset fuzz -j"$jobs"
ctest --test-dir build/fuzz --output-on-failure
