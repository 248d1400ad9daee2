#!/usr/bin/env bash
# Builds the Debian package of the build with cpack into a scratch folder and checks what it holds
# and that dpkg-shlibdeps found its libraries.   deb-test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack"; }
deb=$(find "$out" -maxdepth 1 -name 'zorvel-mp3_*.deb' | head -n 1)
[ -n "$deb" ] || fail "no package written"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libmpg123 libpulse libqt6core6 libqt6widgets6 libc6 qt6-qpa-plugins; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zmp3 ./usr/bin/zorvel-mp3 ./usr/share/applications/zorvel-mp3.desktop \
    ./usr/share/man/man1/zmp3.1 ./usr/share/metainfo/org.quellix.ZorvelMP3.metainfo.xml; do
    grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done
# The packaged programs run from where the package puts them.
dpkg-deb -x "$deb" "$out/unpacked"
"$out/unpacked/usr/bin/zmp3" --version | grep -qx 'zmp3 [0-9.]*' || fail "packaged zmp3 --version"
"$out/unpacked/usr/bin/zmp3" help edit | grep -q '^usage: zmp3 edit' || fail "packaged zmp3 finds no verb module"
QT_QPA_PLATFORM=offscreen "$out/unpacked/usr/bin/zorvel-mp3" --version | grep -qx 'zorvel-mp3 [0-9.]*' ||
    fail "packaged zorvel-mp3 --version"
