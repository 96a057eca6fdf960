# Sourced by the benchmarks that talk to the tests' fake phone through the real libimobiledevice.
# The caller sets HERE (the bench folder) and WORK (its temporary folder) first, and calls
# stop_fake_phones from its EXIT trap before it removes WORK.
FAKE="$HERE/../tests/device/fakephone/fakephone.py"

# start_fake_phone DIR CONFIG: a fake phone with that config, its socket and control in DIR;
# prints its socket address once it is ready. Its pid goes into DIR/pid, so that the trap finds
# it also when the caller started it in a $(...) subshell.
start_fake_phone() {
  python3 -B "$FAKE" --socket "$1/mux" --control "$1/ctl" --config "$2" \
    --log /dev/null --ready "$1/ready" --lifetime 7200 >/dev/null 2>&1 &
  echo $! >"$1/pid"
  while [ ! -f "$1/ready" ]; do sleep 0.05; done
  echo "UNIX:$1/mux"
}

stop_fake_phones() {
  for pidfile in "$WORK"/*/pid; do
    if [ -f "$pidfile" ]; then kill "$(cat "$pidfile")" 2>/dev/null || true; fi
  done
}

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
least() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }

# fresh: a new HOME, so the data folder and the temporary backup folder start empty.
fresh() {
  rm -rf "$WORK/home"
  mkdir -p "$WORK/home"
  export HOME="$WORK/home"
}

# timed CMD...: runs it with its output in WORK/last.log, prints the milliseconds; a failure
# stops the bench.
timed() {
  start=$(ms_now)
  if ! "$@" >"$WORK/last.log" 2>&1; then
    echo "failed: $*" >&2
    tail -5 "$WORK/last.log" >&2
    exit 1
  fi
  echo $(( $(ms_now) - start ))
}
