# Shared by the scripts beside this file. Sourcing it moves to the top of the repository.
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build_packages=(g++ cmake ninja-build ccache pkg-config libfst-dev libjsoncpp-dev libopenblas-pthread-dev
                libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev libcli11-dev)

# as_root COMMAND...: runs COMMAND as root, through sudo for any other user.
as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "Installing packages needs root, and sudo is not installed." >&2
        return 1
    fi
}

# install_packages PACKAGE...: installs the Debian packages that are missing. When that fails, it says which
# are missing and how to install them by hand.
install_packages() {
    local package missing=()
    for package in "$@"; do
        [ "$(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null)" = installed ] || missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "Installing ${missing[*]}" >&2
    if ! { as_root apt-get update -qq >&2 &&
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2; }
    then
        echo "Could not install the missing packages. As root, run:" >&2
        echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
        return 1
    fi
}

# build PRESET [TARGET...]: builds into build/PRESET. Progress goes to standard error.
build() {
    local preset=$1
    shift
    install_packages "${build_packages[@]}"
    [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >&2
    cmake --build "build/$preset" -- "$@" >&2
}
