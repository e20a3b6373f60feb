#!/usr/bin/env bash
# Builds the program and runs it against the local stand-in service.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
bin=build/default/bin
if [ -x "$bin/VemraVaultrine" ]; then
  exec "$bin/VemraVaultrine" "$@"
fi
echo "The program itself is not built yet. What bin/ holds so far:"
ls -1 "$bin"
