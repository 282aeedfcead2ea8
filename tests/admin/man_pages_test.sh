#!/usr/bin/env bash
# Every program an installation holds in P/sbin and P/cgi-bin has its manual page in P/share/man/man8; the
# page's source docs/man/NAME.8.md has the sections every page has, its OPTIONS name every option that the
# program's --help names, and man reads the installed page without a warning.
#   man_pages_test.sh BUILD_DIR SOURCE_DIR CMAKE
set -euo pipefail
build=$1
source=$2
cmake=$3

folder=$(mktemp -d /tmp/mvman.XXXXXX)
trap 'rm -rf "$folder"' EXIT
P=$folder/P
"$cmake" --install "$build" --prefix "$P" > "$folder/install.log" 2>&1 || { cat "$folder/install.log" >&2; exit 1; }
export MORVANE_REGISTRY=$folder/reg MORVANE_EVENTLOG=$folder/events.log QT_QPA_PLATFORM=offscreen

# Pages that land beside this folder's from the branches of their programs; until they do, their programs
# are only named here.
written_beside=" mvcheck mvstatus mvreg "

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The text of one section of a markdown page: from "# NAME" to the next heading of that level.
section() { awk -v name="$2" '/^# / { inside = ($0 == "# " name); next } inside' "$1"; }

for program in "$P"/sbin/* "$P"/cgi-bin/*; do
  name=$(basename "$program")
  case "$name" in
    zdb-login.exe | zdb-logout.exe | zdb-io.exe) page_name=zdb-get.exe ;;
    *) page_name=$name ;;
  esac
  markdown=$source/docs/man/$page_name.8.md
  if [ ! -f "$markdown" ] && [[ $written_beside == *" $name "* ]]; then
    echo "note: $name has no page on this branch yet"
    continue
  fi
  page=$P/share/man/man8/$name.8
  if [ ! -e "$page" ]; then
    fail "$name has no installed page $page"
    continue
  fi
  if [ ! -f "$markdown" ]; then
    fail "$name has no page source $markdown"
    continue
  fi

  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES "SEE ALSO"; do
    grep -qx "# $heading" "$markdown" || fail "$page_name.8.md has no section $heading"
  done
  grep -q "^\.TH $(printf '%s' "$page_name" | tr '[:lower:]' '[:upper:]' | sed 's/\./\\./g') 8 " "$page" ||
    fail "$name.8 has no title line for $page_name in section 8"

  # The options the usage names: words that begin with "-" and a letter, after a blank or a bracket.
  help=$("$program" --help 2>&1) || fail "$name --help ended with status $?"
  options=$(printf '%s\n' "$help" | { grep -oE '(^|[][ |(/])-{1,2}[A-Za-z][A-Za-z0-9-]*' || true; } |
    sed -E 's/^[][ |(/]//' | sort -u)
  described=$(section "$markdown" OPTIONS)
  for option in $options; do
    grep -qF -- "$option" <<< "$described" || fail "$page_name.8.md: OPTIONS does not name $option of $name --help"
  done

  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "man warns about $name.8: $warnings"
done

# A page without its program is a page of nothing.
for markdown in "$source"/docs/man/*.8.md; do
  name=$(basename "$markdown" .8.md)
  [ -e "$P/sbin/$name" ] || [ -e "$P/cgi-bin/$name" ] || fail "$name.8.md describes no installed program"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "every page found, complete and clean"
