#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, a
# compile of every source for Windows (mingw-w64, syntax only), the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded fuzz
# run of the byte logic. Warnings are errors in every build.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages "${RUNTIME_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(jobs_count)
export QT_QPA_PLATFORM=offscreen

step() { echo; echo "=== $*"; }
# ctest run inside the build folder (ctest --test-dir needs CMake 3.20).
run_tests() { (cd "$1" && ctest --output-on-failure "${@:2}"); }

step "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVECROFT_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
step "Windows compile check (mingw-w64, syntax only)"
bash tools/windows_syntax_check.sh build
step "tests"
run_tests build -j "$jobs"

step "sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHALVECROFT_SANITIZE=ON -DHALVECROFT_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
step "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
run_tests build-asan -j "$jobs"

fuzz_note=""
step "fuzz build"
clang_version=$(fuzz_clang_version)
if [ -n "$clang_version" ]; then
    ensure_packages "clang-$clang_version" "libclang-rt-$clang_version-dev"
    echo "clang++-$clang_version with libclang-rt-$clang_version-dev"
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVECROFT_FUZZ=ON -DHALVECROFT_WERROR=ON \
        -DCMAKE_CXX_COMPILER="clang++-$clang_version" >/dev/null
    cmake --build build-fuzz -j "$jobs"
    step "bounded fuzz run"
    run_tests build-fuzz
else
    fuzz_note=" The fuzz step was SKIPPED: the package lists offer no clang-N together with libclang-rt-N-dev."
    echo "SKIPPED: no clang-N with its libclang-rt-N-dev (libFuzzer) installed or in the package lists." >&2
fi

echo
echo "All tests passed.$fuzz_note"
