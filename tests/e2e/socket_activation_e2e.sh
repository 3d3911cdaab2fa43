#!/usr/bin/env bash
# velmor_sndd serving the listening socket that a service manager holds across its restarts,
# with socket_holder.py standing in for systemd: a request served through the handed socket and
# the start line saying so; restarts under load refusing no front desk and losing no answer to a
# line that went out; a handed socket that is no listening TCP socket failing the start. The real
# programs on their fixed ports inside a private network namespace.
# Usage: socket_activation_e2e.sh BUILD_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
holder=$(cd "$(dirname "$0")/../support" && pwd)/socket_holder.py
# shellcheck source=../support/netns.sh
. "$(dirname "$0")/../support/netns.sh" "$@"
command -v python3 >/dev/null || { echo "SKIP: python3 is missing"; exit 77; }
# shellcheck source=../support/scratch.sh
. "$(dirname "$0")/../support/scratch.sh"
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/gateway.err" ] && sed 's/^/gateway stderr: /' "$work/gateway.err" >&2
    [ -f "$work/holder.out" ] && sed 's/^/holder: /' "$work/holder.out" >&2
    exit 1
}
# shellcheck source=../support/lines.sh
. "$(dirname "$0")/../support/lines.sh"
# Polls a file until the pattern has matched at least n lines, for at most 20 s; a file has no
# event to wait on.
wait_for_count() { # file, pattern, n
    local _
    for _ in $(seq 400); do
        [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
        sleep 0.05
    done
    return 1
}

version=$("$bin/velmor_sndd" --version | cut -d' ' -f2)
success='<?xml version="1.0" encoding="UTF-8"?> <keyanswer res-code="0" text=""/>'
failure() { echo "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <keyanswer res-code=\"1\" text=\"$1\"/>"; }

# The lock-system stand-in for the whole script; every line it gets is one line of its output.
"$bin/tools/locksim" --code-by-room >"$work/locksim.out" &
wait_for_line "$work/locksim.out" "listening on 127.0.0.1:8264" || fail "locksim did not start"

# The holder (its options up to --) and the gateway with the options after --; the holder's lines
# on fd 5, the gateway's appended to gateway.out and gateway.err over its restarts (exec keeps
# the process the holder started, whose pid LISTEN_PID names).
hold() { # holder options..., --, gateway options...
    local options=()
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    rm -f "$work/holder.pipe"
    mkfifo "$work/holder.pipe"
    # shellcheck disable=SC2016 # expanded by the shell the holder starts
    python3 "$holder" "${options[@]}" -- /bin/sh -c 'exec "$@" >>"$0.out" 2>>"$0.err"' \
        "$work/gateway" "$bin/velmor_sndd" "$@" >"$work/holder.pipe" 2>"$work/holder.err" &
    held=$!
    exec 5<"$work/holder.pipe"
}
# Reads the holder's next line; it must match the pattern.
holder_says() { # pattern, what
    local line
    IFS= read -r -t 30 -u 5 line || fail "no holder line for $2"
    echo "$line" >>"$work/holder.out"
    [[ "$line" =~ $1 ]] || fail "$2: the holder said [$line]"
    said=$line
}

# --- A request through the handed socket; the start line says whose sockets are served, and the
# port and address given are not used: the holder's socket alone listens, with its own queue.
hold --port 3000 --backlog 1024 -- --port 3001 --listen 127.0.0.1 --allow 127.0.0.2
holder_says '^socket_holder: holding 127\.0\.0\.1:3000$' "the held socket"
holder_says '^socket_holder: started [0-9]+$' "the start"
wait_for_line "$work/gateway.err" "^velmor_sndd: connected to the lock system" || fail "no link"
expect_start="velmor_sndd: version $version listening on 127.0.0.1 port 3000 (sockets from the service manager), front desks from 127.0.0.2 only, open files up to "
grep -qF -- "$expect_start" "$work/gateway.err" || fail "start line: $(grep listening "$work/gateway.err")"
grep -qx "velmor_sndd: the port and listen addresses given are not used: the sockets from the service manager are served (its socket unit says where)" \
    "$work/gateway.err" || fail "no word that --port and --listen are not used"
answer=$("$bin/tools/keyreq" --source 127.0.0.2 --room 1001) || fail "keyreq: exit status $?"
[ "$answer" == "$success" ] || fail "answer through the handed socket: $answer"
# The allow-list holds on the handed socket too: 127.0.0.1 is closed unanswered.
status=0
"$bin/tools/keyreq" --room 1001 >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "a front desk not allowed: keyreq exit status $status, expected 2"
# The queue is the holder's (1024), not the program's own 15: it did not listen anew.
listening=$(ss -Hltn)
[ "$(echo "$listening" | awk '$4 == "127.0.0.1:3000" { print $3 }')" == 1024 ] ||
    fail "the socket's queue was changed: $listening"
echo "$listening" | grep -q ':3001 ' && fail "the program bound its own port 3001: $listening"
kill -TERM "$held"
holder_says '^socket_holder: [0-9]+ ended with status 0$' "the stop"
wait "$held" || fail "holder exit status $?"

# --- Restarts under load: front desks (keyreq, a connection each request) asking back to back
# while the program is restarted with the socket held. None is refused (keyreq status 3), every
# answer is its room's (or the failure with an empty code while the new link comes up), and every
# line the lock system got was answered to its front desk.
: >"$work/gateway.err"
hold --port 3000 --
holder_says '^socket_holder: holding 127\.0\.0\.1:3000$' "the held socket (load)"
holder_says '^socket_holder: started [0-9]+$' "the start (load)"
wait_for_line "$work/gateway.err" "^velmor_sndd: connected to the lock system" || fail "no link"
lines_before=$(grep -c ' line [0-9]*: ' "$work/locksim.out" || true)
front_desk() { # room: asks until told to stop; one status and answer a line in its file
    local answer status
    while [ ! -e "$work/stop-asking" ]; do
        status=0
        answer=$("$bin/tools/keyreq" --room "$1" --timeout 20000 2>/dev/null) || status=$?
        echo "$status $answer" >>"$work/asked.$1"
    done
}
for room in 1001 1003 1102; do front_desk "$room" & done
desks=$(jobs -p | tail -3)
restarts=5
for round in $(seq "$restarts"); do
    # Some answers from this program first, so that every restart meets requests under way.
    wait_for_count "$work/asked.1003" . $((round * 5)) || fail "no answers before restart $round"
    kill -HUP "$held"
    holder_says '^socket_holder: [0-9]+ ended with status 0$' "restart $round: the stop"
    holder_says '^socket_holder: started [0-9]+$' "restart $round: the start"
    wait_for_count "$work/gateway.err" "^velmor_sndd: connected to the lock system" $((round + 1)) ||
        fail "restart $round: no link"
done
wait_for_count "$work/asked.1003" . $(((restarts + 1) * 5)) || fail "no answers after the restarts"
touch "$work/stop-asking"
# shellcheck disable=SC2086 # one process id per word
wait $desks
kill -TERM "$held"
holder_says '^socket_holder: [0-9]+ ended with status 0$' "the stop after the load"
wait "$held" || fail "holder exit status $?"
[ "$(grep -c "listening on 127.0.0.1 port 3000 (sockets from the service manager)" "$work/gateway.err")" -eq $((restarts + 1)) ] ||
    fail "not every start served the held socket"

refused=0 asked=0 answered=0 unanswered=0 wrong=0
for room in 1001 1003 1102; do
    case $room in
    1001) own=$success ;;
    *) own=$(failure "${room: -3}") ;;
    esac
    while read -r status answer; do
        asked=$((asked + 1))
        case $status in
        3) refused=$((refused + 1)) ;;
        2) unanswered=$((unanswered + 1)) ;;
        0 | 1)
            if [ "$answer" == "$own" ]; then
                answered=$((answered + 1))
            elif [ "$answer" != "$(failure "")" ]; then
                wrong=$((wrong + 1))
                echo "wrong answer for room $room: $answer" >&2
            fi
            ;;
        *) fail "keyreq exit status $status for room $room" ;;
        esac
    done <"$work/asked.$room"
done
lines=$(($(grep -c ' line [0-9]*: ' "$work/locksim.out") - lines_before))
echo "restarts under load: $asked requests, $answered answered with their room's code," \
    "$unanswered closed unanswered, $refused refused; the lock system got $lines lines"
[ "$refused" -eq 0 ] || fail "$refused front desks refused during the restarts"
[ "$wrong" -eq 0 ] || fail "$wrong wrong answers"
# A line that went out and got no answer to its front desk would be a key made unannounced.
[ "$lines" -eq "$answered" ] || fail "$lines lines reached the lock system, $answered were answered"

# --- A handed socket that is no listening TCP socket fails the start, naming it.
for kind in udp unlistened file; do
    : >"$work/gateway.err"
    hold --kind "$kind" --
    holder_says '^socket_holder: holding ' "the held $kind"
    where=${said#socket_holder: holding }
    holder_says '^socket_holder: started [0-9]+$' "the start with $kind"
    holder_says '^socket_holder: [0-9]+ ended with status 1$' "the start failure with $kind"
    status=0
    wait "$held" || status=$?
    [ "$status" -eq 1 ] || fail "$kind: holder exit status $status, expected the program's 1"
    case $kind in
    udp) what="a UDP socket on $where, not a TCP socket" ;;
    unlistened) what="a TCP socket on $where that is not listening" ;;
    file) what="not a socket but a character device" ;;
    esac
    expected="velmor_sndd: cannot serve the sockets from the service manager: descriptor 3 is $what; a listening TCP socket is needed"
    grep -qxF -- "$expected" "$work/gateway.err" ||
        fail "$kind: expected [$expected], got [$(cat "$work/gateway.err")]"
done
echo "PASS"
