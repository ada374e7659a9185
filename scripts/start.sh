#!/bin/sh
# Installs the build dependencies, builds Orvisto, installs the VST3 and LV2 bundles into
# ~/.vst3 and ~/.lv2 and starts the Standalone app.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

BUILD=build/release
./scripts/build-release.sh "$BUILD" Orvisto_VST3 Orvisto_LV2 Orvisto_Standalone

ARTEFACTS="$BUILD/Orvisto_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Orvisto.vst3" "$HOME/.lv2/Orvisto.lv2"
cp -R "$ARTEFACTS/VST3/Orvisto.vst3" "$HOME/.vst3/"
cp -R "$ARTEFACTS/LV2/Orvisto.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Orvisto.vst3 and $HOME/.lv2/Orvisto.lv2"

if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
    echo "No display: not starting the Standalone app ($ARTEFACTS/Standalone/Orvisto)." >&2
    exit 0
fi
exec "$ARTEFACTS/Standalone/Orvisto"
