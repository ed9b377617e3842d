#!/usr/bin/env bash
# The peer of `quorvel-cli sync` in bench_sync: the same downloads made with curl, two at a
# time. It lists the user's folder of the bucket (100 names a page, as the companion does),
# then fetches every object with one curl process at --parallel-max 2 into OUT.
#
#   sync_with_curl.sh OUT
#
# SUPABASE_URL, SUPABASE_ANON_KEY, SUPABASE_STORAGE_BUCKET, BENCH_USER_ID and BENCH_TOKEN
# (the access token; it is only handed to curl in a config file, never on a command line).
set -euo pipefail

out=$1
base="$SUPABASE_URL/storage/v1"
bucket=${SUPABASE_STORAGE_BUCKET:-quorvel-library}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    printf 'header = "apikey: %s"\n' "$SUPABASE_ANON_KEY"
    printf 'header = "Authorization: Bearer %s"\n' "$BENCH_TOKEN"
} > "$work/auth"
chmod 600 "$work/auth"

offset=0
: > "$work/names"
while :; do
    page=$(curl -sS --fail -K "$work/auth" -H 'Content-Type: application/json' \
        -d "{\"prefix\":\"$BENCH_USER_ID/\",\"limit\":100,\"offset\":$offset,\"sortBy\":{\"column\":\"name\",\"order\":\"asc\"}}" \
        "$base/object/list/$bucket")
    count=$({ grep -o '"name":"[^"]*"' <<<"$page" || true; } | sed 's/"name":"\(.*\)"/\1/' |
        tee -a "$work/names" | wc -l)
    [ "$count" -lt 100 ] && break
    offset=$((offset + 100))
done

cp "$work/auth" "$work/downloads"
while IFS= read -r name; do
    printf 'url = "%s/object/authenticated/%s/%s/%s"\noutput = "%s/%s"\n' \
        "$base" "$bucket" "$BENCH_USER_ID" "$name" "$out" "$name" >> "$work/downloads"
done < "$work/names"
curl -sS --no-progress-meter --fail --parallel --parallel-max 2 -K "$work/downloads"
