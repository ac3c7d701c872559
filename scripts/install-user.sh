#!/usr/bin/env bash
# Builds the plug-ins and their tools and installs them for the current user,
# no root needed: the VST3 plug-ins in ~/.vst3, the LV2 plug-ins in ~/.lv2, the
# Standalone apps and the tools in ~/.local/bin, a desktop entry in
# ~/.local/share/applications. Hosts find the plug-ins there at their next scan.
#
# The build dependencies come from ./scripts/bootstrap.sh, which needs root (or
# sudo) only when a package is missing. Settings (environment): NDIR_BUILD_DIR
# (default build/release).
set -euo pipefail

cd "$(dirname "$0")/.."
build=${NDIR_BUILD_DIR:-build/release}

./scripts/bootstrap.sh

mkdir -p "$build"
cmake -S . -B "$build" -G Ninja > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target NDIReceiver_All NDISender_All ndir-send ndir-discovery-server ndi-headless-host
cmake --install "$build" --prefix "$HOME/.local" --strip > "$build.install.log"

echo "Installed for $(id -un):"
echo "  $HOME/.vst3: NDIReceiver.vst3, NDISender.vst3"
echo "  $HOME/.lv2: NDIReceiver.lv2, NDISender.lv2"
echo "  $HOME/.local/bin: NDIReceiver and NDISender (Standalone), ndir-send, ndir-discovery-server, ndi-headless-host"

case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "Add $HOME/.local/bin to your PATH to run the tools by name." ;;
esac
