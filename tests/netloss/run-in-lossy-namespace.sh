#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose loopback delays UDP packets by 50 ms
# (an NFQUEUE queue held by udp_delay_queue) and, once the command asks, loses 5 % of them at
# random (iptables' statistic match): WebRTC media under loss, with the signalling (TCP)
# untouched. Nothing leaves the namespace, which has no interface but lo.
#
#     run-in-lossy-namespace.sh UDP_DELAY_QUEUE COMMAND [ARGS...]
#
# The command finds this script in QUORVANE_LOSSY_NAMESPACE_SCRIPT and runs it with the single
# argument start-loss when the loss should begin, and stop-loss when it should end. Exits 77 (ctest's skip) only when no network
# namespace can be made here.
set -euo pipefail

loss=0.05
delay_ms=50
queue=0

# The rules below belong in the namespace made here alone, never on the machine's own interfaces.
only_loopback() {
  [ "$(ip -o link show | wc -l)" = 1 ] && ip -o link show lo >/dev/null 2>&1 ||
    { echo "netloss: refusing to change a network namespace with interfaces other than lo" >&2; exit 1; }
}

# Dropped on the way in, as a network would: a drop on the way out fails the sender's send.
loss_rule=(INPUT -i lo -p udp -m statistic --mode random --probability "$loss" -j DROP)

if [ "$#" = 1 ] && [ "$1" = start-loss ]; then
  only_loopback
  iptables -C "${loss_rule[@]}" 2>/dev/null || iptables -A "${loss_rule[@]}"
  echo "netloss: loopback UDP now loses $loss" >&2
  exit 0
fi

if [ "$#" = 1 ] && [ "$1" = stop-loss ]; then
  only_loopback
  if iptables -C "${loss_rule[@]}" 2>/dev/null; then
    iptables -L INPUT -v -n >&2
    iptables -D "${loss_rule[@]}"
    echo "netloss: loopback UDP no longer loses packets" >&2
  fi
  exit 0
fi

if [ "${1:-}" != --inside ]; then
  if ! unshare --net true 2>/dev/null; then
    echo "netloss: SKIPPED: this machine cannot create a network namespace (unshare --net needs root)" >&2
    exit 77
  fi
  export QUORVANE_LOSSY_NAMESPACE=1
  QUORVANE_LOSSY_NAMESPACE_SCRIPT=$(realpath "$0")
  export QUORVANE_LOSSY_NAMESPACE_SCRIPT
  exec unshare --net "$0" --inside "$@"
fi

delay_queue=$2
shift 2
for tool in ip iptables; do
  command -v "$tool" >/dev/null || { echo "netloss: $tool is missing (scripts/bootstrap installs it)" >&2; exit 1; }
done

only_loopback
ip link set lo up
iptables -A OUTPUT -o lo -p udp -j NFQUEUE --queue-num "$queue"

# The queue must be held before any UDP flows: a queue nobody holds drops everything.
ready=$(mktemp -u)
mkfifo "$ready"
"$delay_queue" "$queue" "$delay_ms" >"$ready" &
holder=$!
trap 'kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null || true; rm -f "$ready"' EXIT
if ! timeout 10 head -n 1 "$ready" | grep -qx ready; then
  echo "netloss: udp_delay_queue did not start" >&2
  exit 1
fi
echo "netloss: loopback UDP is delayed ${delay_ms} ms" >&2

status=0
"$@" || status=$?
iptables -L -v -n >&2
exit "$status"
