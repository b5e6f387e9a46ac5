#!/bin/sh
# see-also-test.sh DOCS_DIR: graphview's manual page names each of the other installed
# programs in its SEE ALSO, and the users' README points to the manual page of every one.
set -eu
docs=$1
status=0
see_also=$(sed -n '/^\.SH "*SEE ALSO"*$/,$p' "$docs/graphview.1")
for program in graphview-referers graphview-snapshot graphview-at; do
  # In the page's source a hyphen is written \-.
  written=$(echo "$program" | sed 's/-/\\-/g')
  echo "$see_also" | grep -qF ".BR $written (1)" ||
    { echo "graphview(1)'s SEE ALSO does not name $program" >&2; status=1; }
done
for program in graphview graphview-referers graphview-snapshot graphview-at; do
  grep -qF "\`man $program\`" "$docs/README.user.md" ||
    { echo "README.user.md does not point to man $program" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "every program is named"
exit "$status"
