#!/usr/bin/env bash
# man_options_test.sh PROGRAM MANUAL_PAGE
# The manual page and the program's --help name the same long options: each option --help lists has an
# entry in the page's option list, and the page lists none that --help does not.
set -uo pipefail
program="$1"
page="$2"

# --help: the options column of lines that start with blanks and a dash, and the usage lines.
from_help="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help |
  sed -n -e 's/^ *\(-[a-z], \)\?\(--[a-z][a-z-]*\).*/\2/p' -e 's/^\(Usage:\)\? .*\] \(--[a-z][a-z-]*\).*/\2/p' |
  sort -u)"
# The page: the first words of the tagged paragraphs (.TP) under OPTIONS, with roff's \- read as a dash.
from_page="$(awk '/^\.SH /{ options = ($2 == "OPTIONS") } options && tagged { print; tagged = 0; next }
                  options && /^\.TP/ { tagged = 1 }' "$page" |
  sed 's/\\-/-/g' | grep -o -e '--[a-z][a-z-]*' | sort -u)"

if [ -z "$from_help" ]; then
  echo "FAIL: $program --help listed no options"
  exit 1
fi
only_help="$(comm -23 <(echo "$from_help") <(echo "$from_page"))"
only_page="$(comm -13 <(echo "$from_help") <(echo "$from_page"))"
[ -z "$only_help" ] || echo "FAIL: in $program --help but not in $(basename "$page"): $only_help"
[ -z "$only_page" ] || echo "FAIL: in $(basename "$page") but not in $program --help: $only_page"
[ -z "$only_help$only_page" ] && echo "$(basename "$page") and --help name the same $(wc -l <<<"$from_help") options"
[ -z "$only_help$only_page" ]
