#!/bin/sh
# Runs a command that opens the instance link's port in a network namespace of its own,
# so parallel tests and a plug-in running on this machine never meet on 127.0.0.1:2037.
# Where namespaces are unavailable, such commands run one at a time instead.
if unshare --net --map-root-user true 2>/dev/null; then
    exec unshare --net --map-root-user sh -c 'ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null; exec "$@"' sh "$@"
fi
echo "netns-run: no network namespaces here; serialising on the link port" >&2
exec flock "${TMPDIR:-/tmp}/orvisto-link-port.lock" "$@"
