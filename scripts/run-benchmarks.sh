#!/usr/bin/env bash
# Runs every benchmark program of a build folder; the figures go into docs/benchmarks.md by hand.
set -euo pipefail
build=${1:-build}
for b in "$build"/benchmarks/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_min_time=0.5
done
