#!/usr/bin/env bash
# The demo. Sets up the machine, builds the plug-in and its tools, and runs the
# whole chain on this machine:
#   - the sender tool sends four tones, 440, 660, 880 and 1100 Hz, one per
#     channel, at 44.1 kHz from a clock running 250 ppm fast;
#   - the headless host loads the VST3 plug-in at 48 kHz, hands it a saved
#     state naming that source with channels 1 and 2, and 3 and 4, swapped, and
#     records what it plays;
#   - the host's summary shows where each tone arrived; pictures show the
#     recording and the plug-in's window.
#
# Settings (environment): NDIR_BUILD_DIR (default build/release),
# NDIR_DEMO_SECONDS (default 8), NDIR_DEMO_DIR (default $NDIR_BUILD_DIR/demo).
set -euo pipefail

cd "$(dirname "$0")/.."
build=${NDIR_BUILD_DIR:-build/release}
seconds=${NDIR_DEMO_SECONDS:-8}
out=${NDIR_DEMO_DIR:-$build/demo}

./scripts/bootstrap.sh

mkdir -p "$build"
cmake -S . -B "$build" -G Ninja > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target NDIReceiver_All ndir-send ndir-discovery-server ndi-headless-host ndir-pictures

vst3=$(find "$build/NDIReceiver_artefacts" -name NDIReceiver.vst3 -type d | head -n 1)
artefacts=$(dirname "$(dirname "$vst3")")
host="$build/tools/headless-host/ndi-headless-host"

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# A source directory of the demo's own: it sees only its own sender.
export NDIRT_RUNTIME_DIR
NDIRT_RUNTIME_DIR=$(mktemp -d)

"$build/tools/sender/ndir-send" --name "Demo Tones" --tones 440,660,880,1100 --rate 44100 --ppm 250 \
    --level -12 --duration $((seconds + 60)) > "$out/sender.log" 2>&1 &
sender=$!
trap 'kill $sender 2>/dev/null || true; rm -rf "$NDIRT_RUNTIME_DIR"' EXIT

source_name="$(hostname) (Demo Tones)"
routing=1:2,2:1,3:4,4:3

echo
echo "Sending four tones (440, 660, 880, 1100 Hz) as \"$source_name\" at 44.1 kHz, clock 250 ppm fast"
echo "(the sender's own output goes to $out/sender.log)."
echo "Playing them through the VST3 plug-in at 48 kHz with channels 1<->2 and 3<->4 swapped:"
echo

"$host" --plugin "$vst3" --source "$source_name" --outputs 4 --map "$routing" --rate 48000 --block 256 \
    --seconds "$seconds" --record "$out/received.wav" --state-out "$out/plugin-state" \
    --expect 1:660,2:440,3:1100,4:880

echo
"$build/tools/pictures/ndir-pictures" recording "$out/received.wav" "$out/received.png" \
    --title "What the plug-in played: each tone on the output it was routed to" > /dev/null
"$build/tools/pictures/ndir-pictures" window "$out/plugin-window.png" --source "$source_name" \
    --map "$routing" --outputs 4 --scale 2 > /dev/null

cat <<EOF
Files:
  $out/received.wav        what the plug-in played, 32-bit float, 4 channels
  $out/received.png        its waveforms and spectra, per output
  $out/plugin-window.png   the plug-in's window showing that source and routing
  $out/plugin-state        the plug-in's saved state (ndi-headless-host --state-in)
  $out/sender.log          what the sender tool printed

Plug-in bundles, to load in a DAW (or install them: scripts/install-user.sh):
  $vst3
  $artefacts/LV2/NDIReceiver.lv2
  $artefacts/Standalone/NDIReceiver
EOF
