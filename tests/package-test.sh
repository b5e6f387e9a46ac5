#!/bin/sh
# package-test.sh SOURCE_DIR PROCESS_TESTS SNAPSHOT_TESTS: builds the Debian package, checks
# its contents, its dependencies, the programs' hardening and lintian's verdict, and runs the
# packaged programs through a process test and a snapshot test.
set -eu
top=$1
process_tests=$2
snapshot_tests=$3
deb=$(sh "$top/tools/make-package")
echo "package: $deb"
[ -f "$deb" ] || { echo "make-package printed more than the package's path" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected="./usr/bin/graphview
./usr/bin/graphview-referers
./usr/bin/graphview-snapshot
./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/graphview/libgraphview-clock.so
./usr/share/doc/graphview/README.md.gz
./usr/share/doc/graphview/changelog.Debian.gz
./usr/share/doc/graphview/copyright
./usr/share/doc/graphview/examples/referer_final_b.txt
./usr/share/lintian/overrides/graphview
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
for library in libvtk9.1 libx11-6 libc6 libstdc++6 zlib1g libbz2-1.0 liblzma5 libzstd1 libsimdjson14; do
  echo "$depends" | grep -q "$library" || { echo "no dependency on $library" >&2; exit 1; }
done
# The virtual X server graphview-snapshot starts without a display.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "recommends: $recommends"
[ "$recommends" = xvfb ] || { echo "xvfb is not recommended" >&2; exit 1; }
dpkg --dry-run -i "$deb" >/dev/null

# Lintian at its most demanding, informational tags included: nothing to say, and above all
# no hardening tag.
verdict=$(lintian --pedantic -I "$deb" 2>&1 | grep -v "running with root privileges" || true)
if [ -n "$verdict" ]; then
  echo "lintian --pedantic -I has something to say:" >&2
  echo "$verdict" >&2
  exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

# Built with all of Debian 12's hardening: PIE, stack protector, _FORTIFY_SOURCE (which
# reaches the compiler only through CPPFLAGS), RELRO and immediate binding. Debian 12's
# dpkg-buildflags has no control-flow protection to give, so that check is not asked for.
hardening-check --nocfprotection "$root/usr/bin/graphview" "$root/usr/bin/graphview-referers" \
  "$root/usr/bin/graphview-snapshot"

# The users' README, compressed as Debian asks of documents over 4 kB, and the example where
# the manual page copies it from.
gzip -dc "$root/usr/share/doc/graphview/README.md.gz" | cmp -s - "$top/docs/README.user.md" ||
  { echo "the package's README is not the users' README" >&2; exit 1; }
cmp -s "$root/usr/share/doc/graphview/examples/referer_final_b.txt" \
  "$top/examples/referer_final_b.txt" || { echo "the example graph differs" >&2; exit 1; }
description=$(dpkg-deb -f "$deb" Description)
for said in graphview-referers referer_final_b.txt "started in" "  graphview"; do
  echo "$description" | grep -qF -- "$said" ||
    { echo "the description does not say: $said" >&2; exit 1; }
done
"$root/usr/bin/graphview-referers" --help | grep -q "Usage: graphview-referers"
GRAPHVIEW_TEST_PROGRAM="$root/usr/bin/graphview" "$process_tests" \
  --gtest_filter='Viewer.ReportsAKnownLayoutThenTheCameraOnEachU'
"$root/usr/bin/graphview-snapshot" --help | grep -q "Usage: graphview-snapshot"
GRAPHVIEW_TEST_SNAPSHOT="$root/usr/bin/graphview-snapshot" "$snapshot_tests" \
  --gtest_filter='Snapshot.OfTheExampleAtAFixedSecondMatchesTheBaseline'
