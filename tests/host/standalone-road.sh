#!/usr/bin/env bash
# The whole road in the standalone application: it starts with a saved state whose BASE
# slot holds a kick, AUDITION and COOK are clicked where a user would click them, and the
# result page must appear with a new elixir on disk. A screenshot of each page is kept in
# the given folder for review.
#
# Runs on its own 1600 x 1200 X screen, so the editor opens at its design size and the
# design coordinates of the buttons are window coordinates.
set -u
app="$1"; prepare="$2"; shots="$3"

if [ -z "${ROAD_ON_OWN_SCREEN:-}" ]; then
    export ROAD_ON_OWN_SCREEN=1
    exec xvfb-run -a -s "-screen 0 1600x1200x24" bash -c \
        'openbox >/dev/null 2>&1 & wm=$!; sleep 1; "$0" "$@"; rc=$?; kill $wm; exit $rc' "$0" "$@"
fi

. "$(dirname "$0")/standalone-window.sh"
fail() { echo "FAIL: $*"; [ -f "$home/app.log" ] && cat "$home/app.log"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$shots"

HOME="$home" "$prepare" || fail "the saved state could not be prepared"
grep -q filterState "$home/.config/Thumpwright.settings" || fail "no state in the settings file"

HOME="$home" "$app" > "$home/app.log" 2>&1 &
pid=$!

wait_for_window "$pid"
[ -n "$window" ] || fail "the application showed no window"
sleep 2

# The editor is 820 x 780 at this screen size.
find_editor || fail "unexpected window size ${WIDTH}x${HEIGHT}"

shot "$shots/standalone-cauldron.png" || fail "no screenshot"
# The centre of the result page's wave, design (410, 415), lies on a slot card here.
[ "$(pixel "$shots/standalone-cauldron.png" 410 415)" != "233,185,77" ] || fail "the result page shows before COOK"

click 462 44   # AUDITION
sleep 0.5
click 560 44   # COOK
sleep 0.6
shot "$shots/standalone-smoke.png" || fail "no screenshot"
# The smoke takes about 1.4 s; a loaded machine may stretch it, so wait up to 20 s.
for _ in $(seq 1 40); do
    sleep 0.5
    shot "$shots/standalone-result.png" || fail "no screenshot"
    [ "$(pixel "$shots/standalone-result.png" 410 415)" = "233,185,77" ] && break
done

ls "$home/Documents/Thumpwright/Elixirs/"Elixir_*.wav > /dev/null 2>&1 || fail "COOK wrote no elixir"
[ "$(pixel "$shots/standalone-result.png" 410 415)" = "233,185,77" ] \
    || fail "no gold wave in the middle of the result page: $(pixel "$shots/standalone-result.png" 410 415)"

wmctrl -i -c "$window"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "the application did not quit"; }
wait "$pid"; rc=$?
grep -q "JUCE Assertion failure" "$home/app.log" && fail "assertion in the application"
echo "standalone road passed; screenshots in $shots"
exit "$rc"
