#!/usr/bin/env bash
# Restarts under load: front desks (keyreq, one connection a request, as many desks as asked)
# ask back to back while velmor_sndd is restarted N times, in two runs:
#   plain  the program binds port 3000 itself; a restart is SIGTERM, its end, a new start
#   held   the port is a listening socket held across restarts (tests/support/socket_holder.py,
#          standing in for systemd's velmor_sndd.socket); a restart is the same on that socket
# Counted for each run: connections refused (keyreq could not connect), connections closed
# unanswered (no line went out for them), answers lost for a line that went out (the lines the
# lock-system stand-in answered against the answers with a code the front desks received; its
# keys made against the success answers), wrong answers, and the slowest answer (keyreq's whole
# run: start, connect, request, answer). locksim --code-by-room on 8264, all on the fixed ports
# inside a private network namespace. Not part of ./test or CTest.
#
# Usage: bench/run-restart.sh [options]
#   --build DIR      build folder (default build; the programs are built there)
#   --restarts N     restarts of each run (default 20)
#   --every MS       milliseconds between the end of a restart and the next (default 1000)
#   --desks N        front desks asking at once (default 4)
# Exit status: 0 done, 1 refused or lost answers or wrong answers with the socket held (or a
# step failed), 2 bad command line.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '/^# Usage:/,/^# step failed/s/^# \{0,1\}//p' "$0"; }
build=build
restarts=20
every=1000
desks=4
# shellcheck source=bench/common.sh
source bench/common.sh
read_counts run-restart.sh 999999 restarts every desks -- "$@"
[ "$desks" -le 9 ] || { echo "run-restart.sh: at most 9 desks" >&2; exit 2; }

if [ -z "${VELMOR_IN_NETNS:-}" ]; then
    [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j2 --target locksim velmor_sndd keyreq >/dev/null
    exec unshare -n env VELMOR_IN_NETNS=1 bash "$0" --build "$build" --restarts "$restarts" \
        --every "$every" --desks "$desks"
fi
ip link set lo up

bin=$(cd "$build" && pwd)
holder=$PWD/tests/support/socket_holder.py
work=$(mktemp -d)
locksim=
gateway=
desk_pids=()
cleanup() {
    touch "$work/stop-asking"
    for pid in "${desk_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -z "$gateway" ] || { kill -TERM "$gateway" 2>/dev/null; wait "$gateway" 2>/dev/null || true; }
    [ -z "$locksim" ] || { kill -TERM "$locksim" 2>/dev/null; wait "$locksim" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "run-restart.sh: $*" >&2
    [ -f "$work/gateway.err" ] && tail -5 "$work/gateway.err" >&2
    exit 1
}
# Polls a file until the pattern has matched at least n lines, for at most 60 s.
wait_for_count() { # file, pattern, n
    for _ in $(seq 1200); do
        [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
        sleep 0.05
    done
    return 1
}

"$bin/tools/locksim" --code-by-room >"$work/locksim.out" &
locksim=$!
wait_for_count "$work/locksim.out" "listening on" 1 || fail "locksim did not start"

# One front desk: room 100N, asking until told to stop; a line a request: keyreq's exit status,
# the start and end (EPOCHREALTIME) and the answer.
front_desk() { # run, room
    local status answer began
    while [ ! -e "$work/stop-asking" ]; do
        status=0
        began=$EPOCHREALTIME
        answer=$("$bin/tools/keyreq" --room "$2" --timeout 60000 2>/dev/null) || status=$?
        echo "$status $began $EPOCHREALTIME $answer" >>"$work/$1.desk.$2"
    done
}

# Starts the gateway of the run; its lines are appended to gateway.err over its restarts.
start_gateway() { # run
    if [ "$1" == held ]; then
        # shellcheck disable=SC2016 # expanded by the shell the holder starts
        python3 "$holder" --port 3000 -- /bin/sh -c 'exec "$@" >/dev/null 2>>"$0"' \
            "$work/gateway.err" "$bin/velmor_sndd" >>"$work/holder.out" 2>&1 &
    else
        "$bin/velmor_sndd" >/dev/null 2>>"$work/gateway.err" &
    fi
    gateway=$!
}
restart_gateway() { # run
    if [ "$1" == held ]; then
        kill -HUP "$gateway"
    else
        kill -TERM "$gateway"
        wait "$gateway" || fail "velmor_sndd exit status $? on SIGTERM"
        start_gateway plain
    fi
}

# One run: the gateway started, the desks asking, N restarts, each once the program before it
# has its link; then the figures.
run() { # name
    local name=$1 lines_before made_before starts=1
    : >"$work/gateway.err"
    rm -f "$work/stop-asking"
    start_gateway "$name"
    wait_for_count "$work/gateway.err" "connected to the lock system" 1 || fail "$name: no link"
    lines_before=$(grep -c ' line [0-9]*: ' "$work/locksim.out" || true)
    made_before=$(grep -Ec ' line [0-9]*: .*RS00[12]' "$work/locksim.out" || true)
    desk_pids=()
    for desk in $(seq "$desks"); do
        front_desk "$name" $((1000 + desk)) &
        desk_pids+=($!)
    done
    for round in $(seq "$restarts"); do
        sleep "$(awk -v ms="$every" 'BEGIN { print ms / 1000 }')"
        restart_gateway "$name"
        starts=$((starts + 1))
        wait_for_count "$work/gateway.err" "connected to the lock system" "$starts" ||
            fail "$name: restart $round: no link"
    done
    sleep "$(awk -v ms="$every" 'BEGIN { print ms / 1000 }')"
    touch "$work/stop-asking"
    for pid in "${desk_pids[@]}"; do wait "$pid"; done
    desk_pids=()
    kill -TERM "$gateway"
    wait "$gateway" || fail "$name: exit status $? on SIGTERM"
    gateway=
    local handed
    handed=$(grep -c "(sockets from the service manager)" "$work/gateway.err" || true)
    if [ "$name" == held ] && [ "$handed" -ne "$starts" ]; then
        fail "held: $handed of $starts starts served the held socket"
    fi
    # Every line the stand-in got was answered by the time the gateway stopped.
    local lines made
    lines=$(($(grep -c ' line [0-9]*: ' "$work/locksim.out") - lines_before))
    made=$(($(grep -Ec ' line [0-9]*: .*RS00[12]' "$work/locksim.out") - made_before))
    cat "$work/$name".desk.* | awk -v name="$name" -v lines="$lines" -v made="$made" \
        -v starts="$starts" '
        function own(room, code) {
            code = substr(room, length(room) - 2)
            if (code == "001" || code == "002") return "<keyanswer res-code=\"0\" text=\"\"/>"
            return "<keyanswer res-code=\"1\" text=\"" code "\"/>"
        }
        {
            asked++
            ms = ($3 - $2) * 1000
            if ($1 == 3) { refused++; next }
            if ($1 == 2) { unanswered++; next }
            if (ms > slowest) slowest = ms
            answer = $0; sub(/^[^<]*<\?xml[^>]*> /, "", answer)
            if (answer == "<keyanswer res-code=\"1\" text=\"\"/>") { empty++; next }
            coded++
            if (answer ~ /res-code="0"/) madeAnswers++
        }
        END {
            printf "%s %d %d %d %d %d %d %d %d %d %.0f\n", name, starts - 1, asked, refused,
                unanswered, empty, coded, lines, made, madeAnswers, slowest
        }' >>"$work/figures.raw"
    # Wrong answers: checked per desk, as each asks for its own room.
    local wrong=0
    for file in "$work/$name".desk.*; do
        local room=${file##*.} expected
        case ${room: -3} in
        001 | 002) expected='<?xml version="1.0" encoding="UTF-8"?> <keyanswer res-code="0" text=""/>' ;;
        *) expected="<?xml version=\"1.0\" encoding=\"UTF-8\"?> <keyanswer res-code=\"1\" text=\"${room: -3}\"/>" ;;
        esac
        wrong=$((wrong + $(awk -v own="$expected" -v empty='<?xml version="1.0" encoding="UTF-8"?> <keyanswer res-code="1" text=""/>' '
            ($1 == 0 || $1 == 1) {
                answer = $0; sub(/^[0-9]+ [0-9.]+ [0-9.]+ /, "", answer)
                if (answer != own && answer != empty) wrong++
            }
            END { print wrong + 0 }' "$file")))
    done
    echo "$name $wrong" >>"$work/wrong.raw"
}

echo "== $restarts restarts, one every ${every} ms, $desks front desks asking back to back (keyreq," \
    "a connection a request); $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
run plain
run held

printf '%-6s %9s %9s %8s %11s %11s %10s %9s %13s %12s %7s %11s\n' run restarts requests refused \
    unanswered empty-code "with code" "lock lines" "lost (lines)" "lost (made)" wrong "slowest ms"
status=0
while read -r name restarted asked refused unanswered empty coded lines made made_answers slowest; do
    wrong=$(awk -v n="$name" '$1 == n { print $2 }' "$work/wrong.raw")
    lost=$((lines - coded))
    lost_made=$((made - made_answers))
    printf '%-6s %9d %9d %8d %11d %11d %10d %9d %13d %12d %7d %11d\n' "$name" "$restarted" \
        "$asked" "$refused" "$unanswered" "$empty" "$coded" "$lines" "$lost" "$lost_made" \
        "$wrong" "$slowest"
    if [ "$name" == held ] && { [ "$refused" -ne 0 ] || [ "$lost" -ne 0 ] ||
        [ "$lost_made" -ne 0 ] || [ "$wrong" -ne 0 ]; }; then
        status=1
    fi
done <"$work/figures.raw"
[ "$status" -eq 0 ] || echo "run-restart.sh: with the socket held, refused, lost or wrong is not 0" >&2
exit "$status"
