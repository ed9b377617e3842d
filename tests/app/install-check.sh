#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks what the desktop needs: the
# programs, the analysis module (and that the programs link neither what it holds nor the
# HTTP library they load when they first need it), the resources, the desktop entry, the
# icon and the metainfo, the last ones valid.
set -euo pipefail
build=$1
root=$2
rm -rf "$root"
cmake --install "$build" --prefix "$root" > /dev/null

status=0
for file in bin/quorvel bin/quorvel-cli lib/quorvel/modules/quorvel-analysis.so \
            share/quorvel/QuorvelLogo.svg share/quorvel/QuorvelLogo.png \
            share/applications/org.quorvel.Quorvel.desktop \
            share/metainfo/org.quorvel.Quorvel.metainfo.xml \
            share/icons/hicolor/scalable/apps/org.quorvel.Quorvel.svg; do
    if [ ! -e "$root/$file" ]; then
        echo "missing: $file"
        status=1
    fi
done
for program in bin/quorvel bin/quorvel-cli; do
    [ -x "$root/$program" ] || { echo "not executable: $program"; status=1; }
done
# The beat tracker and the stretcher (aubio, Rubber Band, FFTW, and FFmpeg's codecs through
# aubio) are loaded from the analysis module when a run needs them: no program maps them at
# start.
# (ldd's output is taken whole first: grep -q stops reading at its first match, and the
# writer's broken pipe would fail the pipeline under pipefail.)
for program in bin/quorvel bin/quorvel-cli bin/quorvel-devserver; do
    linked=$(ldd "$root/$program" | grep -iE 'libaubio|librubberband|libfftw|libavcodec' || true)
    if [ -n "$linked" ]; then
        echo "$program links the analysis libraries: $(tr '\n' ' ' <<< "$linked")"
        status=1
    fi
done
# libcurl (and the TLS, Kerberos and LDAP libraries under it) is loaded with the first request.
for program in bin/quorvel bin/quorvel-cli; do
    linked=$(ldd "$root/$program" | grep -iE 'libcurl|libssl|libgnutls' || true)
    if [ -n "$linked" ]; then
        echo "$program links the HTTP libraries: $(tr '\n' ' ' <<< "$linked")"
        status=1
    fi
done
module=$(ldd "$root/lib/quorvel/modules/quorvel-analysis.so")
grep -q libaubio <<< "$module" || {
    echo "the analysis module does not link aubio"
    status=1
}
# The desktop files stay out of the program's own resources folder.
if ls "$root/share/quorvel" | grep -qE '\.desktop$|\.metainfo\.xml$'; then
    echo "desktop files among the resources"
    status=1
fi
desktop-file-validate "$root/share/applications/org.quorvel.Quorvel.desktop" || status=1
appstreamcli validate --no-net "$root/share/metainfo/org.quorvel.Quorvel.metainfo.xml" || status=1
exit $status
