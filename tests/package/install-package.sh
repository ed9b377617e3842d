#!/usr/bin/env bash
# Installs the package for real and runs its programs from the installed paths.
#
# Always: dpkg installs it into a throwaway root (its own database; the libraries come from
# this machine), the programs run from there, and dpkg removes it again, leaving nothing.
# On CI (CI=true, as root, with the package not installed already): apt-get installs it into
# the system with its dependencies, the programs run from /usr/bin, apt-get removes it.
set -uo pipefail
deb=$1
version=$2
work=$3
[ -f "$deb" ] || { echo "FAIL: no $deb"; exit 1; }
rm -rf "$work"
mkdir -p "$work/home"
status=0
fail() { echo "FAIL: $*"; status=1; }

# Runs the three programs of the folder BIN the way a user would, in a home of its own.
run_programs() {
    local bin=$1
    local environment=(env -i HOME="$work/home" PATH=/usr/bin:/bin LC_ALL=C.UTF-8
                       QT_QPA_PLATFORM=offscreen)
    local out
    out=$("${environment[@]}" "$bin/quorvel-cli" --version) || fail "$bin/quorvel-cli --version"
    [ "$out" = "quorvel-cli $version" ] || fail "$bin/quorvel-cli --version says: $out"
    out=$("${environment[@]}" "$bin/quorvel-cli" generate --dry-run "x") ||
        fail "$bin/quorvel-cli generate --dry-run x"
    [[ $out == x,*bpm ]] || fail "$bin/quorvel-cli generate --dry-run x says: $out"
    out=$("${environment[@]}" "$bin/quorvel" --version) || fail "$bin/quorvel --version"
    [ "$out" = "quorvel $version" ] || fail "$bin/quorvel --version says: $out"
    out=$("${environment[@]}" "$bin/quorvel-devserver" --help) || fail "$bin/quorvel-devserver --help"
    echo "$bin: quorvel-cli and quorvel answer $version; the dry run composes \"$(
        "${environment[@]}" "$bin/quorvel-cli" generate --dry-run "x")\""
}

# A throwaway root with a dpkg database of its own.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$root" --log=/dev/null --force-not-root --force-depends
           --force-script-chrootless)
"${dpkg_root[@]}" --install "$deb" > "$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg --root --install"; }
[ "$(dpkg --root="$root" --status quorvel 2>/dev/null | sed -n 's/^Status: //p')" = \
  "install ok installed" ] || fail "dpkg does not record quorvel as installed"
run_programs "$root/usr/bin"
"${dpkg_root[@]}" --purge quorvel >> "$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg --root --purge"; }
left=$(cd "$root" && find . -path ./var -prune -o -type f -print)
[ -z "$left" ] || fail "files left after the purge: $left"

# The system itself, where that is safe: on CI, as root, without a quorvel already there.
if [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
    if dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q 'ok installed'; then
        echo "quorvel is installed on this machine already; the system install is skipped"
    else
        export DEBIAN_FRONTEND=noninteractive
        if apt-get install -y --no-install-recommends "$deb" > "$work/apt.log" 2>&1; then
            run_programs /usr/bin
            apt-get remove -y quorvel >> "$work/apt.log" 2>&1 || fail "apt-get remove"
            for program in quorvel quorvel-cli quorvel-devserver; do
                [ ! -e /usr/bin/$program ] || fail "/usr/bin/$program is left after the removal"
            done
        else
            cat "$work/apt.log"
            fail "apt-get install $deb"
        fi
    fi
else
    echo "Not CI as root: the package was installed into a throwaway root only."
fi

[ $status = 0 ] && echo "The package installs, runs and goes away cleanly."
exit $status
