#!/bin/sh
# example-test.sh CONVERTER EXAMPLES_DIR: the example graph is what graphview-referers writes
# from the access log beside it, so that the example shows the way a user's graph is made.
set -eu
converter=$1
examples=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# curl made the example's requests, which are set aside as a bot's without --keep-bots.
"$converter" -H shop.example.net --keep-bots -o "$scratch/referer_final_b.txt" "$examples/access.log" \
  2>"$scratch/summary.txt"
if ! cmp -s "$scratch/referer_final_b.txt" "$examples/referer_final_b.txt"; then
  echo "examples/referer_final_b.txt is not what graphview-referers writes from access.log:" >&2
  diff "$examples/referer_final_b.txt" "$scratch/referer_final_b.txt" >&2 || true
  exit 1
fi
echo "the example is the converter's graph of its log"
