#!/usr/bin/env bash
# Builds the program and runs it against the local stand-in service.
#   VEMRA_PORT (default 8931): the stand-in's port on 127.0.0.1 (the program's default base URLs use 8931)
#   VEMRA_SERVICE_DATA: the stand-in's data folder (default: <user data folder>/vemra-webservice)
# Without a display the program runs under a virtual X server (xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
bin="$PWD/build/default/bin"

port="${VEMRA_PORT:-8931}"
data="${VEMRA_SERVICE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/vemra-webservice}"
mkdir -p "$data"
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  log="$data/server.log"
  "$bin/vemra-webservice" --port "$port" --data "$data" >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    grep -q "^LISTENING" "$log" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { echo "the stand-in service did not start:"; cat "$log"; exit 1; }
    sleep 0.1
  done
  echo "stand-in service on http://127.0.0.1:$port (data: $data, log: $log)"
else
  echo "a service already listens on 127.0.0.1:$port; using it"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$bin/VemraVaultrine" "$@"
else
  xvfb-run -a -s "-screen 0 1280x800x24" "$bin/VemraVaultrine" "$@"
fi
