# Installs the Debian packages given as arguments that are not installed yet.
# Sourced by run.sh and test.sh.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || { echo "Missing packages ${missing[*]}; run as root to install them." >&2; return 1; }
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq </dev/null
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# What building and running the console needs.
RUNTIME_PACKAGES=(qtbase5-dev libqt5sql5-sqlite qt5-style-plugins fonts-dejavu-core cmake make g++)
# What the tests need on top: a real X server for the window test, clang for
# the fuzz target, Google Benchmark so the benchmarks keep building.
TEST_PACKAGES=(xvfb xdotool clang libclang-rt-14-dev libbenchmark-dev)

jobs_count() { nproc 2>/dev/null || echo 2; }
