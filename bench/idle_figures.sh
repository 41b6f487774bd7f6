#!/usr/bin/env bash
# CPU and memory of a running program left alone: its CPU time over SECONDS (default 60) as a
# share of one core, from /proc, and its resident memory at the end.
#   bench/idle_figures.sh PID [SECONDS]
set -euo pipefail
pid=${1:?usage: idle_figures.sh PID [SECONDS]}
seconds=${2:-60}
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(cpu)
start=$(date +%s.%N)
sleep "$seconds"
after=$(cpu)
end=$(date +%s.%N)
rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
awk -v b="$before" -v a="$after" -v t="$ticks" -v s="$start" -v e="$end" -v r="$rss" 'BEGIN {
    wall = e - s
    printf "cpu: %.2f s over %.1f s = %.2f %% of one core\n", (a - b) / t, wall, 100 * (a - b) / t / wall
    printf "rss: %.1f MiB\n", r / 1024
}'
