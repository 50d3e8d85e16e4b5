#!/usr/bin/env bash
# Stops the update service that start-service.sh started in RUNDIR, by the
# pid in RUNDIR/nginx.pid.
#   service/stop-service.sh RUNDIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 RUNDIR" >&2
  exit 2
fi
pidfile="$1/nginx.pid"
[ -s "$pidfile" ] || exit 0
pid=$(cat "$pidfile")
case "$pid" in ''|*[!0-9]*) echo "stop-service: bad pid file $pidfile" >&2; exit 1 ;; esac

kill -TERM "$pid" 2>/dev/null || { rm -f "$pidfile"; exit 0; }
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || { rm -f "$pidfile"; exit 0; }
  sleep 0.05
done
kill -KILL "$pid" 2>/dev/null || true
rm -f "$pidfile"
