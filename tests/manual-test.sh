#!/bin/sh
# manual-test.sh PAGE: the manual page renders, with no warning from man or groff.
set -eu
page=$1
warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  exit 1
fi
for section in NAME SYNOPSIS DESCRIPTION FILES OUTPUT INTERACTION "EXIT STATUS" EXAMPLES; do
  grep -q "^\.SH \"*$section\"*\$" "$page" || { echo "no section $section" >&2; exit 1; }
done
echo "manual page renders without warnings"
