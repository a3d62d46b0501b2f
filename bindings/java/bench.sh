#!/usr/bin/env bash
# The cost of crossing into Java, measured side by side in one run: the same
# calls timed through the C exports (kelo_java_bench_native) and through the
# Java binding (JniBench), as raw text (JNI and the strings only) and as typed
# events, in CPU time of the calling thread (medians of ROUNDS rounds); then
# the Java heap that the typed events of a 100,000-point routing answer keep.
#
#   bindings/java/bench.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_build_packages
ensure_packages libbenchmark-dev libsimdjson-dev rapidjson-dev default-jdk-headless \
  libgoogle-gson-java libjetbrains-annotations-java
rounds=${1:-9}

dir=build-bench-java
echo "== building in $dir (Release)" >&2
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELO_BENCH=ON -DKELO_JAVA=ON \
  -DKELO_WERROR=ON -DKELO_TESTS=OFF -DKELO_TOOLS=OFF >/dev/null
nice cmake --build "$dir" --target kelo_java_bench_native kelo_java_bench kelo_jar -- -j2 >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The serial collector: the heap in use is then counted to the byte (G1 counts
# a large array in whole regions of a megabyte).
java=(java -XX:+UseSerialGC -Xms2g -Xmx2g -cp "$dir/bindings/java/kelo_java_bench.jar:$dir/bindings/java/kelo.jar:/usr/share/java/gson.jar"
  dev.kelo.JniBench)

# run TRIP FIXES SKIP: both sides on one trip; sets $native and $jvm to their lines.
run() {
  mkdir -p "$work/$1"
  native=$("$dir/bindings/java/kelo_java_bench_native" "$1" "$work/$1" "$rounds" "$2" "$3")
  jvm=$("${java[@]}" "$work/$1" "$rounds" "$2" "$3")
  echo "  $1: $native" >&2
  echo "  $1: $jvm" >&2
}
field() { echo "$1" | sed -n "s/.* $2=\([0-9.]*\).*/\1/p"; }
row() {  # row LABEL VALUE BUDGET UNIT: met when VALUE <= BUDGET ("-": no budget)
  awk -v l="$1" -v v="$2" -v b="$3" -v u="$4" 'BEGIN {
    verdict = b == "-" ? "" : (v + 0 <= b + 0 ? "met" : "NOT MET")
    printf "| %-60s | %10.2f %-3s | %6s %-3s | %s |\n", l, v, u, b, u, verdict }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "== the steady fix (100k points over 20 stops, 400 fixes after 100) and its answer (1 MB)" >&2
run tour:20:5000 500 100
fix_native=$(field "$native" fix_ns)
fix_raw=$(field "$jvm" raw_fix_ns)
fix_typed=$(field "$jvm" typed_fix_ns)
fix_read=$(field "$jvm" read_fix_ns)
ans_native=$(field "$native" answer_ns)
ans_raw=$(field "$jvm" raw_answer_ns)
ans_typed=$(field "$jvm" typed_answer_ns)
ans_bytes=$(field "$native" answer_bytes)
heap=$(field "$jvm" route_heap_bytes)
read_heap=$(field "$jvm" read_route_heap_bytes)
chars=$(field "$jvm" route_text_chars)

echo
echo "| crossing into Java ($rounds rounds, CPU-time medians) | figure | budget | |"
echo "|---|---|---|---|"
row "fix with 20 stops, C call" "$(awk -v v="$fix_native" 'BEGIN { print v / 1000 }')" - us
row "fix with 20 stops, raw text through JNI / C call" "$(ratio "$fix_raw" "$fix_native")" 1.3 x
row "fix with 20 stops, typed events / C call" "$(ratio "$fix_typed" "$fix_native")" 3 x
row "fix with 20 stops, typed events, progress read / C call" "$(ratio "$fix_read" "$fix_native")" 3 x
row "answer of 100k points ($((ans_bytes / 1000)) kB), C call" "$(awk -v v="$ans_native" 'BEGIN { print v / 1e6 }')" - ms
row "answer of 100k points, raw text through JNI / C call" "$(ratio "$ans_raw" "$ans_native")" 1.3 x
row "answer of 100k points, typed events / C call" "$(ratio "$ans_typed" "$ans_native")" - x
row "Java heap kept by its typed events (text: $((chars / 1000))k chars)" \
  "$(awk -v h="$heap" 'BEGIN { printf "%.2f", h / 1048576 }')" 5 MiB
row "Java heap kept by its typed events, route read" \
  "$(awk -v h="$read_heap" 'BEGIN { printf "%.2f", h / 1048576 }')" 5 MiB
