#!/usr/bin/env bash
# One generation the way a shell user would make it with curl and sox, as the peer of
# `quorvel-cli generate` in bench_generate: the same requests to the prediction service
# (model look-up, create, poll, download the sound; upload it to the files endpoint, model
# look-up, create the separation, poll, download the chosen stems at the same time), then
# each stem's silence trimmed off both ends with sox (threshold 1% of full scale) and stored
# in OUT with a small JSON sidecar.
#
#   generate_with_curl.sh PROMPT STEMS OUT
#
# STEMS is a comma list of vocals, drums, bass, other. The service's address and token come
# from REPLICATE_API_BASE_URL and REPLICATE_API_KEY, the pause between polls from
# QUORVEL_POLL_PAUSE_MS (default 1000), as for the companion.
set -euo pipefail

prompt=$1
stems=$2
out=$3
api=${REPLICATE_API_BASE_URL:-https://api.replicate.com/v1}
auth="Authorization: Token $REPLICATE_API_KEY"
pause_ms=${QUORVEL_POLL_PAUSE_MS:-1000}
pause=$((pause_ms / 1000)).$(printf '%03d' $((pause_ms % 1000)))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# The first string value of key $1 in the JSON text $2 (the answers are compact, with no
# escaped quotes in the values read here); bash's own matching, so no process per field.
field() {
    local pattern="\"$1\":\"([^\"]*)\""
    [[ $2 =~ $pattern ]] || { echo "no \"$1\" in: ${2:0:300}" >&2; return 1; }
    printf '%s' "${BASH_REMATCH[1]}"
}

api_get() { curl -sS --fail -H "$auth" "$@"; }
api_post_json() { curl -sS --fail -H "$auth" -H 'Content-Type: application/json' -d "$2" "$1"; }

# Polls prediction $1 until it ends; its last answer lands in $answer.
answer=
poll() {
    while :; do
        answer=$(api_get "$api/predictions/$1")
        case $(field status "$answer") in
            succeeded) return 0 ;;
            failed | canceled) echo "prediction $1 ended: ${answer:0:300}" >&2; return 1 ;;
        esac
        sleep "$pause"
    done
}

json_text() {
    local text=${1//\\/\\\\}
    printf '"%s"' "${text//\"/\\\"}"
}

# The sound: the model is official, so its predictions are made at the model's own route.
api_get "$api/models/google/lyria-2" > /dev/null
seed=$((RANDOM * 32768 + RANDOM))
created=$(api_post_json "$api/models/google/lyria-2/predictions" \
    "{\"input\":{\"prompt\":$(json_text "$prompt"),\"seed\":$seed}}")
poll "$(field id "$created")"
curl -sS --fail -o "$work/mix.wav" "$(field output "$answer")"

# The separation of the uploaded sound, at the model's latest version.
uploaded=$(api_get -F "content=@$work/mix.wav;type=audio/wav;filename=audio.wav" "$api/files")
audio=$(field get "$uploaded")
model=$(api_get "$api/models/ryan5453/demucs")
version=$(field id "${model#*\"latest_version\":}")
created=$(api_post_json "$api/predictions" \
    "{\"version\":\"$version\",\"input\":{\"audio\":\"$audio\",\"model\":\"htdemucs\",\"output_format\":\"wav\",\"split\":true,\"shifts\":1,\"overlap\":0.25,\"clip_mode\":\"rescale\"}}")
poll "$(field id "$created")"

# The chosen stems only, in one curl that fetches them side by side.
IFS=, read -r -a chosen <<< "$stems"
downloads=()
for stem in "${chosen[@]}"; do
    downloads+=(-o "$work/$stem.wav" "$(field "$stem" "$answer")")
done
curl -sS --no-progress-meter --fail --parallel "${downloads[@]}"

# Trimmed (a sox per stem, side by side) and stored with what it was made from.
stamp=$(date +%Y-%m-%d_%H-%M-%S)
trimming=()
for stem in "${chosen[@]}"; do
    sox -V1 "$work/$stem.wav" "$out/${stamp}_$stem.wav" \
        silence 1 0.01 1% reverse silence 1 0.01 1% reverse &
    trimming+=($!)
done
for pid in "${trimming[@]}"; do
    wait "$pid"
done
for stem in "${chosen[@]}"; do
    printf '{"prompt":%s,"stemType":"%s","seed":%d}\n' "$(json_text "$prompt")" "$stem" \
        "$seed" > "$out/${stamp}_$stem.json"
    echo "$out/${stamp}_$stem.wav"
done
