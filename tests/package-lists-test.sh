#!/bin/sh
# package-lists-test.sh TOP: every list of tools/packages that a script installs is there
# and names packages, and a list that is not there is refused rather than skipped.
set -eu
top=$1
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Every @LIST a script names, wherever it names it (run-example keeps its lists in a
# variable).
for script in "$top"/tools/*; do
  case $script in */install-deps | */packages) continue ;; esac
  for list in $(grep -o '@[a-z][a-z-]*' "$script" || true); do
    if ! packages=$(sh "$top/tools/install-deps" --print "$list" 2>&1); then
      fail "$(basename "$script"): $list: $packages"
    elif [ -z "$packages" ]; then
      fail "$(basename "$script"): $list names no package"
    fi
  done
done

if said=$(sh "$top/tools/install-deps" --print @no-such-list cmake 2>&1); then
  fail "an unknown list is accepted: $said"
fi
case $said in
*"no list no-such-list"*) ;;
*) fail "an unknown list is not named: $said" ;;
esac
# A list that takes in another gives each package once, in order.
[ "$(sh "$top/tools/install-deps" --print @build cmake | grep -c '^cmake$')" = 1 ] ||
  fail "a package named twice is listed twice"

[ "$failures" -eq 0 ]
