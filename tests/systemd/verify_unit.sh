#!/usr/bin/env bash
# The service unit and its socket unit (beside the service's template) as systemd reads them:
# systemd-analyze verify finds no fault in them, with the service's ExecStart pointed at the
# built program (verify checks that it exists and can be run), and the service is the socket's.
# Usage: verify_unit.sh UNIT_TEMPLATE VELMOR_SNDD
set -euo pipefail
template=$1
program=$(realpath "$2")
command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e "s|@VELMOR_SNDD_PROGRAM@|$program|" -e "s|@VELMOR_SND_SETTINGS@|$work/velmor_snd.conf|" \
    "$template" >"$work/velmor_sndd.service"
cp "$(dirname "$template")/velmor_sndd.socket" "$work/"
# The manual page is checked where it is installed, not here.
if ! systemd-analyze verify --man=no "$work/velmor_sndd.service" "$work/velmor_sndd.socket" \
    >"$work/verify.log" 2>&1; then
    cat "$work/verify.log" >&2
    echo "FAIL: systemd-analyze verify"
    exit 1
fi
# Anything it says about the unit is a fault too (it exits 0 for some warnings).
if grep -q "velmor_sndd\.\(service\|socket\)" "$work/verify.log"; then
    cat "$work/verify.log" >&2
    echo "FAIL: systemd-analyze has remarks on the unit"
    exit 1
fi
# The service needs the socket and starts after it (so the socket is bound before the program
# looks for it), and enabling the service enables the socket.
key() { sed -n "s/^$1=//p" "$2"; }
[[ " $(key Requires "$work/velmor_sndd.service") " == *" velmor_sndd.socket "* ]] ||
    { echo "FAIL: the service does not require velmor_sndd.socket"; exit 1; }
[[ " $(key After "$work/velmor_sndd.service") " == *" velmor_sndd.socket "* ]] ||
    { echo "FAIL: the service is not ordered after velmor_sndd.socket"; exit 1; }
[ "$(key Also "$work/velmor_sndd.service")" == velmor_sndd.socket ] ||
    { echo "FAIL: enabling the service does not enable the socket (Also=)"; exit 1; }
# One socket on the front-desk port for IPv4 and IPv6, with a queue for a busy property.
[ "$(key ListenStream "$work/velmor_sndd.socket")" == 3000 ] &&
    [ "$(key BindIPv6Only "$work/velmor_sndd.socket")" == both ] &&
    [ "$(key Backlog "$work/velmor_sndd.socket")" == 1024 ] ||
    { echo "FAIL: the socket unit's [Socket]: $(grep -v '^#' "$work/velmor_sndd.socket")"; exit 1; }
echo "PASS"
