#!/bin/sh
# package-test.sh SOURCE_DIR PROCESS_TESTS SNAPSHOT_TESTS: builds the Debian package with
# tools/make-package in a temporary folder, checks its contents, its dependencies, the
# programs' hardening and lintian's verdict on the package and on its source, and runs the
# packaged programs through the window tests. Then, only when asked (CI=true, as CI sets it,
# or GRAPHVIEW_TEST_INSTALL=yes), the package's own autopkgtest runs with the package
# installed on this machine (its null runner: as root, or with sudo), and the package is
# purged again. A graphview package that was installed before is never replaced: that part
# is skipped, saying why.
set -eu
top=$1
process_tests=$2
snapshot_tests=$3
# Whether graphview is installed, before this test has done anything.
installed_before=no
if dpkg-query -W -f='${Status}' graphview 2>/dev/null | grep -q "install ok installed"; then
  installed_before=yes
fi
packages=$(mktemp -d)
root=$(mktemp -d)
results=$(mktemp -d)
as_root=""
# The autopkgtest's results are root's when it ran under sudo.
trap 'rm -rf "$packages" "$root"; $as_root rm -rf "$results"' EXIT
deb=$(sh "$top/tools/make-package" "$packages")
echo "package: $deb"
[ -f "$deb" ] || { echo "make-package printed more than the package's path" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected="./usr/bin/graphview
./usr/bin/graphview-at
./usr/bin/graphview-referers
./usr/bin/graphview-snapshot
./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/graphview/libgraphview-clock.so
./usr/share/doc/graphview/README.md.gz
./usr/share/doc/graphview/changelog.gz
./usr/share/doc/graphview/copyright
./usr/share/doc/graphview/examples/access.log
./usr/share/doc/graphview/examples/dask-referers.py
./usr/share/doc/graphview/examples/referer_final_b.txt
./usr/share/man/man1/graphview-at.1.gz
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
for library in libvtk9.1 libx11-6 libc6 libstdc++6 zlib1g libbz2-1.0 liblzma5 libzstd1 libsimdjson14 \
  libssl3; do
  echo "$depends" | grep -q "$library" || { echo "no dependency on $library" >&2; exit 1; }
done
# The virtual X server graphview-snapshot starts without a display, and the three.js that
# its page carries.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "recommends: $recommends"
[ "$recommends" = "libjs-three, xvfb" ] || { echo "not libjs-three and xvfb recommended" >&2; exit 1; }
# Dask, for the example driver that runs the converter on a cluster.
suggests=$(dpkg-deb -f "$deb" Suggests)
[ "$suggests" = "python3-distributed" ] || { echo "not python3-distributed suggested" >&2; exit 1; }

# Lintian at its most demanding, informational tags included: nothing to say about the
# package, and above all no hardening tag.
verdict=$(lintian --pedantic -I "$deb" 2>&1 | grep -v "running with root privileges" || true)
if [ -n "$verdict" ]; then
  echo "lintian --pedantic -I has something to say about the package:" >&2
  echo "$verdict" >&2
  exit 1
fi

# The source package, made from the same clean copy (dpkg-buildpackage -S cleans it first):
# no error and no warning either.
source_tree=$(find "$packages" -mindepth 1 -maxdepth 1 -type d -name 'graphview-*')
rm -f "$packages"/graphview_*.dsc "$packages"/graphview_*.tar.*
(cd "$source_tree" && dpkg-buildpackage -us -uc -S >"$packages/source-package.log" 2>&1) ||
  { cat "$packages/source-package.log" >&2; echo "the source package was not built" >&2; exit 1; }
dsc=$(ls "$packages"/graphview_*.dsc)
verdict=$(lintian --pedantic -I "$dsc" 2>&1 | grep -v "running with root privileges" || true)
echo "lintian on the source: ${verdict:-nothing to say}"
if echo "$verdict" | grep -q '^[EW]:'; then
  echo "lintian has errors or warnings about the source" >&2
  exit 1
fi

dpkg-deb -x "$deb" "$root"

# Built with all of Debian 12's hardening: PIE, stack protector, _FORTIFY_SOURCE, RELRO and
# immediate binding. Debian 12's dpkg-buildflags has no control-flow protection to give, so
# that check is not asked for.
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
GRAPHVIEW_TEST_PROGRAM="$root/usr/bin/graphview" GRAPHVIEW_TEST_AT="$root/usr/bin/graphview-at" \
  "$process_tests" \
  --gtest_filter='Viewer.ReportsAKnownLayoutThenTheCameraOnEachU:Viewer.StartedAtASecond*'
"$root/usr/bin/graphview-snapshot" --help | grep -q "Usage: graphview-snapshot"
GRAPHVIEW_TEST_SNAPSHOT="$root/usr/bin/graphview-snapshot" "$snapshot_tests" \
  --gtest_filter='Snapshot.OfTheExampleAtAFixedSecondMatchesTheBaseline'

# The autopkgtest, as Debian's CI would run it: the package and the test's dependencies
# installed on this machine, the installed programs run as a user runs them. That changes the
# machine, so it runs only when asked, and never over a graphview installed before.
case ${CI:-}:${GRAPHVIEW_TEST_INSTALL:-} in
true:* | *:yes) ;;
*)
  # Everything else was checked: the test passes, and says what it left out.
  echo "the package's autopkgtest is not run: it installs the package on this machine, so" \
    "it runs only when asked (CI=true or GRAPHVIEW_TEST_INSTALL=yes)"
  exit 0
  ;;
esac
if [ "$installed_before" = yes ]; then
  echo "a graphview package was installed before the test, which the autopkgtest would" \
    "replace and purge: skipped" >&2
  exit 77
fi
if [ "$(id -u)" -eq 0 ]; then
  :
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root="sudo -n"
else
  echo "not root, and no sudo without a password: the autopkgtest is skipped" >&2
  exit 77
fi
# shellcheck disable=SC2086
if ! $as_root autopkgtest --no-built-binaries --output-dir "$results/out" "$source_tree" "$deb" \
  -- null >"$results/log" 2>&1; then
  cat "$results/log" >&2
  $as_root dpkg --purge graphview >/dev/null 2>&1 || true
  echo "the autopkgtest failed" >&2
  exit 1
fi
grep -E '^[a-z-]+ +PASS' "$results/out/summary"
[ "$(dpkg-query -W -f='${Status}' graphview)" = "install ok installed" ] ||
  { echo "the autopkgtest did not install the package" >&2; exit 1; }
$as_root dpkg --purge graphview >/dev/null
for file in /usr/bin/graphview /usr/bin/graphview-at /usr/share/doc/graphview \
  "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/graphview"; do
  [ ! -e "$file" ] || { echo "left after the removal: $file" >&2; exit 1; }
done
echo "installed, tested and removed"
