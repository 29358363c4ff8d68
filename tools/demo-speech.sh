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
keeper_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$keeper_pid" ]; then
    kill "$keeper_pid" 2>/dev/null || true
    wait "$keeper_pid" 2>/dev/null || true
  fi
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
# The null sink renders in blocks of 2 s while nobody records from its
# monitor, and a session that opens then waits for the end of that block for
# its first audio (and its first "level" line). A microphone delivers from
# the moment it is opened: so a recorder of one tap buffer's latency (64 ms)
# stays on the monitor, and suspending and resuming the sink once it is
# there starts the sink's next block at once.
parec --raw --format=float32le --rate=16000 --channels=1 --latency-msec=64 --device=zem_mic.monitor 2>/dev/null |
  { head -c 1 >"$work/sink-awake"; exec cat >/dev/null; } &
keeper_pid=$!
for _ in $(seq 1 300); do
  [ -n "$(pactl list short source-outputs 2>/dev/null)" ] && break
  sleep 0.02
done
{ pactl suspend-sink zem_mic 1 && pactl suspend-sink zem_mic 0; } || true
for _ in $(seq 1 300); do
  [ -s "$work/sink-awake" ] && break
  sleep 0.02
done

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
# other line as it came, then what was said beside what came back. For a
# session steered with "stop", words gives where each word of the recording
# begins (seconds), so that what was said before the stop can be shown.
listen() {
  local wav=$1 said=$2 ending=$3 after=${4:-0} words=${5:-} status heard args=(--locale en-US)
  [ "$ending" = timeout ] && args+=(--no-speech-ms 3000)
  rm -f "$work/played_at" "$work/stopped_at"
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
            date +%s%N >"$work/played_at"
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
            date +%s%N >"$work/stopped_at"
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
  if [ "$ending" = stop ] && [ -n "$words" ] && [ -s "$work/played_at" ] && [ -s "$work/stopped_at" ]; then
    # The words begun when "stop" was written, the playback timed from the
    # start of the player (its own start-up makes it a little less).
    local into before="" entry word
    into=$(( ($(cat "$work/stopped_at") - $(cat "$work/played_at")) / 1000000 ))
    for entry in $words; do
      awk -v start="${entry#*:}" -v ms="$into" 'BEGIN { exit !(start * 1000 <= ms) }' || continue
      word=${entry%:*}
      before+=" ${word//_/ }"
    done
    before=${before# }
    printf '  said before the stop:  %s   (the words begun before "stop", %d.%d s into the recording)\n' \
      "${before:-(not a word yet)}" $((into / 1000)) $((into % 1000 / 100))
    printf '  came back:             %s\n' "${heard:-(nothing: $(tail -n 1 "$work/lines"))}"
    printf '  (the whole recording:  %s; the session heard only what came before the stop)\n' "$said"
  else
    printf '  said:       %s\n  came back:  %s\n' "$said" "${heard:-(nothing: $(tail -n 1 "$work/lines"))}"
  fi
}

mkfifo "$work/stdin"
librivox=$data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav
listen "$data/cards/003.wav" "seven of clubs" silence
# Where each word of the recording begins, in seconds, from the decoder's
# own alignment of the file (pocketsphinx_continuous -time yes; "ill
# disposed" is one stretch there).
librivox_words="he:0.21 was:0.33 not:0.55 an:1.11 ill_disposed:1.30 young:2.05 man:2.33"
listen "$librivox" "he was not an ill disposed young man" stop 5 "$librivox_words"
listen "$data/cards/004.wav" "five five" cancel 1
listen "" "" timeout
