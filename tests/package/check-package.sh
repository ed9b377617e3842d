#!/usr/bin/env bash
# Builds the Debian package with cpack into WORK and checks it with Debian's tools: its
# control fields (Depends from dpkg-shlibdeps), its files (everything a user needs, nothing
# a test needs, no developer configuration), lintian, the desktop entry and metainfo
# validators and man's warnings on the manual pages.
set -uo pipefail
build=$1
version=$2
work=$3
deb=$work/quorvel_${version}_amd64.deb
rm -rf "$work"
mkdir -p "$work"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
[ -f "$deb" ] || { ls "$work"; echo "FAIL: no $deb"; exit 1; }

status=0
fail() { echo "FAIL: $*"; status=1; }

# Control fields.
info=$(dpkg-deb --info "$deb")
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quorvel ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is $(field Architecture)"
[ "$(field Section)" = sound ] || fail "Section is $(field Section)"
for name in Maintainer Homepage Installed-Size; do
    [ -n "$(field $name)" ] || fail "no $name"
done
# Libraries the programs and the analysis module link, as dpkg-shlibdeps names them, and
# libcurl, which the programs load when they first send a request.
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 \
               libqt6multimedia6 libcurl4 libsndfile1 libaubio5 librubberband2; do
    field Depends | tr ',' '\n' | grep -q "^ *$library\b" || fail "Depends lacks $library"
done
[ "$(field Description | wc -l)" -ge 4 ] || fail "the description is not several lines long"

# Files: the three programs and nothing else in bin, the analysis module in the package's own
# library folder, everything else in its place.
contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's#^\./#/#')
share=/usr/share
for path in /usr/bin/quorvel /usr/bin/quorvel-cli /usr/bin/quorvel-devserver \
            /usr/lib/quorvel/modules/quorvel-analysis.so \
            $share/applications/org.quorvel.Quorvel.desktop \
            $share/metainfo/org.quorvel.Quorvel.metainfo.xml \
            $share/icons/hicolor/scalable/apps/org.quorvel.Quorvel.svg \
            $share/icons/hicolor/256x256/apps/org.quorvel.Quorvel.png \
            $share/quorvel/QuorvelLogo.svg $share/quorvel/QuorvelLogo.png \
            $share/man/man1/quorvel.1.gz $share/man/man1/quorvel-cli.1.gz \
            $share/man/man1/quorvel-devserver.1.gz \
            $share/bash-completion/completions/quorvel-cli \
            $share/doc/quorvel/copyright $share/doc/quorvel/changelog.gz; do
    grep -qx "$path" <<< "$contents" || fail "the package lacks $path"
done
programs=$(grep '^/usr/bin/.' <<< "$contents" | sort | tr '\n' ' ')
[ "$programs" = "/usr/bin/quorvel /usr/bin/quorvel-cli /usr/bin/quorvel-devserver " ] ||
    fail "programs other than the three: $programs"
outside=$(grep -v '^/$\|^/usr/$\|^/usr/\(bin\|share\)/\|^/usr/lib/$\|^/usr/lib/quorvel/' <<< "$contents")
[ -z "$outside" ] || fail "files outside /usr/bin, /usr/lib/quorvel and /usr/share: $outside"
leaked=$(grep -iE 'Config\.plist|test|bench|fuzz|preview|fake' <<< "$contents")
[ -z "$leaked" ] || fail "files a user does not need: $leaked"

# Debian's policy checker: no error and no warning (one that had to stay would be overridden
# in the package, with its reason). The informational tags are shown.
lintian --fail-on error,warning --display-info --show-overrides "$deb" > "$work/lintian.log" 2>&1 ||
    fail "lintian"
cat "$work/lintian.log"

# The installed files.
root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root$share/applications/org.quorvel.Quorvel.desktop" || fail "desktop entry"
metainfo=$root$share/metainfo/org.quorvel.Quorvel.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "metainfo"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" ||
    fail "the metainfo names no release $version"
grep -q '<launchable type="desktop-id">org.quorvel.Quorvel.desktop</launchable>' "$metainfo" ||
    fail "the metainfo launches no org.quorvel.Quorvel.desktop"
# Each screenshot the metainfo names is in the package's share folder under its file name.
shots=$(sed -n 's#.*<image>.*/\([^/<]*\)</image>.*#\1#p' "$metainfo")
[ -n "$shots" ] || fail "the metainfo names no screenshot"
for shot in $shots; do
    [ -s "$root$share/quorvel/screenshots/$shot" ] || fail "screenshot $shot is not packaged"
done
grep -qx "Icon=org.quorvel.Quorvel" "$root$share/applications/org.quorvel.Quorvel.desktop" ||
    fail "the desktop entry names another icon"

for page in "$root$share"/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings $(basename "$page"): $warnings"
    zcat "$page" | head -1 | grep -q "\"Quorvel $version\"" || fail "$(basename "$page") is not for $version"
done

echo "Installed-Size: $(field Installed-Size) KiB; $(stat -c %s "$deb") bytes packed"
[ $status = 0 ] && echo "The package passes its checks."
exit $status
