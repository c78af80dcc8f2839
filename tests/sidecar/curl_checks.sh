#!/usr/bin/env bash
# The local transcription server as a page (or a person) would use it, with curl: download the
# shipped model with progress, transcribe pocketsphinx's test recording at 16 kHz and at 48 kHz as
# float32 chunks, and see a model this build does not ship refused with a JSON error.
# Usage: curl_checks.sh <core-transcription executable> <mode>
set -euo pipefail
server=$1
mode=$2
recording=/usr/share/pocketsphinx/test/data/goforward.raw
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
json() { python3 -c "import json,sys; print(json.load(sys.stdin)$1)"; }

CORE_TRANSCRIPTION_HOST=127.0.0.1 CORE_TRANSCRIPTION_PORT=0 CORE_TRANSCRIPTION_MODELS_DIR="$work/models" \
  "$server" > "$work/out" 2> "$work/err" &
pid=$!
port=
for _ in $(seq 1 600); do
  port=$(sed -n 's/^CORE_TRANSCRIPTION_BOUND_PORT=//p' "$work/out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || fail "no port announced"
base=http://127.0.0.1:$port
c() { curl -sS --max-time 60 "$@"; }

[ "$(c "$base/health")" = "{\"status\":\"ok\",\"mode\":\"$mode\"}" ] || fail "health"

# The shipped model: not there, then copied with progress until done.
[ "$(c "$base/v1/models/tiny/status?validate=true" | json '["downloaded"]')" = False ] || fail "tiny before download"
job=$(c -X POST "$base/v1/models/tiny/download" | json '["jobId"]')
state=
for _ in $(seq 1 600); do
  answer=$(c "$base/v1/models/tiny/download/$job")
  state=$(echo "$answer" | json '["status"]')
  echo "download: $(echo "$answer" | json '["progress"]') $state"
  [ "$state" = completed ] || [ "$state" = failed ] && break
  sleep 0.1
done
[ "$state" = completed ] || fail "download ended $state: $answer"
[ "$(c "$base/v1/models/tiny/status?validate=true" | json '["valid"]')" = True ] || fail "tiny not valid after download"

# One session per rate; the samples go as float32 little-endian chunks.
transcribe() {  # <rate> <float32 file>
  local session
  session=$(c -X POST -H 'Content-Type: application/json' -d "{\"model\":\"tiny\",\"sampleRate\":$1}" \
    "$base/v1/transcriptions/sessions" | json '["sessionId"]')
  split -b 32000 -d "$2" "$work/chunk-$1-"
  for chunk in "$work"/chunk-"$1"-*; do
    c -X POST -H 'Content-Type: application/octet-stream' --data-binary "@$chunk" \
      "$base/v1/transcriptions/sessions/$session/chunks" > /dev/null
  done
  c -X POST "$base/v1/transcriptions/sessions/$session/finalize" | tee "$work/result-$1"
  echo
  c -X DELETE "$base/v1/transcriptions/sessions/$session" > /dev/null
}
sox -t raw -r 16000 -e signed -b 16 -c 1 "$recording" -t raw -e float -b 32 "$work/16k.f32"
sox -t raw -r 16000 -e signed -b 16 -c 1 "$recording" -t raw -r 48000 -e float -b 32 "$work/48k.f32"
[ "$(transcribe 16000 "$work/16k.f32" | head -1 | json '["text"]')" = "go forward ten meters" ] || fail "16 kHz text"
grep -q '"model":"tiny","inferenceDevice":"cpu","durationMs":' "$work/result-16000" || fail "finalize answer"
transcribe 48000 "$work/48k.f32" | head -1 | json '["text"]' | grep -qw forward || fail "48 kHz text"

# A size this build does not ship.
status=$(curl -sS -o "$work/large" -w '%{http_code}' -X POST "$base/v1/models/large/download")
[ "$status" = 404 ] || fail "large download answered $status"
[ "$(json '["error"]["code"]' < "$work/large")" = model_not_available ] || fail "large download code"
cat "$work/large"; echo
[ ! -s "$work/err" ] || fail "the server wrote to standard error: $(cat "$work/err")"
echo "all curl checks passed ($mode)"
