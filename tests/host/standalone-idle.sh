#!/usr/bin/env bash
# Measures what the standalone application costs at rest: the process's CPU time over wall
# time while nothing is touched, with the cauldron page showing, with the result page
# showing, and with the window minimised. A measuring tool, not a test: it prints figures
# and fails only when it cannot reach a state.
#
#   standalone-idle.sh APP PREPARE [SECONDS] [RUNS]
#
# APP is the standalone application, PREPARE the PrepareStandaloneState helper (it writes a
# saved state with a kick in the BASE slot, so COOK has something to cook and the result
# page can be reached). SECONDS per figure (default 15), RUNS application starts (default 1).
# IDLE_CPUS, when set, pins the application to those cores (taskset -c), which steadies the
# figures on a machine busy with other work. IDLE_THREADS=1 also prints each thread's share,
# and IDLE_PROFILE=FOLDER records a perf profile of each state into that folder.
#
# Runs on its own 1600 x 1200 X screen with openbox, so the editor opens at its design size
# and design coordinates are window coordinates.
set -u
app="$1"; prepare="$2"; seconds="${3:-15}"; runs="${4:-1}"

if [ -z "${IDLE_ON_OWN_SCREEN:-}" ]; then
    export IDLE_ON_OWN_SCREEN=1
    exec xvfb-run -a -s "-screen 0 1600x1200x24" bash -c \
        'openbox >/dev/null 2>&1 & wm=$!; sleep 1; "$0" "$@"; rc=$?; kill $wm; exit $rc' "$0" "$@"
fi

. "$(dirname "$0")/standalone-window.sh"
fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

ticks=$(getconf CLK_TCK)

cpu_ticks() { # pid -> user + system clock ticks of the whole process so far
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

thread_ticks_of() { # /proc/PID/task/TID -> user + system clock ticks of that thread
    # The name sits in brackets and may hold spaces; the counters follow it.
    sed -E 's/^[0-9]+ \(.*\) //' "$1/stat" 2>/dev/null | awk '{ print $12 + $13 }'
}

measure() { # label -> prints the share of one core over the next $seconds
    local c0 t0 c1 t1
    local -A before=()
    local t
    for t in /proc/"$pid"/task/*; do before[$t]=$(thread_ticks_of "$t"); done
    c0=$(cpu_ticks "$pid"); t0=$(date +%s.%N)
    if [ -n "${IDLE_PROFILE:-}" ]; then
        mkdir -p "$IDLE_PROFILE"
        perf record -q -g -p "$pid" -o "$IDLE_PROFILE/$1.perf.data" -- sleep "$seconds" > /dev/null 2>&1
    else
        sleep "$seconds"
    fi
    c1=$(cpu_ticks "$pid"); t1=$(date +%s.%N)
    awk -v label="$1" -v c="$((c1 - c0))" -v hz="$ticks" -v t0="$t0" -v t1="$t1" \
        'BEGIN { printf "%-10s %6.2f %% of one core over %.1f s\n", label, 100 * c / hz / (t1 - t0), t1 - t0 }'
    if [ -n "${IDLE_THREADS:-}" ]; then
        for t in /proc/"$pid"/task/*; do
            local name now
            name=$(cat "$t/comm" 2>/dev/null) || continue
            now=$(thread_ticks_of "$t")
            awk -v n="$name" -v c="$((now - ${before[$t]:-0}))" -v hz="$ticks" -v w="$t1" -v s="$t0" \
                'BEGIN { if (c > 0) printf "    %-16s %6.2f %%\n", n, 100 * c / hz / (w - s) }'
        done
    fi
}

park_mouse() { xdotool mousemove --sync 1590 1190; } # outside the window: no hover, no tooltip

one_run() {
    home=$(mktemp -d)
    HOME="$home" "$prepare" > /dev/null || fail "the saved state could not be prepared"

    if [ -n "${IDLE_CPUS:-}" ]; then
        HOME="$home" taskset -c "$IDLE_CPUS" "$app" > "$home/app.log" 2>&1 &
    else
        HOME="$home" "$app" > "$home/app.log" 2>&1 &
    fi
    pid=$!

    wait_for_window "$pid"
    [ -n "$window" ] || fail "the application showed no window"
    find_editor || fail "unexpected window size ${WIDTH}x${HEIGHT}"

    park_mouse
    sleep 3
    measure "cauldron"

    click 560 44   # COOK
    park_mouse
    # The centre of the result page's wave is gold once the page shows.
    for _ in $(seq 1 40); do
        sleep 0.5
        shot "$home/result.png" 2>/dev/null
        [ "$(pixel "$home/result.png" 410 415)" = "233,185,77" ] && break
    done
    [ "$(pixel "$home/result.png" 410 415)" = "233,185,77" ] || fail "the result page did not show"
    sleep 1
    measure "result"

    click 136 701  # < BACK TO THE CAULDRON
    park_mouse
    xdotool windowminimize --sync "$window"
    sleep 1
    measure "minimised"

    kill "$pid"; wait "$pid" 2>/dev/null
    rm -rf "$home"
}

figures=$(mktemp)
for run in $(seq 1 "$runs"); do
    echo "run $run"
    one_run | tee -a "$figures"
    [ "${PIPESTATUS[0]}" -eq 0 ] || { rm -f "$figures"; exit 1; }
done

if [ "$runs" -gt 1 ]; then
    echo "over $runs runs:"
    for label in cauldron result minimised; do
        awk -v l="$label" '$1 == l { print $2 }' "$figures" | sort -n | awk -v l="$label" \
            '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                  printf "%-10s best %6.2f %%, median %6.2f %%\n", l, v[1], m }'
    done
fi
rm -f "$figures"
