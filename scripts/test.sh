#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the release build: unit, integration and end-to-end tests;
#   2. the unit tests again under AddressSanitizer and UBSan;
#   3. the URL parser's fuzz target for about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh

echo "== release build and tests"
cmake --preset release
cmake --build --preset release -j"$jobs"
ctest --preset release

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan

echo "== fuzzing the URL parser"
cmake --preset fuzz
cmake --build --preset fuzz -j"$jobs"
ctest --test-dir build/fuzz --output-on-failure
