#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every benchmark in bench/, then prints one table: each figure, its goal and
# whether it meets it. The benchmarks print their own lines as they go; the table is read from
# their "figure" lines (bench/BenchTools.h), never from their prose. A figure that could not be
# measured on this machine shows as n/a with the reason.
#
# Usage: scripts/bench.sh [--quick]
#   --quick  smaller parts, fewer runs and seeds: about four minutes. Without it, about twenty.
# The whole output is kept in build/default/bench/bench.log. Figures are only as steady as the
# machine: run it on a quiet one, or say beside the figures that it was not.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
case "${1:-}" in
  --quick) quick=true ;;
  "") ;;
  *) echo "usage: scripts/bench.sh [--quick]" >&2; exit 2 ;;
esac

scripts/setup.sh --bench
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build build/default --parallel "${JOBS:-$(nproc)}" --target \
  hex_bench format_bench kvqor-bench-link kvqor-bench-ops kvqor-bench-cli kvqor-bench-production \
  kvqor-fault-campaign kvqor-bench-app kvqor-bench-central kvqor-bench-line

bin=build/default/bench
log=$bin/bench.log
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
: >"$log"
# The window's benchmark needs no display.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# run NAME PROGRAM [ARGS...]: shows the program's own lines, keeps its figures.
run() {
  local name=$1 status
  shift
  echo "== $name: $*" | tee -a "$log"
  set +e
  "$@" 2>&1 | tee -a "$log" "$figures.run" | grep --line-buffered -v $'^figure\t'
  status=${PIPESTATUS[0]}
  set -e
  if ! grep -q $'^figure\t' "$figures.run"; then
    printf 'figure\t%s\tn/a\t\t-\tno figures: the benchmark exited with %s\n' "$name" "$status" >>"$figures"
  else
    grep $'^figure\t' "$figures.run" >>"$figures"
    [ "$status" -eq 0 ] || printf 'figure\t%s.exit\tn/a\t\t-\tthe benchmark exited with %s\n' "$name" "$status" >>"$figures"
  fi
  rm -f "$figures.run"
}

if $quick; then
  run hex "$bin/hex_bench" 5
  run format "$bin/format_bench" 5
  run link "$bin/link/kvqor-bench-link" --quick
  run ops "$bin/ops/kvqor-bench-ops"
  run cli "$bin/cli/kvqor-bench-cli" --quick --counts 1,8
  run cli-tcp "$bin/cli/kvqor-bench-cli" --tcp --quick --counts 1,16
  run cli-compare "$bin/cli/kvqor-bench-cli" --compare --quick
  run production "$bin/production/kvqor-bench-production"
  run central "$bin/production/kvqor-bench-central"
  run campaign "$bin/cli/kvqor-fault-campaign" 1 20 2
  run app "$bin/app/kvqor-bench-app" --quick
  run line "$bin/line/kvqor-bench-line" --quick
else
  run hex "$bin/hex_bench"
  run format "$bin/format_bench"
  run link "$bin/link/kvqor-bench-link"
  run ops "$bin/ops/kvqor-bench-ops"
  run cli "$bin/cli/kvqor-bench-cli"
  run cli-tcp "$bin/cli/kvqor-bench-cli" --tcp --counts 1,16
  run cli-compare "$bin/cli/kvqor-bench-cli" --compare
  run production "$bin/production/kvqor-bench-production"
  run central "$bin/production/kvqor-bench-central"
  run campaign "$bin/cli/kvqor-fault-campaign" 1 200 2
  run app "$bin/app/kvqor-bench-app"
  run line "$bin/line/kvqor-bench-line"
fi

echo
echo "Figures ($($quick && echo quick || echo full) run, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
awk -F'\t' '
  function meets(value, goal,   op, limit) {
    if (value == "n/a") return "n/a"
    if (goal == "-" || goal == "") return "-"
    split(goal, g, " "); op = g[1]; limit = g[2] + 0; value += 0
    if (op == "<=") return value <= limit ? "yes" : "NO"
    if (op == "<") return value < limit ? "yes" : "NO"
    if (op == ">=") return value >= limit ? "yes" : "NO"
    if (op == ">") return value > limit ? "yes" : "NO"
    return "?"
  }
  BEGIN { printf "%-32s %12s %-8s %-10s %-5s %s\n", "figure", "value", "unit", "goal", "meets", "note" }
  {
    m = meets($3, $5)
    count[m]++
    printf "%-32s %12s %-8s %-10s %-5s %s\n", $2, $3, $4, $5, m, $6
  }
  END {
    printf "\n%d meet their goal, %d miss it, %d not measured here, %d without a goal\n",
      count["yes"], count["NO"], count["n/a"], count["-"]
  }
' "$figures" | tee -a "$log"
