#!/bin/sh
# The suite's one virtual X server, started before the window tests and stopped after them.
# One server for the whole suite, kept alive between clients (-noreset): a server that starts
# or stops while a client connects can refuse the connection.
#   xvfb-fixture.sh start STATE_DIR   writes STATE_DIR/xvfb.display and STATE_DIR/xvfb.pid
#   xvfb-fixture.sh stop STATE_DIR
set -eu
action=$1
state=$2
mkdir -p "$state"
case $action in
start)
  if [ -s "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
  fi
  rm -f "$state/xvfb.display" "$state/xvfb.pid"
  # -displayfd picks a free display number and writes it once the server is ready.
  setsid Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 \
    3>"$state/xvfb.display" </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  tries=0
  while [ ! -s "$state/xvfb.display" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ] || ! kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
      echo "Xvfb did not start:" >&2
      cat "$state/xvfb.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "virtual display :$(cat "$state/xvfb.display")"
  ;;
stop)
  if [ -s "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
  fi
  rm -f "$state/xvfb.display" "$state/xvfb.pid"
  ;;
esac
