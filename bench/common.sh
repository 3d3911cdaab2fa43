# shellcheck shell=bash
# What the bench scripts share, sourced by them: the lock-system stand-in started and the
# gateway waited for, on the fixed ports of the private network namespace they run in.

# launch_locksim BIN WORK [OPTIONS...]: locksim --code-by-room --quiet with the options, its
# process in $locksim once it says it listens (within 10 s); false when it does not.
launch_locksim() {
    local bin=$1 work=$2 line
    shift 2
    rm -f "$work/locksim.out"
    mkfifo "$work/locksim.out"
    "$bin/tools/locksim" --code-by-room --quiet "$@" >"$work/locksim.out" &
    # shellcheck disable=SC2034 # the caller stops it
    locksim=$!
    exec 3<"$work/locksim.out"
    IFS= read -r -t 10 -u 3 line && [[ "$line" == *listening* ]]
}

# wait_until_answered BIN: true once a key request gets an answer (keyreq exits 0 or 1, not
# "no answer"), which it does once the gateway's link is up; at most about 10 s.
wait_until_answered() {
    local status
    for _ in $(seq 100); do
        status=0
        "$1/tools/keyreq" --room 1001 --timeout 2000 >/dev/null 2>&1 || status=$?
        [ "$status" -le 1 ] && return 0
        sleep 0.1
    done
    return 1
}

# read_counts SCRIPT LIMIT NAME... -- ARGS...: the command line of a bench script whose options
# are --build DIR and a count for each NAME (--NAME N sets the variable NAME, dashes read as
# underscores), each from 1 to LIMIT; -h/--help prints the script's usage (usage must be
# defined). Exits 2 on a bad command line.
read_counts() {
    local script=$1 limit=$2 names=() name
    shift 2
    while [ "$1" != -- ]; do
        names+=("$1")
        shift
    done
    shift
    while [ $# -gt 0 ]; do
        case "$1" in
        -h | --help) usage; exit 0 ;;
        --build)
            [ $# -ge 2 ] || { echo "$script: $1 needs a value" >&2; exit 2; }
            build=$2
            shift 2
            ;;
        --*)
            name=${1#--}
            [[ " ${names[*]} " == *" $name "* ]] || {
                echo "$script: unknown option $1" >&2
                usage >&2
                exit 2
            }
            [ $# -ge 2 ] || { echo "$script: $1 needs a value" >&2; exit 2; }
            [[ "$2" =~ ^[1-9][0-9]*$ ]] && [ "${#2}" -le "${#limit}" ] && [ "$2" -le "$limit" ] || {
                echo "$script: '$2' is not a count from 1 to $limit" >&2
                exit 2
            }
            printf -v "${name//-/_}" '%s' "$2"
            shift 2
            ;;
        *) echo "$script: unknown option $1" >&2; usage >&2; exit 2 ;;
        esac
    done
}
