#!/bin/sh
# Runs a test program on a virtual display and a session bus of its own when it has none. The
# display server picks a free display number itself (-displayfd), so that tests started side by
# side never take the same one.
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && command -v Xvfb >/dev/null 2>&1 \
   && command -v dbus-run-session >/dev/null 2>&1; then
  number=$(mktemp) || exit 1
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$number" 2>/dev/null &
  server=$!
  tries=0
  while [ ! -s "$number" ] && kill -0 "$server" 2>/dev/null && [ "$tries" -lt 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  display=$(tr -dc '0-9' <"$number")
  rm -f "$number"
  if [ -z "$display" ]; then
    echo "with-display: the virtual display did not start" >&2
    kill "$server" 2>/dev/null
    exit 1
  fi
  DISPLAY=":$display" dbus-run-session -- "$@"
  status=$?
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  exit "$status"
fi
if [ -z "$DBUS_SESSION_BUS_ADDRESS" ] && command -v dbus-run-session >/dev/null 2>&1; then
  exec dbus-run-session -- "$@"
fi
exec "$@"
