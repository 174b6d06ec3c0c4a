#!/usr/bin/env bash
# A PostgreSQL cluster of its own for the server tests: "start DIR" makes it in DIR and serves it on
# a socket in DIR only (no TCP port), "stop DIR" stops it and removes DIR. Run as root, the cluster
# belongs to "nobody", since PostgreSQL refuses to run as root. Exit 77: no server binaries here.
set -euo pipefail
action="$1"
dir="$2"

bindir=""
if command -v pg_config >/dev/null && [ -x "$(pg_config --bindir)/initdb" ]; then
  bindir="$(pg_config --bindir)"
else
  for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then
      bindir="$candidate"
      break
    fi
  done
fi
if [ -z "$bindir" ]; then
  echo "skipped: no PostgreSQL server binaries (initdb, pg_ctl); install the postgresql package"
  exit 77
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "$action" in
start)
  stop
  mkdir -p "$dir"
  chmod 700 "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$dir"
  fi
  # Throwaway data: no sync to disk, which the durability of a real cluster needs and tests do not.
  as_owner "$bindir/initdb" -D "$dir/data" -U nolt --auth=trust -E UTF8 --no-locale -N >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log"; exit 1; }
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 120 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c unix_socket_permissions=0777 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
    start >/dev/null || { cat "$dir/server.log"; exit 1; }
  # The sockets are for everyone on the machine; the directory must let the tests reach them.
  chmod 755 "$dir"
  echo "PostgreSQL cluster in $dir"
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
