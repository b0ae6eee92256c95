# Configures and builds the checkout's two build folders with the options that every
# script uses. Sourcing it also brings the package functions of packages.sh.
# shellcheck source=scripts/lib/packages.sh
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

# The checkout, whatever folder the script runs in.
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Configures FOLDER with the cmake options before "--" and builds the targets after
# it, all of them when none is named, on every core.
configure_and_build() {
    local folder=$1 options=()
    shift
    while [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    cmake -S "$checkout" -B "$folder" -G Ninja "${options[@]}"
    cmake --build "$folder" "${targets[@]}" --parallel "$(nproc)"
}

# build_release [TARGET...]: build/release, the optimised build of the programs, the
# tests and the benchmarks.
build_release() {
    configure_and_build "$checkout/build/release" -DCMAKE_BUILD_TYPE=Release -- "$@"
}

# build_sanitize [TARGET...]: build/sanitize, the tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, without the benchmarks.
build_sanitize() {
    configure_and_build "$checkout/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPELLUMAX_SANITIZE=ON -DPELLUMAX_BUILD_BENCHMARKS=OFF -- "$@"
}
