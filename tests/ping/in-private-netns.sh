#!/bin/sh
# Runs a test inside a network namespace of its own, where it may change the ICMP settings and
# send to addresses that exist only there:
#   - loopback up;
#   - unprivileged ICMP datagram sockets allowed (net.ipv4.ping_group_range);
#   - 198.51.100.0/24 routed into loopback, where nothing answers: echoes to it time out;
#   - 203.0.113.0/24 without a route: sends to it fail.
# KORVALENT_TEST_NETNS_OUTER names the namespace the test was started from, so that the test
# can check it really is elsewhere before it touches any of that. Where the machine allows no
# such namespace, the test runs as it is, KORVALENT_TEST_NETNS_UNAVAILABLE says why, and the
# test skips what needs the namespace.
set -u
setup='ip link set lo up && ip route add 198.51.100.0/24 dev lo &&
  { echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range ||
    echo "$(id -g) $(id -g)" > /proc/sys/net/ipv4/ping_group_range; }'
for flags in -n -rn; do
  if unshare $flags sh -c "$setup" >/dev/null 2>&1; then
    KORVALENT_TEST_NETNS_OUTER=$(readlink /proc/self/ns/net)
    export KORVALENT_TEST_NETNS_OUTER
    exec unshare $flags sh -c "$setup 2>/dev/null && exec \"\$@\"" sh "$@"
  fi
done
KORVALENT_TEST_NETNS_UNAVAILABLE="this machine allows no private network namespace (unshare -n or -rn, ip, ping_group_range)"
export KORVALENT_TEST_NETNS_UNAVAILABLE
exec "$@"
