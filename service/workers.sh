# Sourced by the service's scripts and the demo: who the service's workers
# run as when root starts it, and whether they can enter a folder.
service_worker() { printf '%s\n' "${SERVICE_USER:-nobody}"; }

# worker_can_enter USER DIR: true when USER can enter DIR and every folder
# above it; also true where setpriv is missing, as nothing here can tell.
worker_can_enter() {
  command -v setpriv >/dev/null || return 0
  setpriv --reuid="$(id -u "$1")" --regid="$(id -g "$1")" --clear-groups test -x "$2"
}
