#!/usr/bin/env bash
# Demo of zem-speech: recordings of real human speech (Debian's
# pocketsphinx-testdata: spoken card names and read English, each with its
# transcript) are played into a private PulseAudio server's null sink, whose
# monitor is the microphone, and transcribed live: one session that ends by
# itself, one the host steers with "stop", one it cancels, and one in which
# nobody speaks. Shows the lines the program writes (the first "level" line
# of each session, the others counted), and what was said beside what came
# back. Leaves nothing running and nothing on disk.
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

# One session. The recording (none for an empty one) is played once "ready"
# is out; standard input stays open (a FIFO held by this script). How it
# ends: "silence" on its own after the speech, "stop" or "cancel" written
# after the given number of "partial" lines, "timeout" when nobody speaks.
# Shows the first "level" line as it came and counts the others, every
# other line as it came, then what was said beside what came back.
listen() {
  local wav=$1 said=$2 ending=$3 after=${4:-0} status heard args=(--locale en-US)
  [ "$ending" = timeout ] && args+=(--no-speech-ms 3000)
  echo
  case $ending in
    silence) echo "-- a whole session: it ends by itself in the silence after the speech" ;;
    stop) echo "-- steered: the host writes \"stop\" after $after \"partial\" lines, and the transcript still comes" ;;
    cancel) echo "-- cancelled: the host writes \"cancel\" after the first \"partial\": no last line, exit 0" ;;
    timeout) echo "-- nobody speaks (nothing is played): \"silent\" after --no-speech-ms" ;;
  esac
  if [ -n "$wav" ]; then
    echo "\$ zem-speech ${args[*]}   (playing ${wav#"$data"/} once \"ready\" is out)"
  else
    echo "\$ zem-speech ${args[*]}"
  fi
  exec 3<>"$work/stdin"
  set +e
  "$speech" "${args[@]}" <&3 | tee "$work/lines" | {
    levels=0 seen_level=0 partials=0
    while IFS= read -r line; do
      case $line in
        *'"type":"level"'*)
          if [ $seen_level -eq 0 ]; then
            seen_level=1
            echo "  $line"
            echo "    (a \"level\" line per captured buffer, 64 ms here: \"level\" is 10 x its RMS, \"bands\" 11 x the RMS"
            echo "     of five time slices of it, oldest first; the next ones are counted, not shown)"
          else
            levels=$((levels + 1))
          fi
          continue ;;
      esac
      if [ $levels -gt 0 ]; then
        if [ $levels -eq 1 ]; then echo "  (1 \"level\" line)"; else echo "  ($levels \"level\" lines)"; fi
        levels=0
      fi
      echo "  $line"
      case $line in
        *'"type":"ready"'*)
          if [ -n "$wav" ]; then
            paplay --device=zem_mic "$wav" </dev/null &
            echo $! >"$work/player"
          fi ;;
        *'"type":"partial"'*)
          partials=$((partials + 1))
          if [ $partials -eq 1 ] && [ "$ending" = silence ]; then
            echo "    (a \"partial\" is the recogniser's running guess at the whole transcript so far: it changes as"
            echo "     more is heard, and the \"final\" may differ from the last one)"
          fi
          if [ "$ending" = stop ] || [ "$ending" = cancel ] && [ $partials -eq "$after" ]; then
            echo "  > $ending   (written to its standard input)"
            echo "$ending" >&3
          fi ;;
      esac
    done
    if [ $levels -gt 0 ]; then echo "  ($levels \"level\" lines)"; fi
  }
  status=${PIPESTATUS[0]}
  # What a steered session did not hear stops with it.
  if [ -s "$work/player" ]; then
    kill "$(cat "$work/player")" 2>/dev/null
    wait "$(cat "$work/player")" 2>/dev/null
    rm -f "$work/player"
  fi
  set -e
  exec 3>&-
  echo "  (exit status $status)"
  case $ending in
    stop)
      echo "  (\"reason\" says \"silence\" when the recogniser answered after finishing began, whatever began it:"
      echo "   here the \"stop\"; \"stop\" itself shows only when it did not answer within 650 ms)" ;;
    cancel)
      echo "  (no last line: the transcript was dropped, as the host asked)"
      return ;;
    timeout) return ;;
  esac
  heard=$(sed -n 's/.*"type":"final".*"text":"\([^"]*\)".*/\1/p; s/.*"text":"\([^"]*\)".*"type":"final".*/\1/p' \
    "$work/lines" | head -n 1)
  printf '  said:       %s\n  came back:  %s\n' "$said" "${heard:-(nothing: $(tail -n 1 "$work/lines"))}"
}

mkfifo "$work/stdin"
librivox=$data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav
listen "$data/cards/003.wav" "seven of clubs" silence
listen "$librivox" "he was not an ill disposed young man" stop 5
listen "$data/cards/004.wav" "five five" cancel 1
listen "" "" timeout
