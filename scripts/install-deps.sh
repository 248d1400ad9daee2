#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the fixtures script and the benchmarks need.
# Idempotent and non-interactive; runs apt-get as root (through sudo when started as a user).
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build pkg-config git
    qt6-base-dev libfontconfig-dev libmpg123-dev libpulse-dev libebur128-dev libtag1-dev libpng-dev
    # tests
    libgtest-dev libgmock-dev clang-format
    pulseaudio pulseaudio-utils fonts-dejavu-core poppler-utils
    # fixtures and test oracles
    sox lame twolame ffmpeg mpg123 mp3val
    # benchmarks and the tools they compare against
    libbenchmark-dev hyperfine mp3gain mp3splt mp3wrap mpgtx time
    # manual pages, data-file checks, the Debian package, the icon's sizes
    help2man desktop-file-utils appstream shared-mime-info dpkg-dev file librsvg2-bin
    # fuzzing
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
