#!/usr/bin/env bash
# postgresql_guide_test.sh NOLT_SERVER GUIDE
# Follows the commands of docs/postgresql.md's blocks marked "guide-test" as written, on a throwaway
# PostgreSQL cluster set up as Debian sets one up (owned by the system user postgres, peer authentication
# for local connections, its socket in /run/postgresql), on a port of its own so that no other cluster is
# touched. The service's user, which systemd makes for each run (DynamicUser), is played by an unused user
# ID whose name, nolt-server, only the cluster and the server see (as libnss-systemd shows it only to a
# running unit's processes). What cannot run here is translated, nothing else: "sudo -u USER" runs as USER,
# "sudo systemd-run ... --property=User=nolt-server ..." runs its command as the service's user, systemctl
# and apt are left out (the unit is not started here), and the state directory /var/lib/nolt-server is a
# temporary one. Needs root (for the users and the bind mount); exit 77 otherwise.
set -uo pipefail
server="$1"
guide="$2"

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: follows the guide as root (it runs commands as postgres and as the service's user)"
  exit 77
fi
bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ] || ! id postgres >/dev/null 2>&1 || [ ! -d /run/postgresql ]; then
  echo "skipped: no PostgreSQL server here (the postgresql package)"
  exit 77
fi

work="$(mktemp -d /tmp/nolt-pg-guide-XXXXXX)"
chmod 755 "$work"
cluster="$work/cluster"
started=()
cleanup() {
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  [ -f "$cluster/postmaster.pid" ] && runuser -u postgres -- "$bindir/pg_ctl" -D "$cluster" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The indented lines after a "<!-- guide-test: NAME -->" marker, continuation lines joined.
block() {
  awk -v name="$1" '
    $0 == "<!-- guide-test: " name " -->" { inside = 1; next }
    inside && /^    / { line = line substr($0, 5); if (line ~ /\\$/) { sub(/\\$/, "", line); next } print line; line = ""; seen = 1; next }
    inside && seen && !/^    / { exit }' "$guide"
}
setup="$(block setup)"
configuration="$(block configuration)"
copy="$(block copy)"
for name in setup configuration copy; do
  [ -n "${!name}" ] || { echo "FAIL: the guide has no guide-test block \"$name\""; exit 1; }
done

# The service's user: a free ID from systemd's range for dynamic users, named only in this view of passwd.
uid=61900
while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do
  uid=$((uid + 1))
done
cp /etc/passwd "$work/passwd"
echo "nolt-server:x:$uid:$uid:Dynamic User:/:/usr/sbin/nologin" >>"$work/passwd"
chmod 644 "$work/passwd"
with_dynamic_user_known() { # command...
  unshare --mount --propagation private -- sh -c 'mount --bind "$0" /etc/passwd && exec "$@"' "$work/passwd" "$@"
}
as_service_user() { # command...
  with_dynamic_user_known setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"
}

# A port whose socket is free in /run/postgresql; the guide's addresses name no port, so libpq takes PGPORT.
port=5439
while [ -e "/run/postgresql/.s.PGSQL.$port" ]; do
  port=$((port + 1))
done
export PGPORT="$port"
mkdir -p "$cluster"
chown postgres: "$cluster"
runuser -u postgres -- "$bindir/initdb" -D "$cluster" -U postgres --auth-local=peer --auth-host=scram-sha-256 \
  -E UTF8 --no-locale -N >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log"; exit 1; }
with_dynamic_user_known runuser -u postgres -- "$bindir/pg_ctl" -D "$cluster" -l "$cluster/server.log" -w -t 120 \
  -o "-c listen_addresses='' -c port=$port -c unix_socket_directories=/run/postgresql -c fsync=off" \
  start >/dev/null || { cat "$cluster/server.log"; exit 1; }

# The guide's commands, translated only where this machine cannot run them.
run_guide_line() { # line, as the guide writes it
  local line="$1"
  case "$line" in
    "sudo apt "* | "sudo systemctl "*) return 0 ;;
    "sudo systemd-run "*"--property=User=nolt-server"*)
      local command="${line#*/usr/bin/nolt-server }"
      command="${command//\/var\/lib\/nolt-server/$work/state}"
      eval "as_service_user \"\$server\" $command"
      ;;
    "sudo -u "*)
      local rest="${line#sudo -u }"
      eval "runuser -u ${rest%% *} -- ${rest#* }"
      ;;
    *) eval "$line" ;;
  esac
}
while IFS= read -r line; do
  echo "guide: $line"
  run_guide_line "$line" || fail "the guide's setup: $line"
done <<<"$setup"

# An account on SQLite in the service's state directory, as a service started before would have left it.
mkdir -p "$work/state"
chown "$uid:$uid" "$work/state"
chmod 700 "$work/state"
serve() { # database, then what to ask; prints the answers
  local database="$1"
  shift
  # Started as a command, not through the functions above: $! is then the server itself (each step
  # execs the next), which the TERM below must reach; a function would leave it running behind a subshell.
  unshare --mount --propagation private -- sh -c 'mount --bind "$0" /etc/passwd && exec "$@"' "$work/passwd" \
    setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$server" --address 127.0.0.1 --port 0 \
    --database "$database" --outbox "$work/state/outbox.mbox" >"$work/server.out" 2>&1 &
  local pid=$!
  started+=("$pid")
  local end=$((SECONDS + 120))
  until grep -q "listening on" "$work/server.out"; do
    if [ $SECONDS -ge $end ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "the server did not start: $(cat "$work/server.out")"
      return 1
    fi
    sleep 0.1
  done
  local base
  base="$(sed -n 's#.*listening on \(http://127\.0\.0\.1:[0-9]*/NoltSystem/index\.php\).*#\1#p' "$work/server.out")"
  for query in "$@"; do
    curl -sS --noproxy '*' --max-time 60 "$base?access=yes&$query"
    echo
  done
  kill -TERM "$pid"
  wait "$pid"
}
digest="$(printf '%s' 'Guide test 1' | md5sum | cut -d' ' -f1)"
login="checkLogin=yes&username=guide%40example.com&password=$digest"
# Registrations are closed by default: the operator makes the account, as the server's guide says.
out="$(NOLT_ACCOUNT_PASSWORD='Guide test 1' as_service_user "$server" --database "$work/state/nolt.db" \
  --add-account guide@example.com 2>&1 </dev/null)" || fail "making the account on SQLite: $out"

while IFS= read -r line; do
  echo "guide: $line"
  out="$(run_guide_line "$line" 2>&1)" || fail "the guide's copy: $line: $out"
  echo "$out"
done <<<"$copy"
grep -q "copied 1 accounts\?" <<<"$out" || fail "the copy did not report the account: $out"

# The configuration line as the service reads it, then the copied account logs in.
database="$(sed -n 's/^database = //p' <<<"$configuration")"
[ -n "$database" ] || fail "the guide's configuration holds no database line: $configuration"
out="$(serve "$database" "$login")"
grep -qx "version=3.5" <<<"$out" || fail "the copied account did not log in on PostgreSQL: $out"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the guide works as written"
