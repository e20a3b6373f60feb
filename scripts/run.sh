#!/usr/bin/env bash
# Builds the program and runs it against the local stand-in service.
#   VEMRA_PORT (default 8931): the stand-in's port on 127.0.0.1 (the program's default base URLs use 8931)
#   VEMRA_SERVICE_DATA: the stand-in's data folder (default: <user data folder>/vemra-webservice)
#   VEMRA_RELEASE_VERSION (a.b.c.d): the version the stand-in offers with this build's update package,
#     restamped to that version and signed again by the build key (default: the build's own
#     version, so the program says it is up to date)
# Without a display the program runs under a virtual X server (xvfb-run). When the stand-in has no
# account yet, it asks on the terminal for one (or prints the command that makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
bin="$PWD/build/default/bin"

port="${VEMRA_PORT:-8931}"
data="${VEMRA_SERVICE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/vemra-webservice}"
mkdir -p "$data"

# The stand-in's update release, seeded only when it holds no installer yet (an existing release
# is never overwritten): this build's signed package and an offer of its version.
release="$data/release"
package="$PWD/build/default/package"
if [ ! -e "$release/VemraVaultrineSetup.exe" ]; then
  version="${VEMRA_RELEASE_VERSION:-$(cat "$package/version.txt")}"
  if ! [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    echo "VEMRA_RELEASE_VERSION must have four numeric parts (a.b.c.d), not \"$version\""
    exit 1
  fi
  mkdir -p "$release"
  if [ "$version" = "$(cat "$package/version.txt")" ]; then
    cp "$package/VemraVaultrineSetup.exe.sig" "$release/.VemraVaultrineSetup.exe.sig.new"
    cp "$package/VemraVaultrineSetup.exe" "$release/.VemraVaultrineSetup.exe.new"
  else
    # The package states its version inside what is signed: restamp it and sign it again with
    # the build key, so that it is the package of the version offered.
    build/default/tools/vemra-pack --restamp "$package/VemraVaultrineSetup.exe" "$version" \
      "$release/.VemraVaultrineSetup.exe.new"
    openssl pkeyutl -sign -rawin -inkey build/default/signing/build-signer.key \
      -in "$release/.VemraVaultrineSetup.exe.new" -out "$release/.VemraVaultrineSetup.exe.sig.new"
  fi
  mv "$release/.VemraVaultrineSetup.exe.sig.new" "$release/VemraVaultrineSetup.exe.sig"
  mv "$release/.VemraVaultrineSetup.exe.new" "$release/VemraVaultrineSetup.exe"
  if [ ! -e "$release/newversion.json" ]; then
    printf '{"version":"%s","information":"本地构建的安装包 %s","focus":false,"slient":false}\n' "$version" "$version" \
      >"$release/newversion.json"
  fi
  echo "update release seeded: $release (offers $(grep -o '"version":"[^"]*"' "$release/newversion.json"))"
elif [ -n "${VEMRA_RELEASE_VERSION:-}" ]; then
  echo "the stand-in already has a release in $release; VEMRA_RELEASE_VERSION is ignored (remove that folder to seed again)"
fi
# The cover template the program offers for download, unless the data folder has its own.
if [ ! -e "$data/release/cavendrel/封面模板.pdf" ]; then
  mkdir -p "$data/release/cavendrel"
  cp "webservice/seed/release/cavendrel/封面模板.pdf" "$data/release/cavendrel/"
fi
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

# A first run can sign in: with no account in the stand-in's data yet, one is made now (the
# password is read without echo and handed to add-user on its standard input, never on a command line).
users=$(python3 -c 'import sqlite3, sys
try:
    print(sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True).execute("SELECT COUNT(*) FROM users").fetchone()[0])
except Exception:
    print(0)' "$data/webservice.db")
if [ "$users" = "0" ]; then
  if [ -t 0 ] && [ -t 1 ]; then
    echo "The stand-in service has no account yet; make one to sign in with."
    account=""
    while [ -z "$account" ]; do read -r -p "account name: " account; done
    password=""
    while [ -z "$password" ]; do read -r -s -p "password: " password; echo; done
    printf '%s\n' "$password" | "$bin/vemra-webservice" add-user --data "$data" --account "$account" --name "$account"
    unset password
  else
    echo "The stand-in service has no account yet. To make one (the password is read from standard input):"
    echo "  $bin/vemra-webservice add-user --data '$data' --account <name> --name <display name>"
  fi
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$bin/VemraVaultrine" "$@"
else
  xvfb-run -a -s "-screen 0 1280x800x24" "$bin/VemraVaultrine" "$@"
fi
