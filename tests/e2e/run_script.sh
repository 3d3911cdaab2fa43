#!/usr/bin/env bash
# ./run as a newcomer meets it, on the fixed ports in a private network namespace, against the
# build it makes (the source folder's build/, already built): its own --help and nothing else,
# each program's lines prefixed, the hint only once the gateway listens, and with port 3000
# taken, a failure said and no hint.
set -uo pipefail
. "$(dirname "$0")/../support/netns.sh" "$@"
source_dir=$1
# ./run installs what is missing: a test must not change the machine, so it runs only where
# nothing is.
while read -r package; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || {
        echo "SKIP: $package is not installed, and ./run would install it"
        exit 77
    }
done < <(grep -v '^#' "$source_dir/scripts/packages-run")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    echo "--- ./run said:"
    cat "$work/run.out" 2>/dev/null
    exit 1
}

# --help: its own usage, at once, with nothing checked, built or started.
"$source_dir/run" --help >"$work/help.out" 2>&1 || fail "./run --help: exit $?"
head -1 "$work/help.out" | grep -q '^Usage: ./run ' || fail "./run --help: $(head -3 "$work/help.out")"
if grep -q '^\[' "$work/help.out"; then fail "./run --help did more than help: $(cat "$work/help.out")"; fi

# Until the file holds a line matching the pattern, for at most 60 s (a build may come first).
wait_for() { # FILE PATTERN
    local _
    for _ in $(seq 600); do
        grep -Eq "$2" "$1" && return 0
        sleep 0.1
    done
    return 1
}

# Port 3000 taken: the gateway's own failure, prefixed, then ./run's, and no hint.
python3 -c 'import socket, time
s = socket.socket(); s.bind(("0.0.0.0", 3000)); s.listen(); time.sleep(120)' &
holder=$!
for _ in $(seq 50); do [ -n "$(ss -Hltn 'sport = :3000')" ] && break; sleep 0.1; done
status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$source_dir/run" >"$work/run.out" 2>&1 || status=$?
kill "$holder"
wait "$holder" 2>/dev/null
[ "$status" -eq 1 ] || fail "port 3000 taken: exit $status"
grep -q '^\[gateway\] velmor_sndd: cannot listen on port 3000: ' "$work/run.out" || fail "no failure from the gateway"
grep -q '^\[run\] velmor_sndd is not listening on port 3000 (exit 1)' "$work/run.out" || fail "no failure from ./run"
if grep -q '^\[run\] ready' "$work/run.out"; then fail "a hint although the gateway did not start"; fi

# Serving: the stand-in's and the gateway's lines prefixed, the hint after the gateway listens,
# and a request answered with the stand-in's code.
env -u DISPLAY -u WAYLAND_DISPLAY "$source_dir/run" --code 005 >"$work/run.out" 2>&1 &
run=$!
wait_for "$work/run.out" '^\[run\] ready: try build/tools/keyreq --room 1110' || fail "no hint"
listening_at=$(grep -n '^\[gateway\] velmor_sndd: version .* listening on port 3000' "$work/run.out" | cut -d: -f1)
hint_at=$(grep -n '^\[run\] ready' "$work/run.out" | cut -d: -f1)
[ -n "$listening_at" ] && [ "$listening_at" -lt "$hint_at" ] || fail "the hint came before the gateway listened"
grep -q '^\[lock system\] locksim: listening on 127.0.0.1:8264$' "$work/run.out" || fail "the stand-in's lines not prefixed"
answer=$("$source_dir/build/tools/keyreq" --room 1110 2>/dev/null)
[ "$answer" == '<?xml version="1.0" encoding="UTF-8"?> <keyanswer res-code="1" text="005"/>' ] ||
    fail "answer: $answer"
wait_for "$work/run.out" '^\[gateway\] 005$' || fail "the gateway's log lines not prefixed"
wait_for "$work/run.out" '^\[lock system\] conn 1 line 1: ' || fail "the stand-in's line not prefixed"
# TERM: a background job of a script ignores SIGINT.
kill -TERM "$run"
status=0
wait "$run" 2>/dev/null || status=$?
[ "$status" -eq 0 ] || fail "exit $status after SIGTERM"
[ -z "$(ss -Hltn "sport = :3000 or sport = :8264")" ] || fail "a program left running"
echo "PASS"
