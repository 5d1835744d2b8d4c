#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# bounded fuzz run of the byte logic.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages "${RUNTIME_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(jobs_count)
export QT_QPA_PLATFORM=offscreen

step() { echo; echo "=== $*"; }

step "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
step "tests"
ctest --test-dir build --output-on-failure -j "$jobs"

step "sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHALVECROFT_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
step "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ -f fuzz/CMakeLists.txt ]; then
    step "fuzz build"
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVECROFT_FUZZ=ON \
        -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build build-fuzz -j "$jobs"
    step "bounded fuzz run"
    ctest --test-dir build-fuzz --output-on-failure
fi

echo
echo "All tests passed."
