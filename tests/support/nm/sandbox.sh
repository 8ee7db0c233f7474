#!/bin/bash
# A real NetworkManager, isolated, for the end-to-end test of the NetworkManager backend.
#
#   sandbox.sh start DIR NAME   two network namespaces NAME-c (NetworkManager, the client side)
#                               and NAME-s (the servers), a veth pair between them, a private
#                               "system" bus at DIR/bus.sock and NetworkManager on it, with the
#                               local network up; a test PKI and an OpenVPN server set up in DIR
#   sandbox.sh server-start DIR / server-stop DIR     the OpenVPN server in NAME-s
#   sandbox.sh lan-routes DIR   the local network pushes routes that cover the whole address space
#                               through its gateway (as DHCP classless static routes and router
#                               advertisements' route information do): 0.0.0.0/2 ... 192.0.0.0/2
#                               and 2000::/3
#   sandbox.sh lan-public DIR   the local network also hands out public space: the client gets
#                               45.78.0.77/8 and 2001:db8:77:1::77/64 (as a DHCP lease and a router
#                               advertisement may give), with hosts inside them on the LAN at
#                               45.78.0.1 and 2001:db8:77:1::1; and a private neighbour (a printer)
#                               at 192.168.77.2, the client 192.168.77.1/24
#   sandbox.sh drop-tunnel DIR  ends the client's OpenVPN process: the tunnel goes down
#   sandbox.sh capture-start DIR FILTER / capture-count DIR FILTER    packets arriving in NAME-s
#                               (capture-start returns once tcpdump captures)
#   sandbox.sh stop DIR         stops what it started (by recorded pid) and deletes the namespaces
#   sandbox.sh ikev2-start DIR [IDENTITY] / ikev2-stop DIR   a strongSwan IKEv2 responder in NAME-s
#                               (see ikev2_start below)
#   sandbox.sh ikev2-drop-tunnel DIR   ends the client's charon-nm: the IKEv2 tunnel goes down
#   sandbox.sh capture-show DIR FILTER  those packets, as tcpdump prints them
#   sandbox.sh dns-start DIR    name lookups as a desktop makes them (see dns_start below)
#   sandbox.sh lookup DIR NAME  looks NAME up in the client's namespace through the resolver
#                               NetworkManager configured there; prints the IPv4 addresses found
#   sandbox.sh resolvers DIR    the DNS servers NetworkManager's resolver forwards to, one a line
#   sandbox.sh dns-mode DIR MODE [RC]   after dns-start: NetworkManager resolves through its
#                               dnsmasq plugin (dnsmasq, as dns-start sets it), writes resolv.conf
#                               with the servers themselves (default) or leaves DNS alone (none);
#                               RC is how it treats /etc/resolv.conf: symlink (NetworkManager's
#                               default: writes it), unmanaged (leaves it) or immutable (the file
#                               carries the immutable attribute, so NetworkManager cannot write it)
#   sandbox.sh resolv-conf DIR  the name servers of the resolv.conf NetworkManager writes, one a line
#
# Nothing runs in or changes the host's network namespace or its system bus: the veth pair is
# made inside the namespaces, NetworkManager and everything it starts see a /run and a
# /var/lib/NetworkManager of their own and an /etc whose changes stay in their own layer (so
# NetworkManager manages its /etc/resolv.conf as on a desktop, leaving the host's alone), and
# its bus is a socket in DIR.
#
# NAME must start with "kvs<pid>-", <pid> being the process that owns the sandbox: a start
# removes the namespaces of owners that are gone (a test killed before its teardown), and with
# them every process the sandbox started, all of which run inside them.
#
# Exit status 77: this machine cannot run it (no namespaces, a package missing, NetworkManager
# does not come up); the message says why. Any other failure is 1.
#
# Addresses: client 10.77.0.1/24 and fd77::1/64, its gateway the server side at 10.77.0.2 and
# fd77::2, which also holds 10.78.0.1, fd78::1 and 2001:db8:78::1 (reached only through that
# gateway, as the rest of the world would be) and the OpenVPN server's 10.76.0.1, also behind
# the gateway. The OpenVPN server listens on 10.76.0.1 udp 1194 and gives the client
# 10.9.0.2, itself 10.9.0.1; `server-start DIR DNS` also pushes DNS as the tunnel's DNS server.
set -u
cmd=${1:-}
D=${2:-}
[ -n "$cmd" ] && [ -n "$D" ] || { echo "usage: $0 start|stop|... DIR [NAME]" >&2; exit 1; }

skip() { echo "$*" >&2; exit 77; }

# The world behind the gateway, in the server's namespace: the outside addresses and the VPN
# server's own, none on the client's subnet.
behind_gateway() {
  local S=$1
  ip -n "$S" addr add 10.78.0.1/32 dev lo &&
  ip -n "$S" addr add fd78::1/128 dev lo &&
  ip -n "$S" addr add 2001:db8:78::1/128 dev lo &&
  ip -n "$S" addr add 10.76.0.1/32 dev lo
}

# Routes of the local network that cover the whole address space through its gateway, on the
# LAN profile, so that NetworkManager keeps them as it keeps pushed ones.
push_lan_routes() {
  nmcli connection modify lan \
     ipv4.routes "0.0.0.0/2 10.77.0.2, 64.0.0.0/2 10.77.0.2, 128.0.0.0/2 10.77.0.2, 192.0.0.0/2 10.77.0.2" \
     ipv6.routes "2000::/3 fd77::2" &&
  nmcli --wait 20 device reapply veth-c >/dev/null
}
fail() { echo "$*" >&2; exit 1; }

# Processes of a namespace, ended by pid.
kill_namespace() {
  local ns=$1 p
  for p in $(ip netns pids "$ns" 2>/dev/null); do kill "$p" 2>/dev/null; done
  for _ in $(seq 20); do [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break; sleep 0.1; done
  for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
  ip netns del "$ns" 2>/dev/null
}

kill_pidfile() {
  local f=$1
  [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null
  rm -f "$f"
}

# --- The IKEv2 responder ---
#
# strongSwan's charon in NAME-s, configured through swanctl, on 10.77.0.2 and fd77::2: it proves
# itself with a certificate from the sandbox's CA whose identity is IDENTITY (by default the
# server's name as the client knows it, 10.77.0.2; any other name makes a server the client
# must refuse), asks the client for EAP-MSCHAPv2 with the user name and password of
# DIR/expected, and hands out virtual addresses from 10.10.0.0/24 and fd10::/120 and the DNS
# server 10.78.0.1 (see dns_start), tunnelling both families. Its files, socket and log are in
# DIR/ikev2; it runs with a /run of its own.
#
# The client's charon-nm, which NetworkManager starts in NAME-c, trusts the sandbox's CA as it
# would a CA of the system's store: its strongswan.conf, seen only inside NetworkManager's
# private mount namespace, points charon-nm.ca_dir at DIR/ikev2/trusted. Nothing of the
# machine's own CA store or configuration is changed.
ikev2_start() {
  local K=$D/ikev2 id=${1:-10.77.0.2} san user password t p
  for t in /usr/lib/ipsec/charon /usr/lib/ipsec/charon-nm swanctl nsenter; do
    command -v "$t" >/dev/null 2>&1 || [ -x "/usr/sbin/$t" ] || skip "$t is not installed"
  done
  [ -f /usr/lib/NetworkManager/VPN/nm-strongswan-service.name ] || skip "network-manager-strongswan is not installed"
  for p in openssl eap-mschapv2 eap-identity; do
    [ -f /usr/lib/ipsec/plugins/libstrongswan-$p.so ] || skip "strongSwan's $p plugin is not installed"
  done
  user=$(sed -n 1p "$D"/expected 2>/dev/null); password=$(sed -n 2p "$D"/expected 2>/dev/null)
  [ -n "$user" ] && [ -n "$password" ] || fail "$D/expected has no user name and password"
  case "$user$password" in *'"'* | *\\*) fail "the user name and password must hold no quotes or backslashes" ;; esac
  ikev2_stop
  # swanctl takes the key and the certificate from its folders next to swanctl.conf.
  mkdir -p "$K"/trusted "$K"/private "$K"/x509 && chmod 700 "$K" || fail "cannot write $K"
  case "$id" in
    *[!0-9.]*) san="DNS:$id" ;;
    *) san="IP:$id" ;;
  esac
  (
    cd "$K" &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout private/server.key -out server.csr \
       -subj "/CN=$id" &&
    openssl x509 -req -in server.csr -CA "$D"/pki/ca.crt -CAkey "$D"/pki/ca.key -CAcreateserial -out x509/server.crt \
       -days 2 -extfile <(printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$san")
  ) >/dev/null 2>&1 || fail "openssl could not make the IKEv2 server's certificate"
  chmod 600 "$K"/private/server.key
  cp "$D"/pki/ca.crt "$K"/trusted/sandbox-ca.pem

  # Where the kernel has no ESP (some virtual machines' kernels), both ends run IPsec in user
  # space (kernel-libipsec) instead, over UDP, which is what they then negotiate by themselves.
  # The client's bypass-lan plugin would route the local subnet, and so the server, into that
  # user-space tunnel: it is left out there.
  local libipsec=no nmload=
  if ip -n "$S" xfrm state add src 198.51.100.1 dst 198.51.100.2 proto esp spi 0x4b56 mode tunnel \
       aead 'rfc4106(gcm(aes))' 0x0000000000000000000000000000000000000000 128 2>/dev/null; then
    ip -n "$S" xfrm state flush
  else
    libipsec=yes
    nmload="load = aesni aes rc2 sha2 sha1 md5 mgf1 random nonce x509 revocation constraints pkcs1 pkcs7 sshkey pem"
    nmload="$nmload openssl pkcs8 fips-prf gmp agent xcbc hmac kdf gcm drbg kernel-libipsec kernel-netlink"
    nmload="$nmload socket-default eap-identity eap-md5 eap-gtc eap-mschapv2 eap-tls eap-ttls"
    [ -f /usr/lib/ipsec/plugins/libstrongswan-kernel-libipsec.so ] \
      || skip "this kernel has no ESP and strongSwan's kernel-libipsec plugin is not installed"
  fi

  cat > "$K"/strongswan.conf <<END
charon {
  load_modular = yes
  plugins {
    include /etc/strongswan.d/charon/*.conf
    kernel-libipsec {
      load = $libipsec
    }
    bypass-lan {
      load = no
    }
    dhcp {
      load = no
    }
    vici {
      socket = unix://$K/charon.vici
    }
  }
  filelog {
    server {
      path = $K/charon.log
      flush_line = yes
      default = 1
      ike = 2
      cfg = 2
    }
  }
}
END
  cat > "$K"/swanctl.conf <<END
connections {
  road {
    version = 2
    local_addrs = 10.77.0.2, fd77::2
    pools = road-v4, road-v6
    unique = never
    send_certreq = no
    local {
      auth = pubkey
      certs = server.crt
      id = $id
    }
    remote {
      auth = eap-mschapv2
      eap_id = %any
    }
    children {
      road {
        local_ts = 0.0.0.0/0, ::/0
      }
    }
  }
}
pools {
  road-v4 {
    addrs = 10.10.0.0/24
    dns = 10.78.0.1
  }
  road-v6 {
    addrs = fd10::/120
  }
}
secrets {
  eap-road {
    id = "$user"
    secret = "$password"
  }
}
END
  chmod 600 "$K"/swanctl.conf
  cat > "$K"/charon-nm.conf <<END
charon-nm {
  $nmload
  ca_dir = $K/trusted
  filelog {
    client {
      path = $K/charon-nm.log
      flush_line = yes
      default = 1
      ike = 2
      cfg = 2
    }
  }
}
END
  # Once per sandbox, before NetworkManager first starts charon-nm, which reads it then.
  if [ ! -f "$D"/ikev2-trusted ]; then
    nsenter -t "$(cat "$D"/nm.pid)" -m mount --bind "$K"/charon-nm.conf /etc/strongswan.conf \
      || skip "cannot give NetworkManager's namespace a strongswan.conf of its own"
    touch "$D"/ikev2-trusted
  fi

  [ "$libipsec" = yes ] && ikev2_bridge

  ip netns exec "$S" unshare -m -- sh -c '
    mount --make-rprivate / && mount -t tmpfs ikev2run /run &&
    STRONGSWAN_CONF='"$K"'/strongswan.conf exec /usr/lib/ipsec/charon' > "$K"/charon.out 2>&1 &
  echo $! > "$K"/charon.pid
  for _ in $(seq 100); do
    [ -S "$K"/charon.vici ] && break
    kill -0 "$(cat "$K"/charon.pid)" 2>/dev/null || break
    sleep 0.1
  done
  [ -S "$K"/charon.vici ] || fail "the IKEv2 responder did not start (see $K/charon.out, $K/charon.log)"
  swanctl --load-all --file "$K"/swanctl.conf --uri unix://"$K"/charon.vici > "$K"/swanctl.out 2>&1 \
    || fail "the IKEv2 responder refused its configuration (see $K/swanctl.out)"
}

# With IPsec in user space the client has two devices: charon-nm's tun0, which it hands to
# NetworkManager as the tunnel's device, and kernel-libipsec's ipsec0, which carries the tunnel
# (its routes in table 220). Kernel IPsec encrypts what a policy selects whichever device it
# leaves by; libipsec sees only what enters ipsec0. So what NetworkManager's resolver sends
# bound to tun0 (its tunnel DNS server, "server=...@tun0") would go nowhere. A watcher in
# NAME-c does for the sandbox what the kernel does on a desktop: whatever leaves charon-nm's
# device (a tun holding ipsec0's address) enters ipsec0, and DNS answers coming out of the
# tunnel reach the resolver's socket on that device. It adds the redirects again whenever
# charon-nm makes its devices anew, and ends with the namespace.
ikev2_bridge() {
  kill_pidfile "$D"/ikev2/bridge.pid
  command -v tc >/dev/null 2>&1 || skip "tc is not installed"
  ip netns exec "$C" sh -c '
    while sleep 0.2; do
      a=$(ip -4 -o addr show dev ipsec0 2>/dev/null | awk "{print \$4; exit}")
      [ -n "$a" ] || continue
      tc qdisc show dev ipsec0 | grep -q clsact && continue
      t=$(ip -4 -o addr show | awk -v a="$a" "\$4 == a && \$2 != \"ipsec0\" {print \$2; exit}")
      [ -n "$t" ] || continue
      tc qdisc replace dev "$t" clsact &&
      tc filter add dev "$t" egress protocol all u32 match u32 0 0 action mirred egress redirect dev ipsec0 &&
      tc qdisc replace dev ipsec0 clsact &&
      tc filter add dev ipsec0 ingress protocol ip u32 match ip protocol 17 0xff match ip sport 53 0xffff \
         action mirred ingress redirect dev "$t" &&
      tc filter add dev ipsec0 ingress protocol ipv6 u32 match ip6 protocol 17 0xff match ip6 sport 53 0xffff \
         action mirred ingress redirect dev "$t" ||
      echo "cannot join $t to ipsec0" >&2
    done' >> "$D"/ikev2/bridge.log 2>&1 &
  echo $! > "$D"/ikev2/bridge.pid
}

ikev2_stop() {
  kill_pidfile "$D"/ikev2/bridge.pid
  kill_pidfile "$D"/ikev2/charon.pid
  for _ in $(seq 30); do [ -S "$D"/ikev2/charon.vici ] || break; sleep 0.1; done
  rm -f "$D"/ikev2/charon.vici
}

# --- Name lookups ---
#
# As on a desktop whose NetworkManager resolves through a local split-DNS resolver: NetworkManager
# switches to its dnsmasq plugin (dnsmasq on 127.0.0.1 in NAME-c, told by NetworkManager which
# server takes which names), and the local network hands out a resolver of its own, its gateway
# 10.77.0.2 / fd77::2. Two resolvers in NAME-s answer every name: the local network's with
# 10.77.0.77, the tunnels' (on 10.9.0.1, the OpenVPN server's end of the tunnel, and 10.78.0.1,
# which the IKEv2 responder hands out) with 10.78.0.77; so an answer names the resolver that
# gave it. Lookups are logged to DIR/dns-lan.log and DIR/dns-tunnel.log.
dns_start() {
  [ -x /usr/sbin/dnsmasq ] || skip "dnsmasq-base is not installed"
  local name
  for name in lan tunnel; do kill_pidfile "$D"/dns-$name.pid; done
  printf '[main]\ndns=dnsmasq\n' > "$D"/conf.d/dns.conf
  kill -HUP "$(cat "$D"/nm.pid)" || fail "NetworkManager is gone"
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$D/bus.sock
  nmcli connection modify lan ipv4.dns 10.77.0.2 ipv6.dns fd77::2 &&
    nmcli --wait 20 device reapply veth-c >/dev/null || fail "the LAN's DNS server was refused"
  # Answers as given, never cached, never forwarded; bound to addresses that may come later
  # (the OpenVPN server's end of the tunnel).
  ip netns exec "$S" /usr/sbin/dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
     --user=root --group=root --bind-dynamic --listen-address=10.77.0.2,fd77::2 --address=/#/10.77.0.77 \
     --cache-size=0 --log-queries --log-facility="$D"/dns-lan.log --pid-file= >/dev/null 2>&1 &
  echo $! > "$D"/dns-lan.pid
  tunnel_resolver_start
  for _ in $(seq 50); do pgrep -x -P "$(cat "$D"/nm.pid)" dnsmasq >/dev/null && break; sleep 0.1; done
  pgrep -x -P "$(cat "$D"/nm.pid)" dnsmasq >/dev/null || fail "NetworkManager did not start its dnsmasq (see $D/nm.log)"
  for name in lan tunnel; do kill -0 "$(cat "$D"/dns-$name.pid)" 2>/dev/null || fail "the $name resolver did not start"; done
  # Listening before it returns, so that the first lookup does not race their start.
  local sockets
  for _ in $(seq 100); do
    sockets=$(ip netns exec "$S" ss -Hlnu 2>/dev/null)
    case "$sockets" in *" 10.77.0.2:53 "*" 10.78.0.1:53 "* | *" 10.78.0.1:53 "*" 10.77.0.2:53 "*) return 0 ;; esac
    sleep 0.1
  done
  fail "the resolvers do not listen: $sockets"
}

# The tunnels' resolver. It does not always take up the OpenVPN server's end of the tunnel when
# the server's tun device comes after it (--bind-dynamic notwithstanding): a server started
# with a DNS server starts it anew once its tunnel address is there.
tunnel_resolver_start() {
  local p
  p=$(cat "$D"/dns-tunnel.pid 2>/dev/null)
  kill_pidfile "$D"/dns-tunnel.pid
  # Gone before the new one binds its addresses.
  if [ -n "$p" ]; then for _ in $(seq 30); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done; fi
  ip netns exec "$S" /usr/sbin/dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
     --user=root --group=root --bind-dynamic --listen-address=10.9.0.1,10.78.0.1 --address=/#/10.78.0.77 \
     --cache-size=0 --log-queries --log-facility="$D"/dns-tunnel.log --pid-file= >/dev/null 2>&1 &
  echo $! > "$D"/dns-tunnel.pid
}

# A property of NetworkManager's DNS manager as it reports it on its bus (Mode, RcManager).
dns_manager_property() {
  DBUS_SYSTEM_BUS_ADDRESS=unix:path=$D/bus.sock dbus-send --system --print-reply=literal \
    --dest=org.freedesktop.NetworkManager /org/freedesktop/NetworkManager/DnsManager \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.NetworkManager.DnsManager "string:$1" 2>/dev/null |
    awk '{print $2}'
}

# Switches NetworkManager's DNS handling (dnsmasq, default or none; resolv.conf symlink,
# unmanaged or immutable) and returns once it runs and reports that way: its dnsmasq up, or gone
# and resolv.conf naming the servers themselves.
dns_mode() {
  local mode=$1 rc=${2:-symlink} nm attr=-i reported=
  case "$mode" in dnsmasq | default | none) ;; *) fail "unknown DNS mode $mode" ;; esac
  case "$rc" in symlink | unmanaged) ;; immutable) attr=+i ;; *) fail "unknown resolv.conf handling $rc" ;; esac
  nm=$(cat "$D"/nm.pid)
  # The attribute of NetworkManager's own /etc/resolv.conf (see start), never the host's.
  nsenter -t "$nm" -m chattr $attr /etc/resolv.conf || fail "cannot set the attribute $attr of resolv.conf"
  printf '[main]\ndns=%s\nrc-manager=%s\n' "$mode" "${rc/immutable/symlink}" > "$D"/conf.d/dns.conf
  kill -HUP "$nm" || fail "NetworkManager is gone"
  # dns=none leaves resolv.conf unmanaged, whatever rc-manager says.
  [ "$mode" = none ] && rc=unmanaged
  for _ in $(seq 100); do
    reported="$(dns_manager_property Mode) $(dns_manager_property RcManager)"
    if [ "$reported" != "$mode $rc" ]; then
      :
    elif [ "$mode" = dnsmasq ]; then
      pgrep -x -P "$nm" dnsmasq >/dev/null && return 0
    elif [ "$mode" = none ] || { ! pgrep -x -P "$nm" dnsmasq >/dev/null &&
         ! nsenter -t "$nm" -m grep -q '^nameserver 127\.0\.0\.1$' /run/NetworkManager/resolv.conf; }; then
      return 0
    fi
    sleep 0.1
  done
  fail "NetworkManager did not switch to dns=$mode rc-manager=$rc (it reports: $reported; see $D/nm.log)"
}

case "$cmd" in
start)
  NAME=${3:-}
  [[ "$NAME" =~ ^kvs[0-9]+-[a-z0-9]*$ ]] || fail "NAME must look like kvs<pid>-<word>"
  [ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
  for t in ip NetworkManager nmcli dbus-daemon dbus-send openvpn openssl tcpdump ping; do
    command -v "$t" >/dev/null 2>&1 || [ -x "/usr/sbin/$t" ] || skip "$t is not installed"
  done
  [ -f /usr/lib/NetworkManager/VPN/nm-openvpn-service.name ] || skip "network-manager-openvpn is not installed"

  # Namespaces of owners that are gone.
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^kvs[0-9]+-'); do
    owner=${ns#kvs}; owner=${owner%%-*}
    kill -0 "$owner" 2>/dev/null || kill_namespace "$ns"
  done

  C=$NAME-c; S=$NAME-s
  mkdir -p "$D"/conf.d "$D"/sysconf.d "$D"/state "$D"/system-connections "$D"/pki "$D"/etc || fail "cannot write $D"
  chmod 700 "$D"
  printf 'C=%s\nS=%s\n' "$C" "$S" > "$D"/names
  ip netns add "$C" 2>/dev/null || skip "cannot create a network namespace here"
  ip netns add "$S" || fail "cannot create the second namespace"
  ip -n "$C" link set lo up && ip -n "$S" link set lo up || fail "loopback"
  # Made inside the namespaces: never visible in the host's.
  ip link add veth-c netns "$C" type veth peer name veth-s netns "$S" 2>/dev/null || skip "no veth links here"
  ip -n "$S" addr add 10.77.0.2/24 dev veth-s
  ip -n "$S" addr add fd77::2/64 dev veth-s nodad
  behind_gateway "$S" || fail "the addresses behind the gateway"
  ip -n "$S" link set veth-s up

  cat > "$D"/bus.conf <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$D/bus.sock</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
  cat > "$D"/nm.conf <<EOF
[main]
plugins=keyfile
dns=none
rc-manager=symlink
systemd-resolved=false
hostname-mode=none
auth-polkit=false
no-auto-default=*
dhcp=internal

[keyfile]
path=$D/system-connections

[logging]
level=INFO
domains=ALL:INFO,VPN:DEBUG,VPN_PLUGIN:DEBUG

[connectivity]
enabled=false
EOF
  # The bus runs in the server's namespace (its socket is a file, reached from anywhere), so
  # that everything the sandbox started goes with its namespaces, also after a crash.
  ip netns exec "$S" dbus-daemon --config-file="$D"/bus.conf --fork --print-pid=3 3>"$D"/bus.pid \
    || skip "dbus-daemon does not start"
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$D/bus.sock
  # ip netns exec gives a mount namespace of its own: /run and NetworkManager's state folder
  # are private tmpfs there; /etc takes a layer of its own (an overlay whose upper part is a
  # tmpfs), where /etc/resolv.conf is a plain file of the sandbox's that NetworkManager
  # rewrites as on a desktop (rc-manager=symlink), and nothing it or a test writes there
  # reaches the host's /etc; NetworkManager is never started without it. /sys read-only makes
  # NetworkManager manage devices without udev; OpenVPN clears the environment before
  # NetworkManager's helper runs, which then finds the private bus at the default path.
  ip netns exec "$C" unshare -u -- sh -c '
    mount -t tmpfs nmetc '"$D"'/etc && mkdir '"$D"'/etc/upper '"$D"'/etc/work &&
    mount -t overlay nmetc -o lowerdir=/etc,upperdir='"$D"'/etc/upper,workdir='"$D"'/etc/work /etc &&
    rm -f /etc/resolv.conf && echo "# the sandbox" > /etc/resolv.conf &&
    mount -t tmpfs nmrun /run && mount -t tmpfs nmlib /var/lib/NetworkManager &&
    mount -o remount,ro /sys &&
    mkdir -p /run/dbus && ln -s '"$D"'/bus.sock /run/dbus/system_bus_socket &&
    exec NetworkManager --debug --config='"$D"'/nm.conf --config-dir='"$D"'/conf.d \
       --system-config-dir='"$D"'/sysconf.d --state-file='"$D"'/state/NetworkManager.state \
       --intern-config='"$D"'/state/intern.conf --pid-file='"$D"'/state/nm.pid' > "$D"/nm.log 2>&1 &
  echo $! > "$D"/nm.pid
  up=
  for _ in $(seq 150); do
    nmcli -t -f RUNNING general 2>/dev/null | grep -q running && { up=1; break; }
    kill -0 "$(cat "$D"/nm.pid)" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$up" ] || skip "NetworkManager does not come up in a namespace here (see $D/nm.log)"
  # The local network, with a gateway: a VPN needs a parent connection.
  nmcli connection add type ethernet ifname veth-c con-name lan autoconnect no \
     ipv4.method manual ipv4.addresses 10.77.0.1/24 ipv4.gateway 10.77.0.2 \
     ipv6.method manual ipv6.addresses fd77::1/64 ipv6.gateway fd77::2 >/dev/null || fail "LAN profile refused"
  nmcli --wait 20 connection up lan >/dev/null || skip "NetworkManager does not bring a veth link up here"

  # A throw-away PKI: the server's certificate, signed by a CA the client profile carries.
  (
    cd "$D"/pki &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt \
       -days 2 -subj /CN=test-ca &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
       -subj /CN=server &&
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 \
       -extfile <(printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n')
  ) >/dev/null 2>&1 || fail "openssl could not make the test PKI"
  chmod 600 "$D"/pki/*.key
  # The server checks the user name and password against DIR/expected (two lines, written by
  # the test); they reach the script in a file, never on a command line.
  cat > "$D"/verify.sh <<EOF
#!/bin/sh
[ "\$(sed -n 1p "\$1")" = "\$(sed -n 1p $D/expected)" ] && [ "\$(sed -n 2p "\$1")" = "\$(sed -n 2p $D/expected)" ]
EOF
  chmod 700 "$D"/verify.sh
  ;;

server-start)
  . "$D"/names
  push=()
  [ -n "${3:-}" ] && push=(--push "dhcp-option DNS $3")
  ip netns exec "$S" openvpn "${push[@]}" --mode server --tls-server --server 10.9.0.0 255.255.255.0 --topology subnet \
     --dev tun1 --dev-type tun --proto udp --local 10.76.0.1 --lport 1194 \
     --ca "$D"/pki/ca.crt --cert "$D"/pki/server.crt --key "$D"/pki/server.key --dh none \
     --verify-client-cert none --username-as-common-name \
     --script-security 2 --auth-user-pass-verify "$D"/verify.sh via-file --tmp-dir "$D" \
     --writepid "$D"/server.pid --log "$D"/server.log --verb 3 --daemon || fail "the OpenVPN server did not start"
  up=
  for _ in $(seq 50); do grep -q "Initialization Sequence Completed" "$D"/server.log 2>/dev/null && { up=1; break; }; sleep 0.1; done
  [ -n "$up" ] || fail "the OpenVPN server did not come up (see $D/server.log)"
  if [ -n "${3:-}" ] && [ -s "$D"/dns-tunnel.pid ]; then
    tunnel_resolver_start
    for _ in $(seq 100); do
      ip netns exec "$S" ss -Hlnu 2>/dev/null | grep -q " 10\.9\.0\.1:53 " && exit 0
      sleep 0.1
    done
    fail "the tunnels' resolver does not listen on 10.9.0.1"
  fi
  ;;

server-stop)
  p=$(cat "$D"/server.pid 2>/dev/null)
  kill_pidfile "$D"/server.pid
  # Gone before it returns: a server started next finds its port free.
  if [ -n "$p" ]; then for _ in $(seq 30); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done; fi
  ;;

lan-routes)
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$D/bus.sock
  push_lan_routes || fail "the LAN's routes were refused"
  ;;

lan-public)
  . "$D"/names
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$D/bus.sock
  ip -n "$S" addr add 45.78.0.1/8 dev veth-s &&
  ip -n "$S" addr add 2001:db8:77:1::1/64 dev veth-s nodad &&
  ip -n "$S" addr add 192.168.77.2/24 dev veth-s || fail "the LAN's public and printer addresses"
  nmcli connection modify lan +ipv4.addresses 45.78.0.77/8 +ipv4.addresses 192.168.77.1/24 \
     +ipv6.addresses 2001:db8:77:1::77/64 &&
  nmcli --wait 20 device reapply veth-c >/dev/null || fail "the LAN's public addresses were refused"
  ;;

drop-tunnel)
  . "$D"/names
  for p in $(ip netns pids "$C" 2>/dev/null); do
    [ "$(cat /proc/"$p"/comm 2>/dev/null)" = openvpn ] && kill "$p"
  done
  ;;

capture-start)
  . "$D"/names
  # One capture at a time: the one before ends before the file starts anew.
  if [ -s "$D"/tcpdump.pid ]; then
    p=$(cat "$D"/tcpdump.pid)
    kill "$p" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$p" 2>/dev/null && kill -9 "$p" 2>/dev/null
    rm -f "$D"/tcpdump.pid
  fi
  # The last capture's log goes first: its "listening on" is not this one's (the redirection
  # below truncates the file only once the new process runs, maybe after the first check).
  rm -f "$D"/tcpdump.log "$D"/capture.pcap
  # --immediate-mode: without it libpcap hands packets over in blocks, up to a second late,
  # and a count taken right after a packet was sent may miss it.
  ip netns exec "$S" tcpdump -i veth-s -n -U --immediate-mode -Z root -w "$D"/capture.pcap "$3" >"$D"/tcpdump.log 2>&1 &
  echo $! > "$D"/tcpdump.pid
  # Returns once it captures: on a busy machine tcpdump takes seconds to start.
  for _ in $(seq 150); do
    grep -q "listening on" "$D"/tcpdump.log 2>/dev/null && exit 0
    kill -0 "$(cat "$D"/tcpdump.pid)" 2>/dev/null || break
    sleep 0.1
  done
  fail "the capture did not start: $(cat "$D"/tcpdump.log)"
  ;;

dns-start)
  . "$D"/names
  dns_start
  ;;

lookup)
  set -o pipefail
  # In NetworkManager's own mount namespace, where its resolv.conf is, bound over
  # /etc/resolv.conf for this lookup alone. A lookup that gets no answer gives up after 4 s
  # (two tries of 2 s) rather than the system's 10.
  RES_OPTIONS="timeout:2 attempts:2" nsenter -t "$(cat "$D"/nm.pid)" -m -n unshare -m -- sh -c \
    'mount --bind /run/NetworkManager/resolv.conf /etc/resolv.conf && exec getent ahostsv4 "$1"' lookup "$3" \
    | awk '{print $1}' | sort -u
  exit
  ;;

resolvers)
  nsenter -t "$(cat "$D"/nm.pid)" -m cat /run/NetworkManager/no-stub-resolv.conf | awk '$1 == "nameserver" {print $2}'
  exit
  ;;

dns-mode)
  dns_mode "${3:-}" "${4:-}"
  ;;

resolv-conf)
  nsenter -t "$(cat "$D"/nm.pid)" -m cat /run/NetworkManager/resolv.conf | awk '$1 == "nameserver" {print $2}'
  exit
  ;;

capture-count)
  tcpdump -r "$D"/capture.pcap -n "$3" 2>/dev/null | wc -l
  ;;

capture-show)
  tcpdump -r "$D"/capture.pcap -n -tt "$3" 2>/dev/null
  ;;

stop)
  [ -f "$D"/names ] || exit 0
  . "$D"/names
  ikev2_stop
  kill_pidfile "$D"/tcpdump.pid
  kill_pidfile "$D"/dns-lan.pid
  kill_pidfile "$D"/dns-tunnel.pid
  kill_pidfile "$D"/server.pid
  kill_pidfile "$D"/nm.pid
  # What NetworkManager started (the OpenVPN plugin and client) ends with its namespace.
  kill_namespace "$C"
  kill_namespace "$S"
  kill_pidfile "$D"/bus.pid
  rm -f "$D"/bus.sock "$D"/names
  ;;

ikev2-start)
  . "$D"/names
  ikev2_start "${3:-}"
  ;;

ikev2-stop)
  ikev2_stop
  ;;

ikev2-drop-tunnel)
  . "$D"/names
  for p in $(ip netns pids "$C" 2>/dev/null); do
    [ "$(cat /proc/"$p"/comm 2>/dev/null)" = charon-nm ] && kill "$p"
  done
  ;;

*)
  fail "unknown command $cmd"
  ;;
esac
exit 0
