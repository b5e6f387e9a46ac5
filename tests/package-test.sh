#!/bin/sh
# package-test.sh SOURCE_DIR PROCESS_TESTS SNAPSHOT_TESTS: builds the Debian package, checks
# its contents, its dependencies and lintian's verdict, and runs the packaged programs through
# a process test and a snapshot test.
set -eu
top=$1
process_tests=$2
snapshot_tests=$3
deb=$(sh "$top/tools/make-package" | tail -n 1)
echo "package: $deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected="./usr/bin/graphview
./usr/bin/graphview-referers
./usr/bin/graphview-snapshot
./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/graphview/libgraphview-clock.so
./usr/share/doc/graphview/README.md
./usr/share/doc/graphview/changelog.Debian.gz
./usr/share/doc/graphview/copyright
./usr/share/doc/graphview/referer_final_b.txt
./usr/share/man/man1/graphview-referers.1.gz
./usr/share/man/man1/graphview-snapshot.1.gz
./usr/share/man/man1/graphview.1.gz"
if [ "$contents" != "$expected" ]; then
  echo "package contents differ:" >&2
  echo "$contents" >&2
  exit 1
fi

# Worked out from the linked libraries: the toolkit and Xlib among them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for library in libvtk9.1 libx11-6 libc6 libstdc++6 zlib1g libsimdjson14; do
  echo "$depends" | grep -q "$library" || { echo "no dependency on $library" >&2; exit 1; }
done
# The virtual X server graphview-snapshot starts without a display.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "recommends: $recommends"
[ "$recommends" = xvfb ] || { echo "xvfb is not recommended" >&2; exit 1; }
dpkg --dry-run -i "$deb" >/dev/null

lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian reports errors" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/graphview-referers" --help | grep -q "Usage: graphview-referers"
GRAPHVIEW_TEST_PROGRAM="$root/usr/bin/graphview" "$process_tests" \
  --gtest_filter='Viewer.ReportsAKnownLayoutThenTheCameraOnEachU'
"$root/usr/bin/graphview-snapshot" --help | grep -q "Usage: graphview-snapshot"
GRAPHVIEW_TEST_SNAPSHOT="$root/usr/bin/graphview-snapshot" "$snapshot_tests" \
  --gtest_filter='Snapshot.OfTheExampleAtAFixedSecondMatchesTheBaseline'
