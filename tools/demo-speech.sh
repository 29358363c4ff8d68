#!/usr/bin/env bash
# Demo of zem-speech: a sentence spoken by espeak-ng is played into a private
# PulseAudio server's null sink, whose monitor is the microphone, and
# transcribed live. Every line the program writes is shown. Leaves nothing
# running and nothing on disk.
set -euo pipefail
build=$(realpath "${1:-build}")
speech=$build/bin/zem-speech
sentence="please open the settings window"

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

espeak-ng -w "$work/speech.wav" "$sentence"

echo "== zem-speech --check --locale en-US"
"$speech" --check --locale en-US | sed 's/^/  /'

echo "== zem-speech --locale en-US   (espeak-ng says: \"$sentence\" once \"ready\" is out)"
# Standard input stays open (a FIFO held by this script), so the session ends
# by itself on the silence after the sentence.
mkfifo "$work/stdin"
exec 3<>"$work/stdin"
set +e
"$speech" --locale en-US <&3 | while IFS= read -r line; do
  echo "  $line"
  case $line in
    *'"type":"ready"'*) paplay --device=zem_mic "$work/speech.wav" </dev/null & ;;
  esac
done
status=${PIPESTATUS[0]}
set -e
echo "  (exit status $status)"
