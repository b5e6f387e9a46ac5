#!/bin/sh
# package-test.sh SOURCE_DIR PROCESS_TESTS: builds the Debian package, checks its contents,
# its dependencies and lintian's verdict, and runs the packaged program through a process
# test.
set -eu
top=$1
process_tests=$2
deb=$(sh "$top/tools/make-package" | tail -n 1)
echo "package: $deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected="./usr/bin/graphview
./usr/bin/graphview-referers
./usr/share/doc/graphview/README.md
./usr/share/doc/graphview/changelog.Debian.gz
./usr/share/doc/graphview/copyright
./usr/share/doc/graphview/referer_final_b.txt
./usr/share/man/man1/graphview-referers.1.gz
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
dpkg --dry-run -i "$deb" >/dev/null

lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian reports errors" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/graphview-referers" --help | grep -q "Usage: graphview-referers"
GRAPHVIEW_TEST_PROGRAM="$root/usr/bin/graphview" "$process_tests" \
  --gtest_filter='Viewer.ReportsAKnownLayoutThenTheCameraOnEachU'
