#!/bin/sh
# install-test.sh BUILD_DIR PROCESS_TESTS SNAPSHOT_TESTS: installs the build into a temporary
# prefix, checks what went where, and runs the installed programs through a process test and
# a snapshot test.
set -eu
build=$1
process_tests=$2
snapshot_tests=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/graphview bin/graphview-at bin/graphview-referers bin/graphview-snapshot \
  share/man/man1/graphview.1 share/man/man1/graphview-at.1 share/man/man1/graphview-referers.1 \
  share/man/man1/graphview-snapshot.1 share/doc/graphview/README.md \
  share/doc/graphview/examples/referer_final_b.txt share/doc/graphview/examples/access.log \
  share/doc/graphview/examples/dask-referers.py; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
for program in graphview graphview-at; do
  [ -x "$prefix/bin/$program" ] || { echo "bin/$program is not executable" >&2; exit 1; }
done
# The users' README, not the developers' one with its build steps.
cmp -s "$prefix/share/doc/graphview/README.md" "$(dirname "$0")/../docs/README.user.md" ||
  { echo "share/doc/graphview/README.md is not the users' README" >&2; exit 1; }
# The clock library goes where graphview-snapshot looks for it, in the library folder.
find "$prefix" -path "$prefix/lib*/graphview/libgraphview-clock.so" | grep -q . ||
  { echo "not installed: the clock library" >&2; exit 1; }
# graphview-at finds the viewer and the clock library from where it is installed.
GRAPHVIEW_TEST_PROGRAM="$prefix/bin/graphview" GRAPHVIEW_TEST_AT="$prefix/bin/graphview-at" \
  "$process_tests" \
  --gtest_filter='Viewer.ReportsAKnownLayoutThenTheCameraOnEachU:Viewer.StartedAtASecond*'
GRAPHVIEW_TEST_SNAPSHOT="$prefix/bin/graphview-snapshot" "$snapshot_tests" \
  --gtest_filter='Snapshot.OfTheExampleAtAFixedSecondMatchesTheBaseline'
