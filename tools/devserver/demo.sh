#!/usr/bin/env bash
# `make demo`: runs Quorvel on this machine with no accounts and no network. It starts the
# development server on a free port with a temporary data folder, points Quorvel at it
# through the environment, creates the account demo@quorvel.local and opens the window,
# where you sign in with it (or create another account). On a machine without a display it
# runs a short session of the command-line companion instead: sign up a demo user,
# generate "dark techno" at 128 bpm in F#m with all four parts, list the library, sync it
# and fetch it on a second "machine" (another home signed in to the same account). The demo
# keeps its own home folder, so it never touches your real session or documents; the stems
# it makes stay there and their folder is printed at the end.
set -euo pipefail

build_dir=${1:-build}
here=$(cd "$(dirname "$0")/../.." && pwd)
server="$build_dir/tools/devserver/quorvel-devserver"
cli="$build_dir/tools/cli/quorvel-cli"
app="$build_dir/src/app/quorvel"
demo_home="$here/$build_dir/demo-home"

work=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The server takes a few seconds over each prediction, as the hosted models do (less than they
# do), so that the queue of runs and each run's stages can be seen; DEMO_GENERATE_SECONDS and
# DEMO_SEPARATE_SECONDS change that.
"$server" --data "$work/data" --env-file "$work/env" --quiet \
    --generate-seconds "${DEMO_GENERATE_SECONDS:-4}" --separate-seconds "${DEMO_SEPARATE_SECONDS:-6}" \
    > "$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/env" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log"; exit 1; }
    sleep 0.1
done
[ -s "$work/env" ] || { echo "The development server did not start." >&2; exit 1; }
# shellcheck disable=SC1091
. "$work/env"
export SUPABASE_URL SUPABASE_ANON_KEY REPLICATE_API_KEY REPLICATE_API_BASE_URL

# The window still needs the desktop's own credentials once HOME points elsewhere: the X
# server's authority file and the sound server's cookie.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
fi
pulse_cookie="${XDG_CONFIG_HOME:-$HOME/.config}/pulse/cookie"
if [ -z "${PULSE_COOKIE:-}" ] && [ -f "$pulse_cookie" ]; then
    export PULSE_COOKIE="$pulse_cookie"
fi

rm -rf "$demo_home"
mkdir -p "$demo_home/tmp"
export HOME="$demo_home" XDG_CONFIG_HOME="$demo_home/.config" TMPDIR="$demo_home/tmp"
unset XDG_DOCUMENTS_DIR

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    printf 'demo-password\n' | "$cli" sign-up --email demo@quorvel.local --password-stdin > /dev/null
    "$cli" sign-out
    echo "== Quorvel against the development server at $REPLICATE_API_BASE_URL (synthesised audio)"
    echo "   Sign in as demo@quorvel.local with the password demo-password, or create an account."
    echo "   The server stops when you close the window."
    "$app"
    echo "== The stems are in $demo_home/Documents/Quorvel"
    exit 0
fi

echo "== No display (\$DISPLAY and \$WAYLAND_DISPLAY are unset), so no window: the demo runs"
echo "   a scripted session of the command-line companion instead."

echo "== Quorvel demo against the development server at $REPLICATE_API_BASE_URL (synthesised audio)"
run() {
    echo
    echo "\$ quorvel-cli $*"
    "$cli" "$@"
}
printf 'demo-password\n' | run sign-up --email demo@quorvel.local --password-stdin
run generate "dark techno" --bpm 128 --key F#m --stems vocals,drums,bass,other
run list
run sync

# A second "machine": another home signed in to the same account fetches the library.
second_home="$here/$build_dir/demo-home-2"
rm -rf "$second_home"
mkdir -p "$second_home/tmp"
echo
echo "== A second machine (home $second_home), signed in to the same account"
(
    export HOME="$second_home" XDG_CONFIG_HOME="$second_home/.config" TMPDIR="$second_home/tmp"
    printf 'demo-password\n' | run sign-in --email demo@quorvel.local --password-stdin
    run sync --status
    run sync
    run list
)
echo
echo "== The stems are in $demo_home/Documents/Quorvel and $second_home/Documents/Quorvel"
