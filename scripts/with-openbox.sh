#!/bin/sh
# Runs a command on the current X display (for example inside xvfb-run) with a window manager
# managing it, as on a desktop: windows are reparented, placed, focused and stacked. Starts
# openbox unless a window manager runs there already, and stops it afterwards.
#     xvfb-run -a scripts/with-openbox.sh ctest ...
# Without a display there is nothing to manage: the command runs as it is.
# Openbox reads its system configuration only, so a user's own settings change nothing.
if [ -z "${DISPLAY:-}" ]; then
    exec "$@"
fi

# A window manager names its check window on the root window, and the check window names itself.
wm_running() {
    id="$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')"
    [ -n "$id" ] && xprop -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id # $id"
}

if wm_running; then
    exec "$@"
fi

config_home="$(mktemp -d)"
wm=""

stop_wm() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    rm -rf "$config_home"
}
trap 'stop_wm; exit 130' INT TERM

# Right after xvfb-run has reused a display number, the previous server can still answer on the
# display's abstract socket for a moment and refuse the connection: openbox then ends at once,
# and another try a little later reaches the new server.
attempt=0
until [ -n "$wm" ] && wm_running; do
    if [ -z "$wm" ] || ! kill -0 "$wm" 2>/dev/null; then
        attempt=$((attempt + 1))
        if [ "$attempt" -gt 10 ]; then
            echo "with-openbox: openbox did not take the display" >&2
            cat "$config_home/openbox.log" >&2
            stop_wm
            exit 1
        fi
        [ "$attempt" -gt 1 ] && sleep 0.5
        XDG_CONFIG_HOME="$config_home" openbox --sm-disable >"$config_home/openbox.log" 2>&1 &
        wm=$!
        waited=0
    fi
    waited=$((waited + 1))
    if [ "$waited" -gt 300 ]; then
        echo "with-openbox: openbox did not manage the display within 30 s" >&2
        stop_wm
        exit 1
    fi
    sleep 0.1
done

"$@"
status=$?
stop_wm
exit $status
