#!/usr/bin/env bash
# The figures of the message-thread actions in one run: SAVE FORMULA and LOAD of ten 10 s 48 kHz
# stereo slots beside the flac command's encode and decode of the same audio, and COOK of ten
# 10 s slots. Each action runs on the default workers (workers:-1) and on the calling thread
# alone (workers:0); COOK at the slots' default settings (chain:0), with the whole chain
# (chain:2) and with every stage on (chain:3). The repetitions of all of them are interleaved at
# random, so a machine busy with other work slows each alike and the ratios to flac hold; best
# and median are printed. Pinned to one core, the default pool has no workers either.
#
#   benchmarks/action-figures.sh [benchmark binary] [repetitions] [cores for taskset]
#
# The binary defaults to the Release build of ./build.sh bench.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=${1:-$here/build/bench/benchmarks/ThumpwrightBenchmarks}
repetitions=${2:-7}
cores=${3:-}

pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")

"${pin[@]}" "$binary" --benchmark_filter='BM_SaveFormula|BM_LoadFormula|BM_FlacCommand|BM_CookWholeTenSlotsTenSeconds' \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.5 --benchmark_color=false 2>/dev/null |
awk '
    # One line per repetition: name, real time, unit. Aggregates are left out.
    /^BM_/ && $1 !~ /_(mean|median|stddev|cv)$/ {
        name = $1; sub (/\/min_time:[^\/]*/, "", name); sub (/\/real_time$/, "", name)
        t = $2; if ($3 == "us") t /= 1000; if ($3 == "s") t *= 1000
        if (! (name in times)) names[++count] = name
        times[name] = times[name] " " t
    }
    function sorted (list, out,    n, i, j, v) {
        n = split (list, out, " ")
        for (i = 2; i <= n; ++i) { v = out[i]; for (j = i - 1; j >= 1 && out[j] > v; --j) out[j + 1] = out[j]; out[j + 1] = v }
        return n
    }
    function best (name,    a) { sorted (times[name], a); return a[1] }
    function median (name,    a, n) { n = sorted (times[name], a); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    END {
        printf "%-58s %10s %10s %5s\n", "benchmark (ms)", "best", "median", "runs"
        for (i = 2; i <= count; ++i) { v = names[i]; for (j = i - 1; j >= 1 && (names[j] "") > (v ""); --j) names[j + 1] = names[j]; names[j + 1] = v }
        for (i = 1; i <= count; ++i) { name = names[i]; n = split (times[name], dummy, " "); printf "%-58s %10.1f %10.1f %5d\n", name, best(name), median(name), n }
        enc = "BM_FlacCommandEncode"; dec = "BM_FlacCommandDecode"
        for (w = 0; w < 3; ++w) {
            suffix = w == 0 ? "/workers:-1" : w == 1 ? "/workers:0" : ""
            save = "BM_SaveFormula" suffix; load = "BM_LoadFormula" suffix
            if ((save in times) && (enc in times))
                printf "SAVE FORMULA%-14s / flac:    best %.2f  median %.2f\n", suffix, best(save) / best(enc), median(save) / median(enc)
            if ((load in times) && (dec in times))
                printf "LOAD%-22s / flac -d: best %.2f  median %.2f\n", suffix, best(load) / best(dec), median(load) / median(dec)
        }
    }'
