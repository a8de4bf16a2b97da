#!/usr/bin/env bash
# Main job: installs what is missing, builds, then runs lpserver and lpclient (console mode) on
# loopback and prints the client's results once per measurement cycle for about 20 s.
#   ./run.sh [--seconds N]
set -euo pipefail
cd "$(dirname "$0")"

seconds=20
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -gt 0 ] || { echo "run.sh: --seconds needs a whole number above 0" >&2; exit 2; }
      seconds=$2; shift 2 ;;
    -h|--help) echo "usage: ./run.sh [--seconds N]"; exit 0 ;;
    *) echo "run.sh: unknown argument '$1' (usage: ./run.sh [--seconds N])" >&2; exit 2 ;;
  esac
done

# Installs the Debian packages that are missing first; builds only the two programs (with the
# resources they load) and the reader of the shared results block, no tests.
bash scripts/build.sh lpserver lpclient lp_results_reader
bin=${LP_BUILD_DIR:-build}/bin

work=$(mktemp -d)
server_pid=""; holder_pid=""; client_pid=""
cleanup() {
  for pid in $holder_pid $client_pid $server_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Both programs run without a display and keep their settings in the temporary folder.
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config"

# A loopback port P free for TCP and UDP, with P + 1 free too (the server sends UDP from it).
port_in_use() { [ -n "$(ss -Htuan "( sport = :$1 )" 2>/dev/null)" ]; }
port=""
for _ in $(seq 50); do
  p=$((20000 + RANDOM % 40000))
  if ! port_in_use "$p" && ! port_in_use $((p + 1)); then port=$p; break; fi
done
[ -n "$port" ] || { echo "run.sh: no free port found" >&2; exit 1; }

echo "Starting lpserver on port $port"
"$bin/lpserver" "$port" >"$work/server.log" 2>&1 &
server_pid=$!
# Its own listening socket, not whatever else may listen on the port.
server_listens() { ss -Hltnp "( sport = :$port )" 2>/dev/null | grep -q "pid=$server_pid,"; }
for _ in $(seq 150); do
  server_listens && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if ! server_listens; then
  echo "run.sh: lpserver does not listen on port $port" >&2
  cat "$work/server.log" >&2
  exit 1
fi

# The client's parent is this subshell: when the subshell ends, the client ends with it.
echo "Starting lpclient console 127.0.0.1 $port 4 (QoS \"Voice\") for $seconds s"
( "$bin/lpclient" console 127.0.0.1 "$port" 4 >"$work/client.log" 2>&1 &
  echo $! >"$work/client.pid"
  wait ) &
holder_pid=$!
for _ in $(seq 50); do [ -s "$work/client.pid" ] && break; sleep 0.1; done
client_pid=$(cat "$work/client.pid" 2>/dev/null || true)

status_text() {
  case "$1" in
    0) echo "-" ;; 1) echo "error" ;; 2) echo "connecting" ;; 3) echo "version mismatch" ;;
    4) echo "testing" ;; 5) echo "disconnected" ;; 6) echo "timeout, reconnecting" ;; 7) echo "server busy" ;;
    *) echo "code $1" ;;
  esac
}

last_update=""; cycles=0
printf '%-8s %14s %14s %14s %7s %14s %7s %8s  %s\n' time "TCP up" "TCP down" "UDP up" loss "UDP down" loss RTT status
for _ in $(seq "$seconds"); do
  sleep 1
  out=$("$bin/lp_results_reader" 2>/dev/null) || continue
  eval "$(awk -F= '/^[A-Za-z]+=/{ printf "r_%s=%s\n", $1, $2 }' <<<"$out")"
  if [ "$r_LastUpdate" != "0" ] && [ "$r_LastUpdate" != "$last_update" ]; then
    last_update=$r_LastUpdate
    [ "$r_Status" = 4 ] && cycles=$((cycles + 1))
    printf '%-8s %9.2f Mbps %9.2f Mbps %9.2f Mbps %6.1f%% %9.2f Mbps %6.1f%% %5.1f ms  %s\n' \
      "$(date +%T)" "$r_TCPUpMbps" "$r_TCPDownMbps" "$r_UDPUpMbps" "$(awk "BEGIN{print $r_UDPUpLoss*100}")" \
      "$r_UDPDownMbps" "$(awk "BEGIN{print $r_UDPDownLoss*100}")" "$r_RTT" "$(status_text "$r_Status")"
  fi
done

if [ "$cycles" -gt 0 ]; then
  printf 'Averages: TCP up %.2f Mbps (%d), TCP down %.2f Mbps (%d), UDP up %.2f Mbps (%d), UDP down %.2f Mbps (%d)\n' \
    "$r_TCPUpAvg" "$r_TCPUpCount" "$r_TCPDownAvg" "$r_TCPDownCount" "$r_UDPUpAvg" "$r_UDPUpCount" \
    "$r_UDPDownAvg" "$r_UDPDownCount"
fi

# Stop: end the client's parent and let the client follow it, then the server.
kill "$holder_pid" 2>/dev/null || true
wait "$holder_pid" 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$client_pid" 2>/dev/null; then
  echo "run.sh: lpclient did not end with its parent; killing it" >&2
  kill "$client_pid" 2>/dev/null || true
fi
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
holder_pid=""; client_pid=""; server_pid=""

if [ "$cycles" -eq 0 ]; then
  echo "run.sh: no measurement reached the shared results block" >&2
  echo "--- lpclient output:" >&2; cat "$work/client.log" >&2 || true
  echo "--- lpserver output:" >&2; cat "$work/server.log" >&2 || true
  exit 1
fi
echo "Done: $cycles result updates while testing; both programs stopped."
