#!/bin/sh
# virtual-display-test.sh SCRIPT: the virtual display script refuses calls it cannot carry
# out with its usage line, never signals a process that is not its server, and returns from
# stop only once its server has ended.
set -eu
script=$1
state=$(mktemp -d)
other=""
# Ends the server of a state folder, if one is still running there.
end_server() {
  pid=$(cat "$1/xvfb.pid" 2>/dev/null) || return 0
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then kill "$pid"; fi
}
# Whatever a failing check leaves running ends with the test.
# shellcheck disable=SC2317
clean_up() {
  if [ -n "$other" ]; then kill "$other" 2>/dev/null || true; fi
  end_server "$state"
  end_server "$state/usage"
  rm -rf "$state"
}
trap clean_up EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Whether `pid` is a running process (a zombie has ended, only not yet been reaped).
running() {
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Calls that name no action, or one it does not know: status 2 and the usage line.
for call in "" "stop" "restart $state/usage" "start $state/usage extra"; do
  status=0
  # shellcheck disable=SC2086
  sh "$script" $call >/dev/null 2>"$state/error" || status=$?
  [ $status -eq 2 ] || fail "\"$call\" exits with $status, not 2"
  grep -q "^usage: virtual-display start|stop STATE_DIR" "$state/error" ||
    fail "\"$call\" gives no usage line: $(cat "$state/error")"
  end_server "$state/usage"
done

# A pid file whose server has gone, its number since taken by another program.
sleep 60 &
other=$!
echo "$other" >"$state/xvfb.pid"
sh "$script" stop "$state" || fail "stop with a stale pid file fails"
running "$other" || fail "stop signalled a process that is not its server"
[ ! -e "$state/xvfb.pid" ] || fail "stop leaves the pid file"
kill "$other" 2>/dev/null || true
other=""

# A server that it started has ended when stop returns.
sh "$script" start "$state" >/dev/null
server=$(cat "$state/xvfb.pid")
running "$server" || fail "start reports a server that is not running"
sh "$script" stop "$state"
if running "$server"; then
  fail "the server still runs after stop"
  kill "$server" 2>/dev/null || true
fi

[ $failures -eq 0 ] && echo "virtual display script: all checks passed"
exit $(( failures > 0 ))
