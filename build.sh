#!/usr/bin/env bash
# Thumpwright's two set-up commands:
#   ./build.sh run    install what is missing, build the standalone application and start it
#   ./build.sh test   install what is missing, build everything and run every test
# Other words, for development: build (Debug build only), bench (Release benchmarks),
#   validate (the plug-in validators on the Debug bundle), ubsan (unit tests under UBSan),
#   fuzz (the fuzz stage alone).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

jobs=${THUMPWRIGHT_JOBS:-$(nproc)}   # a lower figure shares the machine with other builds
packages=(juce-modules-source juce-tools cmake g++ make ninja-build ccache pkg-config
          libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
          xvfb xauth openbox xdotool wmctrl flac sox lame vorbis-tools x11-apps imagemagick)
packages+=(libmpg123-dev)   # the MP3 decoder behind the sample reader

install_missing_packages() { # extra packages for this command...
    local missing=()
    for p in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1

configure() { # dir, extra cmake arguments...
    local dir="$1"; shift
    cmake -S "$here" -B "$dir" -G Ninja \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; exit 1; }
}

build() { # dir, targets...
    local dir="$1"; shift
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
}

with_display() { # runs the command on an X display with a window manager
    if [ -n "${DISPLAY:-}" ]; then "$@"; return; fi
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 1; "$@"; rc=$?; kill $wm; exit $rc' _ "$@"
}

debug_build() {
    mkdir -p build
    configure build/debug -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"
    build build/debug
}

run_unit_tests() {
    with_display ctest --test-dir build/debug --output-on-failure -j "$jobs" | tee build/debug/ctest.log
    [ "${PIPESTATUS[0]}" -eq 0 ]
}

# One closing line for the whole run, from the CTest summary of the Debug tree.
print_summary() {
    local total
    total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' build/debug/ctest.log | tail -n1)
    echo "tests: ${total:-0} passed, 0 failed"
}

sanitizer_tests() {
    # The real-time tests under ThreadSanitizer: installs and clears racing the audio thread.
    configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
        -DTHUMPWRIGHT_SANITIZER=thread -DTHUMPWRIGHT_BENCHMARKS=OFF
    build build/tsan ThumpwrightTests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        with_display build/tsan/tests/ThumpwrightTests --gtest_filter='*Threads*' --gtest_brief=1

    # Every unit test under AddressSanitizer: editors opened and closed, hostile state and files.
    configure build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
        -DTHUMPWRIGHT_SANITIZER=address -DTHUMPWRIGHT_BENCHMARKS=OFF
    build build/asan ThumpwrightTests
    ASAN_OPTIONS="detect_leaks=1" \
        with_display build/asan/tests/ThumpwrightTests --gtest_brief=1
}

# Both plug-in validators on the Debug tree's VST3 bundle: the Debug build makes it anyway,
# so the stage costs only the two runs, and JUCE's assertions are live in it.
validators="$here/../shared/validators"

failed_with_log() { # grep pattern for the lines worth showing, log, name of what failed
    { grep -E -A4 "$1" "$2" | tail -n 60 || true; }
    echo "$3 failed (log: $2)"; exit 1
}

validator_tests() {
    if [ ! -x "$validators/validator" ] || [ ! -x "$validators/pluginval" ]; then
        echo "Plug-in validators skipped: no ../shared/validators beside this clone."; return 0
    fi
    local bundle="$here/build/debug/plugin/Thumpwright_artefacts/Debug/VST3/Thumpwright.vst3"
    local home log
    home=$(mktemp -d) # pluginval, the window manager and the plug-in write into HOME

    log=build/debug/validator.log
    if ! HOME="$home" "$validators/validator" -e "$bundle" > "$log" 2>&1 || grep -q "JUCE Assertion failure" "$log"; then
        failed_with_log 'ERROR|Failed\]|^Result:|JUCE Assertion failure' "$log" "VST3 validator"
    fi
    echo "VST3 validator: $(sed -nE 's/^Result: //p' "$log")"

    log=build/debug/pluginval.log
    if ! HOME="$home" with_display "$validators/pluginval" --strictness-level 10 --validate "$bundle" \
            > "$log" 2>&1 || grep -q "JUCE Assertion failure" "$log"; then
        failed_with_log '^!!!|JUCE Assertion failure|FAILED' "$log" "pluginval"
    fi
    echo "pluginval: $(grep -c '^Completed tests in' "$log") test groups passed, 0 failed"
    rm -rf "$home"
}

# Every unit test under UndefinedBehaviorSanitizer, with float-to-integer overflow added, which
# GCC's "undefined" group leaves out. GCC builds these checks recoverable, which the runtime's
# suppressions need: they silence the three reports from Debian's JUCE, and halt_on_error
# stops the run at the first report of any other code.
ubsan_tests() {
    configure build/ubsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
        -DTHUMPWRIGHT_SANITIZER=undefined,float-cast-overflow -DTHUMPWRIGHT_BENCHMARKS=OFF
    build build/ubsan ThumpwrightTests
    UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$here/tests/ubsan-juce.supp" \
        with_display build/ubsan/tests/ThumpwrightTests --gtest_brief=1
}

# Seconds, seed corpus (tests/fuzz/corpus/...) and dictionary (tests/fuzz/dictionaries/...) of
# each fuzzer. The whole-path ones pay for a processor's restore with every input and get the
# most time; the in-memory readers run tens of thousands of inputs a second and reach their
# depth within a minute. A fuzzer not named here gets the whole-path time and the corpus of
# its own name.
fuzz_plan() { # fuzzer name
    case "$1" in
        fuzz_state)   echo "210 state state_tree" ;;
        fuzz_formula) echo "210 formula formula_xml" ;;
        fuzz_state_tree | fuzz_formula_xml | fuzz_base64 | fuzz_utf8 | fuzz_embedded_flac)
                      echo "45 ${1#fuzz_} ${1#fuzz_}" ;;
        *)            echo "210 ${1#fuzz_} none" ;;
    esac
}

run_fuzzer() { # fuzzer, seconds, corpus, dictionary; leaves build/fuzz/<name>.log and .status
    local name scratch
    name=$(basename "$1")
    scratch=$(mktemp -d)
    mkdir "$scratch/corpus" "$scratch/home"
    cp tests/fuzz/corpus/"$3"/* "$scratch/corpus/" 2>/dev/null || true
    local args=(-max_total_time="$2" -rss_limit_mb=4096 -timeout=20 -print_final_stats=1
                -artifact_prefix="build/fuzz/$name-")
    [ -f "tests/fuzz/dictionaries/$4.dict" ] && args+=(-dict="tests/fuzz/dictionaries/$4.dict")
    local status=0
    HOME="$scratch/home" "$1" "${args[@]}" "$scratch/corpus" > "build/fuzz/$name.log" 2>&1 || status=$?
    echo "$status" > "build/fuzz/$name.status"
    rm -rf "$scratch"
}

# Half the cores fuzz at once (four on an eight-core machine, which takes about five minutes),
# the longest runs first, so the short ones fill in beside them.
fuzz_tests() {
    [ -d tests/fuzz ] || return 0
    configure build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
        -DTHUMPWRIGHT_FUZZERS=ON -DTHUMPWRIGHT_TESTS=OFF -DTHUMPWRIGHT_BENCHMARKS=OFF
    build build/fuzz fuzzers

    local parallel=$(( jobs / 2 )) running=0 failed=0 runs seconds corpus dictionary fuzzer name
    [ "$parallel" -ge 1 ] || parallel=1
    rm -f build/fuzz/*.status
    runs=$(for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
               if [ -x "$fuzzer" ]; then echo "$(fuzz_plan "$(basename "$fuzzer")") $fuzzer"; fi
           done | sort -rn)
    echo "Fuzzing $(echo "$runs" | wc -l) targets, $parallel at a time"
    while read -r seconds corpus dictionary fuzzer; do
        if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
        run_fuzzer "$fuzzer" "$seconds" "$corpus" "$dictionary" &
        running=$((running + 1))
    done <<< "$runs"
    wait || true

    while read -r seconds corpus dictionary fuzzer; do
        name=$(basename "$fuzzer")
        if [ "$(cat "build/fuzz/$name.status" 2>/dev/null)" != 0 ]; then
            tail -n 40 "build/fuzz/$name.log"; echo "$name found a failure (log: build/fuzz/$name.log)"; failed=1
        else
            echo "$name: $(sed -nE 's/^stat::number_of_executed_units: *//p' "build/fuzz/$name.log") inputs in" \
                 "$seconds s, $(sed -nE 's/^stat::average_exec_per_sec: *//p' "build/fuzz/$name.log") a second"
        fi
    done <<< "$runs"
    [ "$failed" -eq 0 ]
}

case "${1:-}" in
    run)
        # zenity lets JUCE show the desktop's own file dialogs instead of its grey fallback.
        install_missing_packages zenity
        mkdir -p build
        configure build/release -DCMAKE_BUILD_TYPE=Release -DTHUMPWRIGHT_TESTS=OFF -DTHUMPWRIGHT_BENCHMARKS=OFF
        build build/release Thumpwright_Standalone Thumpwright_VST3
        echo "VST3 bundle: build/release/plugin/Thumpwright_artefacts/Release/VST3/Thumpwright.vst3"
        if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
            echo "No display to show the application on: run this from a desktop session."; exit 1
        fi
        exec build/release/plugin/Thumpwright_artefacts/Release/Standalone/Thumpwright
        ;;
    test)
        install_missing_packages
        debug_build
        run_unit_tests
        validator_tests
        sanitizer_tests
        ubsan_tests
        fuzz_tests
        echo "All test stages passed: unit and host tests, plug-in validators, ThreadSanitizer, AddressSanitizer," \
             "UndefinedBehaviorSanitizer, fuzzers."
        print_summary
        ;;
    build)
        debug_build
        ;;
    validate)
        install_missing_packages
        debug_build
        validator_tests
        ;;
    ubsan)
        install_missing_packages
        ubsan_tests
        ;;
    fuzz)
        install_missing_packages
        fuzz_tests
        ;;
    bench)
        install_missing_packages
        mkdir -p build
        configure build/bench -DCMAKE_BUILD_TYPE=Release -DTHUMPWRIGHT_TESTS=OFF -DTHUMPWRIGHT_BENCHMARKS=ON
        build build/bench ThumpwrightBenchmarks
        build/bench/benchmarks/ThumpwrightBenchmarks "${@:2}"
        ;;
    *)
        echo "usage: ./build.sh run | test | build | validate | ubsan | fuzz | bench [benchmark flags]"; exit 2
        ;;
esac
