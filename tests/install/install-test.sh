#!/usr/bin/env bash
# Installs the build into a scratch prefix, runs the installed programs from there and validates
# the data files an installed system reads (desktop entry, AppStream metainfo, MIME package, icons,
# manual pages).   install-test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share

"$prefix/bin/zmp3" --version | grep -qx 'zmp3 [0-9.]*' || fail "installed zmp3 --version"
# The verbs that read settings or tags live in a module the installed program must find.
"$prefix/bin/zmp3" help edit | grep -q '^usage: zmp3 edit' || fail "installed zmp3 finds no verb module"
[ -f "$share/man/man1/zmp3.1" ] || fail "no zmp3(1)"
grep -q '^\.SS splice' "$share/man/man1/zmp3.1" || fail "zmp3(1) lacks the verbs"
grep -q 'exit codes' "$share/man/man1/zmp3.1" || fail "zmp3(1) lacks the exit codes"

if [ ! -e "$prefix/bin/zorvel-mp3" ]; then
    exit 0  # a build without the editor installs the command line alone
fi
QT_QPA_PLATFORM=offscreen "$prefix/bin/zorvel-mp3" --version | grep -qx 'zorvel-mp3 [0-9.]*' ||
    fail "installed zorvel-mp3 --version"
[ -f "$share/man/man1/zorvel-mp3.1" ] || fail "no zorvel-mp3(1)"

entry=$share/applications/zorvel-mp3.desktop
desktop-file-validate "$entry" || fail "desktop entry"
# The entry starts the installed program only where it is, with the icon installed beside it.
icon=$(sed -n 's/^Icon=//p' "$entry")
tryexec=$(sed -n 's/^TryExec=//p' "$entry")
[ "$tryexec" = zorvel-mp3 ] || fail "TryExec=$tryexec"
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
for size in 16 22 24 32 48 64 128 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not $size x $size"
done

metainfo=$share/metainfo/org.quellix.ZorvelMP3.metainfo.xml
appstreamcli validate --no-net "$metainfo" >/dev/null || { appstreamcli validate --no-net "$metainfo"; fail "metainfo"; }
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" || fail "launchable"

package=$share/mime/packages/zorvel-mp3.xml
if grep -q 'mime-type type="audio/mpeg"' "$package"; then
    fail "the MIME package declares audio/mpeg again"
fi
# The shared-mime-info compiler refuses a malformed package; its output shows the globs taken.
XDG_DATA_DIRS="$share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" update-mime-database "$share/mime" 2>&1 | { ! grep -q .; } || fail "update-mime-database complained"
grep -qx '50:audio/x-zorvel-l3:\*\.l3' "$share/mime/globs2" || fail "no .l3 glob"
grep -qx '50:audio/x-zorvel-rif:\*\.rif' "$share/mime/globs2" || fail "no .rif glob"
for type in $(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' '); do
    [ "$type" = audio/mpeg ] || grep -q "type=\"$type\"" "$package" || fail "$type is in no package"
done
