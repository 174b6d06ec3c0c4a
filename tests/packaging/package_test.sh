#!/usr/bin/env bash
# package_test.sh PACKAGE_DIR VERSION REQUEST_PROBE
# Checks the two Debian packages that scripts/package.sh built, as shipped: lintian on both, the shipped
# desktop entry, metainfo, manual pages and unit with the ecosystem's validators, then unpacks them into a
# temporary root and runs what they hold: both programs' --version, the server registering an account on
# a free loopback port, and the console offscreen up to its login window.
set -uo pipefail
packages="$1"
version="$2"
probe="$3"

shopt -s nullglob
console_deb=("$packages"/nolt-system_*.deb)
server_deb=("$packages"/nolt-server_*.deb)
if [ ${#console_deb[@]} -ne 1 ] || [ ${#server_deb[@]} -ne 1 ]; then
  echo "no packages in $packages (scripts/package.sh builds them): skipped"
  exit 77
fi
console_deb="${console_deb[0]}"
server_deb="${server_deb[0]}"
echo "checking $console_deb and $server_deb"

work="$(mktemp -d)"
started=()
cleanup() {
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# A polled condition with a generous deadline: nothing here depends on the machine's speed.
wait_for_line() { # file pattern [pid that must stay alive]
  local end=$((SECONDS + 120))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    if [ $SECONDS -ge $end ] || { [ -n "${3:-}" ] && ! kill -0 "$3" 2>/dev/null; }; then
      return 1
    fi
    sleep 0.1
  done
}

root="$work/root"
dpkg-deb -x "$console_deb" "$root"
dpkg-deb -x "$server_deb" "$root"

# --- What each package holds, and what it asks of the system.
declare -A contents
for deb in "$console_deb" "$server_deb"; do
  contents[$deb]="$(dpkg-deb -c "$deb")"
done
for entry in \
  "$console_deb usr/bin/nolt-system" \
  "$console_deb usr/share/applications/nolt-system.desktop" \
  "$console_deb usr/share/icons/hicolor/scalable/apps/nolt-system.svg" \
  "$console_deb usr/share/icons/hicolor/48x48/apps/nolt-system.png" \
  "$console_deb usr/share/icons/hicolor/256x256/apps/nolt-system.png" \
  "$console_deb usr/share/man/man1/nolt-system.1.gz" \
  "$console_deb usr/share/doc/nolt-system/copyright" \
  "$console_deb usr/share/doc/nolt-system/data-files.md.gz" \
  "$server_deb usr/bin/nolt-server" \
  "$server_deb lib/systemd/system/nolt-server.service" \
  "$server_deb etc/nolt-server/nolt-server.conf" \
  "$server_deb usr/share/man/man8/nolt-server.8.gz" \
  "$server_deb usr/share/doc/nolt-server/copyright" \
  "$server_deb usr/share/doc/nolt-server/server.md.gz" \
  "$server_deb usr/share/doc/nolt-server/postgresql.md.gz" \
  "$server_deb usr/share/doc/nolt-server/protocol.md.gz"; do
  deb="${entry%% *}"
  path="${entry#* }"
  grep -q -- " \./$path\$" <<<"${contents[$deb]}" || fail "$(basename "$deb") does not hold /$path"
done
# Every guide of docs/ ships, as written.
for doc in data-files:nolt-system server:nolt-server postgresql:nolt-server protocol:nolt-server; do
  shipped="$root/usr/share/doc/${doc#*:}/${doc%%:*}.md.gz"
  [ -e "$shipped" ] && { cmp -s <(gzip -dc "$shipped") "$(dirname "$0")/../../docs/${doc%%:*}.md" ||
    fail "$shipped differs from docs/${doc%%:*}.md"; }
done
# Owned by root, writable by root only; only the programs are executable.
for deb in "$console_deb" "$server_deb"; do
  while read -r mode owner _ _ _ path _; do
    case "$mode" in
      d*) want=drwxr-xr-x ;;
      l*) continue ;;
      *) case "$path" in ./usr/bin/*) want=-rwxr-xr-x ;; *) want=-rw-r--r-- ;; esac ;;
    esac
    [ "$mode" = "$want" ] && [ "$owner" = root/root ] ||
      fail "$(basename "$deb"): $path is $mode $owner (want $want root/root)"
  done <<<"${contents[$deb]}"
done
for entry in "$console_deb libqt6widgets6" "$console_deb libqt6charts6" "$console_deb libcurl4" "$server_deb libsqlite3-0" \
  "$server_deb libsodium23"; do
  deb="${entry%% *}"
  dpkg-deb -f "$deb" Depends | grep -q -- "${entry#* }" ||
    fail "$(basename "$deb") does not depend on ${entry#* }: $(dpkg-deb -f "$deb" Depends)"
done
mkdir -p "$work/control"
dpkg-deb -e "$server_deb" "$work/control"
grep -qsx /etc/nolt-server/nolt-server.conf "$work/control/conffiles" ||
  fail "nolt-server does not keep /etc/nolt-server/nolt-server.conf as a conffile"
# The service starts only when the administrator enables it.
if grep -qs -e enable -e 'systemctl' -e 'deb-systemd' "$work/control"/{preinst,postinst}; then
  fail "nolt-server's maintainer scripts enable or start the service"
fi
[ -e "$root/etc/systemd" ] && fail "nolt-server ships a link that enables the service"

# --- The ecosystem's validators on the shipped files.
echo "lintian:"
lintian --fail-on error --display-level '>=warning' "$console_deb" "$server_deb" || fail "lintian found errors"

out="$(desktop-file-validate "$root/usr/share/applications/nolt-system.desktop" 2>&1)" || true
[ -z "$out" ] || fail "desktop-file-validate: $out"

# One metainfo file, named after its reverse-DNS component id, which the validator takes without a remark.
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -ne 1 ]; then
  fail "nolt-system does not hold one metainfo file: ${metainfo[*]}"
else
  id="$(sed -n 's#^  <id>\(.*\)</id>$#\1#p' "${metainfo[0]}")"
  [ "$(basename "${metainfo[0]}")" = "$id.metainfo.xml" ] || fail "metainfo $(basename "${metainfo[0]}") holds the id $id"
  grep -Eqx '[a-z0-9_]+(\.[a-z0-9_]+){2,}' <<<"$id" || fail "the AppStream id $id is not a reverse-DNS name"
  appstreamcli validate --no-net --pedantic "${metainfo[0]}" || fail "appstreamcli validate"
fi

for page in man1/nolt-system.1.gz man8/nolt-server.8.gz; do
  out="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 >/dev/null)"
  [ -z "$out" ] || fail "man --warnings $page: $out"
done

# systemd-analyze checks that ExecStart names an executable and that the documented man page exists:
# point both at the unpacked root.
unit="$work/nolt-server.service"
sed "s#^ExecStart=/usr/bin/#ExecStart=$root/usr/bin/#" "$root/lib/systemd/system/nolt-server.service" >"$unit"
grep -qx "ExecStart=$root/usr/bin/nolt-server --config /etc/nolt-server/nolt-server.conf" "$unit" ||
  fail "the unit does not start /usr/bin/nolt-server with /etc/nolt-server/nolt-server.conf"
MANPATH="$root/usr/share/man" systemd-analyze verify "$unit" || fail "systemd-analyze verify"
exposure="$(systemd-analyze security --offline=yes "$unit" 2>&1 | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')"
echo "service exposure: ${exposure:-unknown}"
awk -v e="${exposure:-10}" 'BEGIN { exit !(e <= 2.0) }' || fail "the service is exposed at ${exposure:-unknown} (want 2.0 or less)"

# --- Both programs, unpacked.
out="$("$root/usr/bin/nolt-server" --version 2>&1)"
[ "$out" = "nolt-server $version" ] || fail "nolt-server --version answered: $out"
out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/nolt-system" --version 2>&1)"
[ "$out" = "nolt-system $version" ] || fail "nolt-system --version answered: $out"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Started the way the service starts it, from the shipped configuration, moved to a free port and a
# temporary state directory.
sed -e 's#^port = .*#port = 0#' -e "s#/var/lib/nolt-server/#$work/data/#" \
  "$root/etc/nolt-server/nolt-server.conf" >"$work/nolt-server.conf"
mkdir -p "$work/data"
"$root/usr/bin/nolt-server" --config "$work/nolt-server.conf" >"$work/server.out" 2>&1 &
server=$!
started+=("$server")
if wait_for_line "$work/server.out" "listening on" "$server"; then
  base="$(sed -n 's#.*listening on \(http://127\.0\.0\.1:[0-9]*/NoltSystem/index\.php\).*#\1#p' "$work/server.out")"
  digest="$(printf '%s' 'Package test 1' | md5sum | cut -d' ' -f1)"
  call() { curl -sS --noproxy '*' --max-time 60 "$base?access=yes&$1"; }
  # Registrations are closed as shipped; the operator makes accounts.
  out="$(call "register=yes&username=stranger%40example.com&password=$digest")"
  [ "$out" = "no" ] || fail "register with the shipped configuration answered: $out"
  out="$(NOLT_ACCOUNT_PASSWORD='Package test 1' "$root/usr/bin/nolt-server" --config "$work/nolt-server.conf" \
    --add-account packager@example.com 2>&1)" || fail "--add-account failed: $out"
  out="$(call "checkLogin=yes&username=packager%40example.com&password=$digest")"
  grep -qx "version=3.5" <<<"$out" || fail "checkLogin of the new account answered: $out"
  [ -e "$work/data/nolt.db" ] || fail "the server did not keep its database where the configuration says"
  kill -TERM "$server"
  wait "$server"
  code=$?
  [ "$code" -eq 0 ] || fail "nolt-server ended with $code after SIGTERM: $(cat "$work/server.out")"
else
  fail "the unpacked nolt-server did not start: $(cat "$work/server.out")"
fi

# The console's first request, sent when the login window shows, goes to the server chosen last, else to
# its built-in one; through a proxy that answers for every server, the request itself shows the login window
# came up. The first start shows where the settings live; the second starts with the server they name.
run_console() { # the request line the console must send first
  local before console code got printed
  before="$(grep -c '^GET ' "$work/probe.out")"
  env -u no_proxy -u NO_PROXY -u ALL_PROXY -u all_proxy QT_QPA_PLATFORM=offscreen \
    http_proxy="http://127.0.0.1:$port" "$root/usr/bin/nolt-system" >"$work/console.out" 2>&1 &
  console=$!
  started+=("$console")
  local end=$((SECONDS + 120))
  until [ "$(grep -c '^GET ' "$work/probe.out")" -gt "$before" ]; do
    if [ $SECONDS -ge $end ] || ! kill -0 "$console" 2>/dev/null; then
      fail "nolt-system never asked for the server details: $(cat "$work/console.out")"
      return
    fi
    sleep 0.1
  done
  got="$(grep '^GET ' "$work/probe.out" | sed -n "$((before + 1))p")"
  [ "$got" = "$1" ] || fail "the console's first request: $got (want $1)"
  # Still running when told to end: it did not fall over on the way to the login window.
  kill -TERM "$console"
  wait "$console"
  code=$?
  [ "$code" -eq 143 ] || fail "nolt-system ended with $code before it was told to"
  # The offscreen platform says which window calls it cannot carry out; anything else printed is a fault.
  printed="$(grep -v -x 'This plugin does not support [A-Za-z]*()' "$work/console.out")"
  [ -z "$printed" ] || fail "nolt-system printed: $printed"
}

"$probe" >"$work/probe.out" &
started+=("$!")
if wait_for_line "$work/probe.out" '^[0-9][0-9]*$'; then
  port="$(head -n1 "$work/probe.out")"
  run_console "GET http://localhost:8750/NoltSystem/index.php?access=yes&getServerDetails=yes HTTP/1.1"

  # The settings folder is the one nolt-system(1) names, and its file is the owner's alone.
  settings="$XDG_CONFIG_HOME/nolt-system/settings.ini"
  [ "$(stat -c %a "$settings" 2>/dev/null)" = 600 ] || fail "$settings: $(ls -l "$settings" 2>&1)"
  zcat "$root/usr/share/man/man1/nolt-system.1.gz" | grep -q '^\.I ~/\.config/nolt\\-system/settings\.ini$' ||
    fail "nolt-system(1) does not name ~/.config/nolt-system/settings.ini"

  chosen="http://keys.example.org:8751/NoltSystem/index.php?access=yes"
  printf '[General]\nserverName=Mine\nserverURL=%s\n' "$(printf '%s' "$chosen" | base64 -w0)" >"$settings"
  run_console "GET $chosen&getServerDetails=yes HTTP/1.1"
else
  fail "the request probe did not start"
fi

# --- The key-check kit: the library alone, and what building against it needs.
lib_deb=("$packages"/libnoltcheck1_*.deb)
dev_deb=("$packages"/libnoltcheck-dev_*.deb)
if [ ${#lib_deb[@]} -eq 1 ] && [ ${#dev_deb[@]} -eq 1 ]; then
  echo "checking ${lib_deb[0]} and ${dev_deb[0]}"
  lintian --fail-on error --display-level '>=warning' "${lib_deb[0]}" "${dev_deb[0]}" || fail "lintian found errors in the kit"
  kit="$work/kit"
  dpkg-deb -x "${lib_deb[0]}" "$kit"
  dpkg-deb -x "${dev_deb[0]}" "$kit"
  libdir="$(dirname "$(find "$kit/usr/lib" -name libnoltcheck.so.1 | head -1)")"
  [ -e "$libdir/libnoltcheck.so" ] || fail "libnoltcheck-dev does not hold the link libnoltcheck.so"
  [ "$(dpkg-deb -f "${dev_deb[0]}" Depends | grep -o 'libnoltcheck1 (= [^)]*)')" = "libnoltcheck1 (= $version)" ] ||
    fail "libnoltcheck-dev does not depend on this very libnoltcheck1"
  for path in usr/include/nolt/check.h usr/bin/nolt-check usr/share/man/man1/nolt-check.1.gz \
    usr/share/doc/libnoltcheck-dev/checking-keys.md.gz usr/share/libnoltcheck-dev/python/noltcheck.py; do
    [ -e "$kit/$path" ] || fail "the kit's packages do not hold /$path"
  done
  mkdir -p "$work/kit-control"
  dpkg-deb -e "${lib_deb[0]}" "$work/kit-control"
  grep -q '^ nolt_check@NOLTCHECK_1 ' "$work/kit-control/symbols" || fail "libnoltcheck1 has no symbols file"
  # Only the C ABI is exported.
  exported="$(nm -D --defined-only "$libdir/libnoltcheck.so.1" | awk '$2 == "T" {print $3}' | sort | tr '\n' ' ')"
  [ "$exported" = "nolt_check@@NOLTCHECK_1 nolt_close@@NOLTCHECK_1 nolt_machine_code@@NOLTCHECK_1 nolt_open@@NOLTCHECK_1 nolt_result_name@@NOLTCHECK_1 nolt_use_license@@NOLTCHECK_1 " ] ||
    fail "libnoltcheck exports: $exported"
  # A C program builds against the shipped header and pkg-config file and runs.
  printf '#include <nolt/check.h>\n#include <stdio.h>\nint main(void) { puts(nolt_result_name(NOLT_FORGED)); return 0; }\n' >"$work/kit.c"
  flags="$(PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$kit" pkg-config --cflags --libs noltcheck)"
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Werror "$work/kit.c" $flags -o "$work/kit-c" || fail "a C program does not build against the kit"
  out="$(LD_LIBRARY_PATH="$libdir" "$work/kit-c" 2>&1)"
  [ "$out" = forged ] || fail "the C program printed: $out"
  out="$(LD_LIBRARY_PATH="$libdir" "$kit/usr/bin/nolt-check" --request-code 2>&1)"
  [[ "$out" =~ ^[0-9a-f]{32}$ ]] || fail "nolt-check --request-code printed: $out"
else
  fail "no libnoltcheck1 and libnoltcheck-dev packages in $packages"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all packages pass"
