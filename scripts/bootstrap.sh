#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and package it;
# with "test", also what only the tests need (Ardour, for the test with a real
# DAW). Idempotent: prints nothing and installs nothing when all packages are
# present.
#
# usage: bootstrap.sh [test]
set -euo pipefail

packages=(
    # toolchain
    g++ clang libclang-rt-14-dev cmake ninja-build pkgconf ccache git
    # JUCE 7 from Debian, and what its modules link on Linux
    juce-modules-source libfreetype-dev libpng-dev libjpeg-dev libasound2-dev
    libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxcursor-dev
    libjack-jackd2-dev
    libflac-dev libvorbis-dev libogg-dev
    # rate conversion in the bundled NDI runtime
    libzita-resampler-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core iproute2 procps
    # typeface embedded in the plug-in
    fonts-lato
    # headless screenshots and plug-in inspection
    xvfb xauth x11-utils imagemagick lilv-utils
    # the Debian package (cpack: dpkg-shlibdeps finds its dependencies)
    dpkg-dev file
)

# Wanted by the tests only, and not worth failing them for: a test that needs
# one of these says it is skipped when it is missing.
optional=()

if [ "${1:-}" = test ]; then
    # a real DAW, run headless by the tests; a JACK server the sound-card
    # sender captures from
    optional+=(ardour jackd2)
fi

missing() {
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            echo "$p"
        fi
    done
}

mapfile -t required < <(missing "${packages[@]}")
mapfile -t wanted < <(missing "${optional[@]}")

[ ${#required[@]} -eq 0 ] && [ ${#wanted[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
else
    sudo=
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq

# The packages' files are removed once installed, as apt does by default and
# apt-get does not: they took 1.5 GB of the disk the builds need.
install_packages() {
    $sudo apt-get install -y -qq --no-install-recommends -o APT::Keep-Downloaded-Packages=false "$@" >/dev/null
}

if [ ${#required[@]} -gt 0 ]; then
    echo "bootstrap: installing ${#required[@]} package(s): ${required[*]}"
    install_packages "${required[@]}"
fi

if [ ${#wanted[@]} -gt 0 ]; then
    echo "bootstrap: installing ${#wanted[@]} package(s) for the tests: ${wanted[*]}"
    install_packages "${wanted[@]}" \
        || echo "bootstrap: could not install ${wanted[*]}; the tests that need them will say they are skipped"
fi
