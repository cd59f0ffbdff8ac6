#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds one of the file readers' fuzzers (the Intel HEX reader's unless named) with clang++ under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs it for a bounded time from its
# committed seeds.
# Usage: fuzz/run-fuzz.sh [clang++] [work folder] [seconds] [fuzzer] [seed folder under fuzz/]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${1:-clang++}
work=${2:-$root/build/fuzz}
seconds=${3:-60}
fuzzer=${4:-intel_hex_reader_fuzzer}
seeds=${5:-corpus}

cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKVQOR_SANITIZE=ON -DKVQOR_FUZZ=ON >/dev/null
cmake --build "$work/build" --target "$fuzzer" -j2

# New inputs go to the work folder; the committed seeds are only read.
mkdir -p "$work/$seeds" "$work/artifacts"
exec "$work/build/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/$seeds" "$root/fuzz/$seeds"
