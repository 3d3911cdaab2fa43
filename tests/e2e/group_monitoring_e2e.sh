#!/usr/bin/env bash
# The alert rules and the dashboard that ship with the programs, against the real servers a
# hotel group runs: a Prometheus server scraping velmor_sndd (with locksim behind it) evaluates
# the rules; every query of every dashboard panel is run on it and must give data; an
# Alertmanager delivers the link-down alert to a webhook (a small local sink) when the lock
# system goes, and its resolution when it comes back. All on fixed ports (3000, 8264, 9464;
# Prometheus 9090, Alertmanager 9093, the sink 9099) inside a private network namespace.
# Usage: group_monitoring_e2e.sh BUILD_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
rules=$source_dir/packaging/prometheus/velmor_snd.rules.yml
dashboard=$source_dir/packaging/grafana/velmor_snd.dashboard.json

# shellcheck source=../support/needs.sh
. "$(dirname "$0")/../support/needs.sh"
needs prometheus promtool prometheus
needs prometheus-alertmanager prometheus-alertmanager
needs curl curl
needs jq jq
needs python3 python3
skip_unless_installed
# shellcheck source=../support/netns.sh
. "$(dirname "$0")/../support/netns.sh" "$@"
# shellcheck source=../support/scratch.sh
. "$(dirname "$0")/../support/scratch.sh"
fail() {
    echo "FAIL: $*" >&2
    local log
    for log in gateway.err prometheus.log alertmanager.log; do
        [ -f "$work/$log" ] && tail -n 20 "$work/$log" | sed "s/^/${log%.*}: /" >&2
    done
    exit 1
}
# shellcheck source=../support/lines.sh
. "$(dirname "$0")/../support/lines.sh"

# locksim, its output on fd 3 through a fresh fifo.
stand_in() {
    rm -f "$work/locksim.out"
    mkfifo "$work/locksim.out"
    "$bin/tools/locksim" --code-by-room >"$work/locksim.out" &
    locksim=$!
    exec 3<"$work/locksim.out"
    expect_line 3 "locksim: listening on 127.0.0.1:8264" "lock-system stand-in start"
}
stand_in
"$bin/velmor_sndd" --reconnect 1 --allow 127.0.0.1 --metrics-listen 127.0.0.1:9464 \
    --log-file "$work/gateway.log" --key-record "$work/keys.jsonl" 2>"$work/gateway.err" &
expect_line 3 "locksim: connection 1 opened" "link connect"
wait_for_line "$work/gateway.log" "connected to the lock system at 127.0.0.1:8264$" ||
    fail "the gateway did not report its link"

# The sink: one line on its output for each alert delivered, "STATUS ALERTNAME INSTANCE
# SUMMARY", read through a fifo on fd 4.
mkfifo "$work/sink.out"
python3 -c '
import http.server, json, sys
class Sink(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        message = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        for alert in message["alerts"]:
            labels, annotations = alert["labels"], alert["annotations"]
            print(alert["status"], labels["alertname"], labels.get("instance", "-"),
                  annotations.get("summary", ""), flush=True)
        self.send_response(200)
        self.end_headers()
    def log_message(self, *_):
        pass
http.server.HTTPServer(("127.0.0.1", 9099), Sink).serve_forever()
' >"$work/sink.out" &
exec 4<"$work/sink.out"

cat >"$work/alertmanager.yml" <<'EOF'
route:
  receiver: sink
  group_by: [alertname, instance]
  group_wait: 1s
  group_interval: 1s
  repeat_interval: 1h
receivers:
  - name: sink
    webhook_configs:
      - url: http://127.0.0.1:9099/
        send_resolved: true
EOF
prometheus-alertmanager --config.file="$work/alertmanager.yml" --storage.path="$work/alertmanager" \
    --web.listen-address=127.0.0.1:9093 --cluster.listen-address= >"$work/alertmanager.log" 2>&1 &

# The rules as shipped, but for the link-down alert's wait: seconds here, not minutes.
link_down_for=5
sed "/alert: VelmorSndLockSystemUnreachable/,/for:/ s/for: .*/for: ${link_down_for}s/" "$rules" \
    >"$work/rules.yml"
grep -A2 'alert: VelmorSndLockSystemUnreachable' "$work/rules.yml" | grep -q "for: ${link_down_for}s" ||
    fail "the link-down alert's wait was not found in $rules"
promtool check rules "$work/rules.yml" >/dev/null || fail "promtool check rules: $work/rules.yml"
cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: [$work/rules.yml]
alerting:
  alertmanagers:
    - static_configs: [{targets: ['127.0.0.1:9093']}]
scrape_configs:
  - job_name: velmor_snd
    static_configs: [{targets: ['127.0.0.1:9464']}]
EOF
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/prometheus" \
    --web.listen-address=127.0.0.1:9090 --rules.alert.resend-delay=1s >"$work/prometheus.log" 2>&1 &

# shellcheck source=../support/prometheus.sh
. "$(dirname "$0")/../support/prometheus.sh"

# --- Requests of every kind the panels show: keys made and not, one unreadable, a front desk
# refused. Then enough scrapes after them for a rate over a minute.
keyreq() { "$bin/tools/keyreq" "$@" >/dev/null 2>&1 || true; }
prometheus_until 'up{job="velmor_snd"}' 1
keyreq --room 1001
keyreq --room 1003
keyreq --room 10A
keyreq --source 127.0.0.2 --room 1001
prometheus_until 'sum(velmor_snd_key_requests_total)' 3
prometheus_until 'count_over_time(velmor_snd_link_up[1m]) >= bool 5' 1

# --- Every panel's query, with the dashboard's variables as Grafana fills them, gives data.
python3 - "$dashboard" <<'EOF' || fail "the dashboard's queries (above)"
import json, sys, urllib.parse, urllib.request

def get(path, **query):
    url = "http://127.0.0.1:9090/api/v1/" + path + "?" + urllib.parse.urlencode(query, doseq=True)
    answer = json.load(urllib.request.urlopen(url, timeout=5))
    if answer["status"] != "success":
        raise RuntimeError(answer)
    return answer["data"]

dashboard = json.load(open(sys.argv[1]))
variables = {v["name"]: v for v in dashboard["templating"]["list"]}
assert variables["datasource"]["type"] == "datasource", "no datasource variable"
# The instance variable's own query, label_values(METRIC, instance), as Grafana asks it.
definition = variables["instance"]["definition"]
metric = definition[len("label_values("):definition.index(",")]
instances = get("label/instance/values", **{"match[]": metric})
assert instances == ["127.0.0.1:9464"], f"{definition}: {instances}"

def panels(items):
    for panel in items:
        yield panel
        yield from panels(panel.get("panels", []))

faults = []
count = 0
for panel in panels(dashboard["panels"]):
    for target in panel.get("targets", []):
        count += 1
        assert target["datasource"]["uid"] == "${datasource}", panel["title"]
        expr = target["expr"].replace("$__rate_interval", "1m").replace("$instance", instances[0])
        try:
            result = get("query", query=expr)["result"]
        except Exception as error:
            faults.append(f'{panel["title"]} [{expr}]: {error}')
            continue
        if not result:
            faults.append(f'{panel["title"]} [{expr}]: no data')
for fault in faults:
    print("dashboard:", fault)
print(f"dashboard: {count} queries run")
sys.exit(1 if faults else 0)
EOF

# --- The lock system goes: the link-down alert reaches the sink; it comes back: resolved.
# Reads the sink's lines until one starts with the text, for at most the seconds given.
expect_delivery() { # text, seconds, what
    local deadline=$((SECONDS + $2)) line
    while [ "$SECONDS" -lt "$deadline" ]; do
        IFS= read -r -t $((deadline - SECONDS)) -u 4 line || break
        echo "delivered: $line"
        [[ "$line" != "$1"* ]] || return 0
    done
    fail "$3: not delivered within $2 s"
}
kill "$locksim"
wait "$locksim" || true
exec 3<&-
wait_for_line "$work/gateway.log" "lost the link to the lock system at 127.0.0.1:8264: " ||
    fail "no line for the lost link"
lost=$SECONDS
# Its wait, then a scrape, an evaluation and Alertmanager's group wait, with room for a slow
# machine.
expect_delivery "firing VelmorSndLockSystemUnreachable 127.0.0.1:9464 127.0.0.1:9464: the lock system" \
    $((link_down_for + 60)) "the link-down alert"
echo "the link-down alert delivered $((SECONDS - lost)) s after the link was lost (its wait: ${link_down_for} s)"
stand_in
expect_line 3 "locksim: connection 1 opened" "the link connected again"
expect_delivery "resolved VelmorSndLockSystemUnreachable 127.0.0.1:9464" 60 \
    "the link-down alert's resolution"
echo "PASS"
