#!/usr/bin/env bash
# Starts the standalone application on the current X display with a fresh HOME, waits
# for its window, asks it to close as a window manager would, and expects a clean exit.
set -u
app="$1"
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run under xvfb-run with a window manager"; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" "$app" > "$home/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/standalone-window.sh"
wait_for_window "$pid"

if [ -z "$window" ]; then
    echo "the application showed no window"; cat "$home/app.log"; kill "$pid" 2>/dev/null; exit 1
fi

sleep 1
wmctrl -i -c "$window"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done

if kill -0 "$pid" 2>/dev/null; then
    echo "the application did not quit"; kill -9 "$pid"; exit 1
fi

wait "$pid"; rc=$?
cat "$home/app.log"
if grep -q "JUCE Assertion failure" "$home/app.log"; then echo "assertion in the application"; exit 1; fi
[ -f "$home/.config/Thumpwright.settings" ] || { echo "no settings file was written"; exit 1; }
grep -q 'filterState' "$home/.config/Thumpwright.settings" || { echo "the state was not saved on quit"; exit 1; }
echo "standalone quit with $rc"
exit "$rc"
