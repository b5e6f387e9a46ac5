#!/bin/sh
# manual-test.sh PAGE [SECTION]...: the manual page renders, with no warning from man or
# groff, and has its sections (by default those of graphview's page).
set -eu
page=$1
shift
[ $# -gt 0 ] || set -- NAME SYNOPSIS DESCRIPTION FILES OUTPUT INTERACTION "EXIT STATUS" EXAMPLES
warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  exit 1
fi
for section in "$@"; do
  grep -q "^\.SH \"*$section\"*\$" "$page" || { echo "no section $section" >&2; exit 1; }
done
echo "manual page renders without warnings"
