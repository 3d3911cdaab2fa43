# Asking the Prometheus server an end-to-end script runs on 127.0.0.1:9090 (curl and jq; the
# script's own fail ends it).

# A query's one value from the Prometheus server (or what it gave instead).
prometheus_query() { # query
    curl -sS --max-time 5 -G --data-urlencode "query=$1" http://127.0.0.1:9090/api/v1/query 2>&1 |
        jq -r '.data.result | if length == 1 then .[0].value[1] else "\(length) series" end' 2>&1 ||
        true
}
# Asks until the query gives the value, for at most 30 s. The server scrapes every second and
# tells nobody when a scrape is stored (nor when it is ready at first): there is no event to
# wait on, so its query API is polled.
prometheus_until() { # query, value
    local deadline=$((SECONDS + 30)) result
    while :; do
        result=$(prometheus_query "$1")
        [ "$result" != "$2" ] || return 0
        [ "$SECONDS" -lt "$deadline" ] || break
        sleep 0.2
    done
    fail "Prometheus: $1 is [$result], not $2 within 30 s; its targets: $(curl -sS --max-time 5 http://127.0.0.1:9090/api/v1/targets 2>&1)"
}
