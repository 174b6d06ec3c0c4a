#!/usr/bin/env bash
# console_command_line_test.sh NOLT_SYSTEM VERSION
# The console answers --help and --version, and refuses anything else with the usage, without a display:
# no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM, where opening a window would abort.
set -uo pipefail
program="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

usage='Usage: nolt-system [options]
The desktop console of a Nolt registration-key server.

Options:
  -h, --help     show this text
  -v, --version  show the version'

failures=0
# arguments | exit code | stdout | stderr
cases=(
  "--version|0|nolt-system $version|"
  "-v|0|nolt-system $version|"
  "--help|0|$usage|"
  "-h|0|$usage|"
  "--bogus|2||nolt-system: Unknown option 'bogus'.
$usage"
  "-x|2||nolt-system: Unknown option 'x'.
$usage"
  "extra|2||nolt-system: Unexpected argument 'extra'.
$usage"
  "--version extra|2||nolt-system: Unexpected argument 'extra'.
$usage"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r -d '' args want_code want_out want_err <<<"$entry" || true
  want_err="${want_err%$'\n'}"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" $args >"$work/out" 2>"$work/err"
  code=$?
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
  if [ "$code" != "$want_code" ] || [ "$out" != "$want_out" ] || [ "$err" != "$want_err" ]; then
    echo "FAIL: nolt-system $args: exit $code (want $want_code)"
    echo "--- stdout:"; echo "$out"; echo "--- want:"; echo "$want_out"
    echo "--- stderr:"; echo "$err"; echo "--- want:"; echo "$want_err"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "all command lines answered as expected"
[ "$failures" -eq 0 ]
