# Sourced by run.sh and test.sh. The package lists (RUNTIME_PACKAGES,
# TEST_PACKAGES); ensure_packages, which installs those of its arguments that
# are not installed yet, as root or through sudo; fuzz_clang_version, which
# picks the clang for the fuzz build; jobs_count, for the build's -j.

# Runs a command as root: directly, or through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Run as root to install packages (needed: $*)." >&2
        return 1
    fi
}

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q ' installed$'
}

lists_updated=no
update_package_lists() {
    [ "$lists_updated" = yes ] && return 0
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null
    lists_updated=yes
}

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        is_installed "$pkg" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    update_package_lists
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# What building and running the console needs.
RUNTIME_PACKAGES=(qtbase5-dev libqt5sql5-sqlite qt5-style-plugins fonts-dejavu-core cmake make g++)
# What the tests need on top: a real X server for the window test, Google
# Benchmark for bench_codec (test.sh builds the benchmarks too), mingw-w64
# for the Windows compile check. The fuzz compiler is chosen below.
TEST_PACKAGES=(xvfb xdotool libbenchmark-dev g++-mingw-w64-x86-64)

# libFuzzer comes with clang's runtime package of the same version, so the
# fuzz build needs clang-N together with libclang-rt-N-dev. Prints N: a pair
# already installed, else the distribution's default clang if its runtime is
# offered, else the newest pair the package lists offer; nothing if none.
has_candidate() {
    apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [^(]'
}

offered_fuzz_clang() {
    local n default
    default=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    for n in $default $(apt-cache search --names-only '^libclang-rt-[0-9]+-dev$' 2>/dev/null |
        sed -n 's/^libclang-rt-\([0-9][0-9]*\)-dev .*/\1/p' | sort -rn); do
        if has_candidate "clang-$n" && has_candidate "libclang-rt-$n-dev"; then
            echo "$n"
            return 0
        fi
    done
}

fuzz_clang_version() {
    local pkg n
    for pkg in $(dpkg-query -W -f='${Package}\n' 'libclang-rt-*-dev' 2>/dev/null); do
        n=${pkg#libclang-rt-}
        n=${n%-dev}
        if is_installed "$pkg" && is_installed "clang-$n" && command -v "clang++-$n" >/dev/null 2>&1; then
            echo "$n"
            return 0
        fi
    done
    n=$(offered_fuzz_clang)
    if [ -z "$n" ]; then
        # The lists may be missing or old on a fresh machine.
        update_package_lists >&2 || return 0
        n=$(offered_fuzz_clang)
    fi
    echo "$n"
}

jobs_count() { nproc 2>/dev/null || echo 2; }
