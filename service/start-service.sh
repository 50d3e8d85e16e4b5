#!/usr/bin/env bash
# Starts the update service: nginx over SITE_DIR with TLS on 127.0.0.1:PORT.
#   service/start-service.sh SITE_DIR PORT CERT KEY RUNDIR
# RUNDIR receives the configuration, the pid file, the logs and the temporary
# folders. Prints the pid of the nginx master process (also in RUNDIR/nginx.pid).
# Environment: NGINX names the nginx program; SERVICE_ADDRESS the address to
# listen on (127.0.0.1); SERVICE_USER the unprivileged user whose workers
# serve when root starts it (nobody).
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 SITE_DIR PORT CERT KEY RUNDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/workers.sh"
abs() { (cd "$(dirname "$1")" && printf '%s/%s' "$(pwd)" "$(basename "$1")"); }

site=$(cd "$1" && pwd)
port=$2
cert=$(abs "$3")
key=$(abs "$4")
mkdir -p "$5"
rundir=$(cd "$5" && pwd)
address=${SERVICE_ADDRESS:-127.0.0.1}

case "$port" in
  ''|*[!0-9]*) echo "start-service: bad port '$port'" >&2; exit 2 ;;
esac
for f in "$cert" "$key"; do
  [ -r "$f" ] || { echo "start-service: cannot read $f" >&2; exit 2; }
done

nginx=${NGINX:-}
if [ -z "$nginx" ]; then
  nginx=$(PATH="$PATH:/usr/sbin:/sbin" command -v nginx || true)
fi
[ -n "$nginx" ] || { echo "start-service: nginx not found (./run setup installs it)" >&2; exit 1; }

# The workers read what players ask for; they never run as root. Started by
# root, nginx hands them to SERVICE_USER (nobody), who must be able to read
# the site; the master keeps the key and the logs, which it opens itself.
user_line=""
if [ "$(id -u)" -eq 0 ]; then
  worker=$(service_worker)
  if ! worker_uid=$(id -u "$worker" 2>/dev/null) || ! worker_gid=$(id -g "$worker" 2>/dev/null); then
    echo "start-service: no user '$worker' to run the workers as; name one in SERVICE_USER" >&2; exit 1
  fi
  if [ "$worker_uid" -eq 0 ]; then
    echo "start-service: the workers may not run as root; name an unprivileged user in SERVICE_USER" >&2; exit 1
  fi
  case "$worker" in *[!A-Za-z0-9._-]*) echo "start-service: unsupported user name '$worker'" >&2; exit 2 ;; esac
  if ! worker_can_enter "$worker" "$site"; then
    echo "start-service: the workers run as $worker, who cannot enter $site; let others enter it and the folders above it (chmod o+x), or name another user in SERVICE_USER" >&2
    exit 1
  fi
  user_line="user $worker $(id -gn "$worker");"
fi

mkdir -p "$rundir/temp"
# '|' cannot occur in the values (checked), so it can delimit the substitutions.
for v in "$site" "$cert" "$key" "$rundir"; do
  case "$v" in *'|'*|*'&'*|*';'*|*'{'*|*'}'*|*'"'*|*"'"*|*' '*)
    echo "start-service: unsupported character in path '$v'" >&2; exit 2 ;;
  esac
done
sed -e "s|@USER_LINE@|$user_line|" \
    -e "s|@ADDRESS@|$address|" \
    -e "s|@PORT@|$port|" \
    -e "s|@SITE_DIR@|$site|" \
    -e "s|@CERT@|$cert|" \
    -e "s|@KEY@|$key|" \
    -e "s|@RUNDIR@|$rundir|g" \
    "$here/nginx.conf.in" > "$rundir/nginx.conf"

# The workers' sockets share their port with sockets of the same user that
# ask for it (reuseport), so another service of this user on the port would
# not stop nginx from starting: refuse a port that answers already.
probe=$address
[ "$probe" != 0.0.0.0 ] || probe=127.0.0.1
if (exec 3<>"/dev/tcp/$probe/$port") 2>/dev/null; then
  echo "start-service: port $port on $address is in use" >&2
  exit 1
fi

rm -f "$rundir/nginx.pid"
if ! "$nginx" -p "$rundir" -e "$rundir/error.log" -c "$rundir/nginx.conf" </dev/null; then
  echo "start-service: nginx did not start:" >&2
  tail -n 20 "$rundir/error.log" >&2 || true
  exit 1
fi
# The daemon writes its pid file once it listens.
for _ in $(seq 1 100); do
  if [ -s "$rundir/nginx.pid" ]; then
    cat "$rundir/nginx.pid"
    exit 0
  fi
  sleep 0.05
done
echo "start-service: nginx wrote no pid file" >&2
tail -n 20 "$rundir/error.log" >&2 || true
exit 1
