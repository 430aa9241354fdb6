#!/bin/sh
# Runs a test program in a network namespace of its own with only its loopback up, so that the
# agents it starts hold their fixed ports (the presence port among them) where no other program
# of this machine (a developer's own agent, another test) can have them, and the machine's
# settings stay as they are. Everything the program starts (a virtual display, a session bus,
# the agent) lives there too. As root it is a network namespace alone; for another user, one in a
# user namespace of its own where the system allows that (the program then runs as its root).
# Needs `unshare` and `ip`; where no namespace can be made, the program runs in this machine's
# network, sharing its ports.
for namespaces in "--net" "--user --map-root-user --net"; do
  # shellcheck disable=SC2086
  if unshare $namespaces -- ip link set lo up 2>/dev/null; then
    exec unshare $namespaces -- sh -c 'ip link set lo up && exec "$@"' own-network "$@"
  fi
done
echo "own-network: no network namespace of its own here; the test shares this machine's ports" >&2
exec "$@"
