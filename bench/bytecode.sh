#!/bin/bash
# Hand-assembled byte code on recursive fib and a counting loop, next to the
# same programs run by the interpreter and, when installed, by Lua 5.4.
# Every figure is the best processor time of three runs, taken inside the
# program so that start-up does not count.
# usage: bench/bytecode.sh [BUILD-DIR] [FIB-N] [LOOP-N]
set -e
build=${1:-build}
fib_n=${2:-27}
loop_n=${3:-10000000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== byte code: fib($fib_n) and a loop of $loop_n iterations (best of 3, CPU seconds)"
"$build/bench-bytecode" "$fib_n" "$loop_n" >"$tmp/rerid"
read -r bc_fib bc_loop < <(awk '/^bytecode/ {print $3, $6}' "$tmp/rerid")
read -r in_fib in_loop < <(awk '/^interpreted/ {print $3, $6}' "$tmp/rerid")
printf '%-14s fib %7.3f   loop %7.3f\n' "byte code" "$bc_fib" "$bc_loop"
awk -v bf="$bc_fib" -v bl="$bc_loop" -v f="$in_fib" -v l="$in_loop" 'BEGIN {
  printf "%-14s fib %7.3f   loop %7.3f   interpreter/byte code: fib %5.2f loop %5.2f\n", "interpreter", f, l, f / bf, l / bl }'

if command -v lua5.4 >/dev/null; then
  cat >"$tmp/bench.lua" <<LUA
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function loop(n) local i = 0 while i < n do i = i + 1 end return i end
local function best(f, arg)
  local b = math.huge
  for _ = 1, 3 do local t = os.clock() f(arg) t = os.clock() - t if t < b then b = t end end
  return b
end
print(best(fib, $fib_n), best(loop, $loop_n))
LUA
  read -r f l < <(lua5.4 "$tmp/bench.lua")
  awk -v bf="$bc_fib" -v bl="$bc_loop" -v f="$f" -v l="$l" 'BEGIN {
    printf "%-14s fib %7.3f   loop %7.3f   byte code/lua: fib %5.2f loop %5.2f\n", "lua5.4", f, l, bf / f, bl / l }'
else
  echo "lua5.4 not installed: skipped (apt-get install lua5.4)"
fi
