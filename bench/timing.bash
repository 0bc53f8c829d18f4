# Sourced by the benchmarks: best_s CMD... runs CMD $runs times and prints
# its best wall-clock time in microseconds.
best_s() {
  local best=""
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=${EPOCHREALTIME/./}
    "$@"
    t1=${EPOCHREALTIME/./}
    local us=$((t1 - t0))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  echo "$best"
}
