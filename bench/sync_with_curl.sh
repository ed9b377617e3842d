#!/usr/bin/env bash
# The peer of `quorvel-cli sync` in bench_sync: the same downloads made with curl, two at a
# time. It lists the user's folder of the bucket (100 names a page, as the companion does),
# then fetches every object with one curl process at --parallel-max 2 into OUT.
#
#   sync_with_curl.sh OUT
#
# SUPABASE_URL, SUPABASE_ANON_KEY, SUPABASE_STORAGE_BUCKET, BENCH_USER_ID and BENCH_TOKEN
# (the access token; it reaches curl on its standard input, never on a command line or in a
# file).
set -euo pipefail

out=$1
base="$SUPABASE_URL/storage/v1"
bucket=${SUPABASE_STORAGE_BUCKET:-quorvel-library}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
auth() {
    printf 'header = "apikey: %s"\n' "$SUPABASE_ANON_KEY"
    printf 'header = "Authorization: Bearer %s"\n' "$BENCH_TOKEN"
}

offset=0
: > "$work/names"
while :; do
    page=$(auth | curl -sS --fail -K - -H 'Content-Type: application/json' \
        -d "{\"prefix\":\"$BENCH_USER_ID/\",\"limit\":100,\"offset\":$offset,\"sortBy\":{\"column\":\"name\",\"order\":\"asc\"}}" \
        "$base/object/list/$bucket")
    count=$({ grep -o '"name":"[^"]*"' <<<"$page" || true; } | sed 's/"name":"\(.*\)"/\1/' |
        tee -a "$work/names" | wc -l)
    [ "$count" -lt 100 ] && break
    offset=$((offset + 100))
done

: > "$work/downloads"
while IFS= read -r name; do
    printf 'url = "%s/object/authenticated/%s/%s/%s"\noutput = "%s/%s"\n' \
        "$base" "$bucket" "$BENCH_USER_ID" "$name" "$out" "$name" >> "$work/downloads"
done < "$work/names"
{ auth; cat "$work/downloads"; } | curl -sS --no-progress-meter --fail --parallel --parallel-max 2 -K -
