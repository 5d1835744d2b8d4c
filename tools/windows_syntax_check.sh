#!/usr/bin/env bash
# Compiles every source of src/ for Windows with mingw-w64, syntax only: a
# quick check of what would not build there. It uses the include folders and
# definitions the build gives the window's objects (the distribution's Qt 5
# headers, the generated ui headers), so the plain build must have run first.
# Usage: tools/windows_syntax_check.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
compiler=x86_64-w64-mingw32-g++

if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "$compiler is missing (Debian package g++-mingw-w64-x86-64)." >&2
    exit 1
fi
for list in compile-includes.txt compile-definitions.txt; do
    if [ ! -f "$build/src/$list" ]; then
        echo "$build/src/$list is missing: run the plain build first." >&2
        exit 1
    fi
done

# The toolkit's folders as system ones, so its headers' warnings about
# Windows (dllimport) stay out of the way of this program's own.
here=$(pwd -P)
flags=(-fsyntax-only -std=c++17)
while IFS= read -r folder; do
    case "$folder" in
    "") ;;
    "$here"/*) flags+=(-I "$folder") ;;
    *) flags+=(-isystem "$folder") ;;
    esac
done <"$build/src/compile-includes.txt"
while IFS= read -r definition; do
    [ -n "$definition" ] && flags+=("-D$definition")
done <"$build/src/compile-definitions.txt"

failed=()
for source in src/*.cpp; do
    if ! "$compiler" "${flags[@]}" "$source"; then
        failed+=("$source")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Does not compile for Windows: ${failed[*]}" >&2
    exit 1
fi
echo "Every source of src/ compiles for Windows (mingw-w64, syntax only)."
