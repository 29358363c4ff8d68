#!/usr/bin/env bash
# Demo of zem-speech: recordings of real human speech (Debian's
# pocketsphinx-testdata: spoken card names and read English, each with its
# transcript) are played into a private PulseAudio server's null sink, whose
# monitor is the microphone, and transcribed live by one session each. Shows
# the lines the program writes (its "level" lines counted, not listed), and
# what was said beside what came back. Leaves nothing running and nothing on
# disk.
set -euo pipefail
build=$(realpath "${1:-build}")
speech=$build/bin/zem-speech
data=/usr/share/pocketsphinx/test/data
# Recording and its transcript.
recordings=(
  "$data/cards/003.wav|seven of clubs"
  "$data/cards/004.wav|five five"
  "$data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav|he was not an ill disposed young man"
)

work=$(mktemp -d /tmp/zem-demo-speech.XXXXXX)
pulse_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Private folders and socket: nothing of the user's sound setup is touched.
mkdir -p "$work/runtime" "$work/state" "$work/config"
export HOME=$work XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config
export PULSE_RUNTIME_PATH=$work/runtime PULSE_STATE_PATH=$work/state PULSE_CLIENTCONFIG=$work/client.conf
export PULSE_SERVER=unix:$work/native ALSA_CONFIG_PATH=$work/asound.conf
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
cat >"$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/native
load-module module-null-sink sink_name=zem_mic rate=16000 channels=1
set-default-sink zem_mic
set-default-source zem_mic.monitor
PA
echo "autospawn = no" >"$work/client.conf"
printf 'pcm.!default {\n  type pulse\n}\nctl.!default {\n  type pulse\n}\n' >"$work/asound.conf"

pulseaudio -n -F "$work/server.pa" --daemonize=no --system=no --use-pid-file=no --exit-idle-time=-1 \
  --disable-shm=yes --log-target=stderr --log-level=error </dev/null >"$work/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 1 300); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start: $(cat "$work/pulse.log")"; exit 1; }

echo "== zem-speech on a private sound server: its microphone is a null sink's monitor, not yours"
echo "recordings of people speaking (Debian's pocketsphinx-testdata), each played once into a session;"
echo "recognition by PocketSphinx with Debian's US English model"
echo "\$ zem-speech --check --locale en-US"
"$speech" --check --locale en-US | sed 's/^/  /'

# One session: the recording is played once "ready" is out; standard input
# stays open (a FIFO held by this script), so the session ends by itself on
# the silence after the speech. Prints the lines, then said and came back.
listen() {
  local wav=$1 said=$2 status heard
  echo
  echo "\$ zem-speech --locale en-US   (playing ${wav#"$data"/} once \"ready\" is out)"
  exec 3<>"$work/stdin"
  set +e
  "$speech" --locale en-US <&3 | tee "$work/lines" | {
    levels=0
    while IFS= read -r line; do
      case $line in
        *'"type":"level"'*) levels=$((levels + 1)); continue ;;
      esac
      if [ $levels -gt 0 ]; then
        if [ $levels -eq 1 ]; then
          echo "  (1 \"level\" line: the microphone's loudness)"
        else
          echo "  ($levels \"level\" lines: the microphone's loudness)"
        fi
        levels=0
      fi
      echo "  $line"
      case $line in
        *'"type":"ready"'*) paplay --device=zem_mic "$wav" </dev/null & ;;
      esac
    done
  }
  status=${PIPESTATUS[0]}
  set -e
  exec 3>&-
  heard=$(sed -n 's/.*"type":"final".*"text":"\([^"]*\)".*/\1/p; s/.*"text":"\([^"]*\)".*"type":"final".*/\1/p' \
    "$work/lines" | head -n 1)
  echo "  (exit status $status)"
  printf '  said:       %s\n  came back:  %s\n' "$said" "${heard:-(nothing: $(tail -n 1 "$work/lines"))}"
}

mkfifo "$work/stdin"
for entry in "${recordings[@]}"; do
  listen "${entry%%|*}" "${entry#*|}"
done
