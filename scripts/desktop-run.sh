#!/bin/sh
# Runs a command on an X server of its own: "plain", a bare server on which no window can be
# see-through, or "compositing", the same with a compositing manager (xcompmgr) running.
# ORVISTO_DESKTOP tells the command which one it got.
set -u
kind="$1"; shift
case "$kind" in plain|compositing) ;; *) echo "desktop-run: plain or compositing, not '$kind'" >&2; exit 2 ;; esac

folder="$(mktemp -d)"
# The server picks a free display itself, so parallel runs never race for one.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$folder/display" 2>"$folder/server.log" &
server=$!
for _ in $(seq 200); do [ -s "$folder/display" ] && break; sleep 0.05; done
if [ ! -s "$folder/display" ]; then
    echo "desktop-run: Xvfb did not start" >&2; cat "$folder/server.log" >&2
    kill "$server" 2>/dev/null; rm -rf "$folder"; exit 1
fi
DISPLAY=":$(head -n 1 "$folder/display")"
export DISPLAY ORVISTO_DESKTOP="$kind"

compositor=""
if [ "$kind" = compositing ]; then
    xcompmgr >/dev/null 2>&1 &
    compositor=$!
fi

"$@"
status=$?

[ -n "$compositor" ] && kill "$compositor" 2>/dev/null
kill "$server" 2>/dev/null
wait 2>/dev/null
rm -rf "$folder"
exit $status
