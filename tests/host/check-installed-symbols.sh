#!/bin/sh
# Builds the VST3 and LV2 bundles as scripts/start.sh installs them and fails when either
# exports an entry point that only the tests' host may call.
# Usage: check-installed-symbols.sh <build folder>
set -e
BUILD="$1"
# Built as on a machine without a display, as test.sh builds: JUCE's LV2 helper builds an
# editor to write the bundle's description, and on the tests' bare X server (no window
# manager) its windows end in an X error that nothing handles.
env -u DISPLAY -u WAYLAND_DISPLAY "$(dirname "$0")/../../scripts/build-release.sh" "$BUILD" Orvisto_VST3 Orvisto_LV2

modules="$(find "$BUILD/Orvisto_artefacts/Release/VST3" "$BUILD/Orvisto_artefacts/Release/LV2" -name '*.so')"
if [ "$(echo "$modules" | wc -l)" -ne 2 ]; then
    echo "expected one VST3 and one LV2 module, found: $modules" >&2
    exit 1
fi

status=0
for module in $modules; do
    symbols="$(nm -D --defined-only "$module")"
    # The plug-in's own entry point shows that the dynamic table was read.
    if ! echo "$symbols" | grep -qwE 'GetPluginFactory|lv2_descriptor'; then
        echo "$module: no plug-in entry point among its dynamic symbols" >&2
        status=1
    fi
    for name in orvistoDescribeInstances orvistoDragSource; do
        if echo "$symbols" | grep -qw "$name"; then
            echo "$module exports $name" >&2
            status=1
        fi
    done
done
[ "$status" -eq 0 ] && echo "installed-style bundles export no test entry point: $modules"
exit $status
