# Installs the Debian packages named, when some are missing: as root with apt-get,
# otherwise through sudo; without either it names them and stops.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            as_root=(sudo)
        else
            echo "Missing Debian packages: ${missing[*]}" >&2
            echo "Install them as root: apt-get install ${missing[*]}" >&2
            exit 1
        fi
    fi
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the program and its tests need (bash-completion: pellumax-cli's
# completion is tested on its functions too; postgresql: the tests' own server for
# the results database).
BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev zlib1g-dev libgtest-dev libbenchmark-dev libarchive-dev
    libpq-dev libsimdjson-dev postgresql bash-completion)

# What scripts/test needs to build and run the fuzz targets (libFuzzer, whose
# runtime clang only recommends; a second JSON parser, strict, as an oracle).
FUZZ_PACKAGES=(clang libclang-rt-14-dev libsimdjson-dev)

# What scripts/check-package needs to build and check the Debian package
# (bash-completion: to load the installed completion as users do; postgresql: the
# check's own server, which the packaged program stores records in).
PACKAGING_PACKAGES=(dpkg-dev desktop-file-utils appstream lintian file binutils bash-completion
    postgresql)

# What scripts/orca-check needs to run the window under the screen reader on a
# virtual display, with its own D-Bus session and accessibility bus.
ORCA_CHECK_PACKAGES=(xvfb xauth xdotool imagemagick dbus-daemon at-spi2-core orca)
