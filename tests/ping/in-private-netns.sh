#!/bin/sh
# Runs a test inside a network namespace of its own, where it may change the ICMP settings and
# send to addresses that exist only there:
#   - loopback up;
#   - unprivileged ICMP datagram sockets allowed (net.ipv4.ping_group_range);
#   - 198.51.100.0/24 routed into loopback, where nothing answers: echoes to it time out;
#   - 203.0.113.0/24 without a route: sends to it fail.
# With --local-resolver first, the namespace also gets a mount namespace in which host names
# are looked up only through a DNS server on 127.0.0.1 (which the test starts itself): no
# hosts file entries but localhost, a 6 s resolver time-out, one attempt; then
# KORVALENT_TEST_LOCAL_RESOLVER=1.
# KORVALENT_TEST_NETNS_OUTER names the namespace the test was started from, so that the test
# can check it really is elsewhere before it touches any of that. Where the machine allows no
# such namespace, the test runs as it is, KORVALENT_TEST_NETNS_UNAVAILABLE says why, and the
# test skips what needs the namespace.
set -u
setup='ip link set lo up && ip route add 198.51.100.0/24 dev lo &&
  { echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range ||
    echo "$(id -g) $(id -g)" > /proc/sys/net/ipv4/ping_group_range; }'
namespaces=n
if [ "${1:-}" = --local-resolver ]; then
  shift
  namespaces=nm
  setup="$setup"' && dir=$(mktemp -d) &&
    printf "nameserver 127.0.0.1\noptions timeout:6 attempts:1\n" > "$dir/resolv.conf" &&
    printf "127.0.0.1 localhost\n" > "$dir/hosts" &&
    printf "hosts: files dns\n" > "$dir/nsswitch.conf" &&
    mount --bind "$dir/resolv.conf" /etc/resolv.conf &&
    mount --bind "$dir/hosts" /etc/hosts &&
    mount --bind "$dir/nsswitch.conf" /etc/nsswitch.conf &&
    rm -r "$dir" && export KORVALENT_TEST_LOCAL_RESOLVER=1'
fi
for flags in -$namespaces -r$namespaces; do
  if unshare $flags sh -c "$setup" >/dev/null 2>&1; then
    KORVALENT_TEST_NETNS_OUTER=$(readlink /proc/self/ns/net)
    export KORVALENT_TEST_NETNS_OUTER
    exec unshare $flags sh -c "$setup 2>/dev/null && exec \"\$@\"" sh "$@"
  fi
done
KORVALENT_TEST_NETNS_UNAVAILABLE="this machine allows no private network namespace (unshare -n or -rn, ip, ping_group_range)"
export KORVALENT_TEST_NETNS_UNAVAILABLE
exec "$@"
