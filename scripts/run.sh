#!/usr/bin/env bash
# Sets up, builds both programs, starts the reference server on loopback unless one already answers, and
# starts the console, whose built-in default server is that address.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${NOLT_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

data="${XDG_DATA_HOME:-$HOME/.local/share}/nolt-server"
mkdir -p "$data"
chmod 700 "$data"
if [ -x "$build/server/nolt-server" ]; then
  if ! curl -fs -o /dev/null "http://127.0.0.1:8750/NoltSystem/index.php?access=yes&getServerDetails=yes" 2>/dev/null; then
    # This server serves the console of this machine alone, so a newcomer may register from the login window.
    echo "nolt-server: registrations are open on 127.0.0.1:8750; a new account's confirmation link (needed before it sends mail) arrives in $data/outbox.mbox"
    "$build/server/nolt-server" --database "$data/nolt.db" --registrations open --outbox "$data/outbox.mbox" >>"$data/server.log" 2>&1 &
    server_pid=$!
    trap 'kill $server_pid 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
      curl -fs -o /dev/null "http://127.0.0.1:8750/NoltSystem/index.php?access=yes&getServerDetails=yes" && break
      sleep 0.1
    done
  fi
fi
"$build/src/nolt-system"
