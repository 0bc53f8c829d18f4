#!/usr/bin/env python3
"""scripts/test-pass on small CTest trees written here: entries within their
budgets, over them, without a rule, the first rule that matches, a failing
entry, a scaled budget and a pass over its own.  Prints "N passed, N failed"."""
import os
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(SOURCE, "scripts", "test-pass")

# Entries: a quick one, one that sleeps well past the tight budgets below,
# and one that fails.
TESTS = {
    "kind.quick": "true",
    "kind.slow": "sleep 1.5",
    "other.fails": "false",
}

# name, entries run, budget rules, environment, want status, want in output, want absent
CASES = [
    ("entries within their budgets pass", ["kind.quick"], "kind\\..* 60\npass 600\n", {}, 0,
     "test-pass: t: 1 entries", "over its budget"),
    ("an entry over its budget fails the pass", ["kind.quick", "kind.slow"], "kind\\..* 0.5\n", {}, 1,
     "kind.slow took", "kind.quick took"),
    ("an entry of no kind with a rule fails", ["kind.quick"], "other\\..* 60\n", {}, 1,
     "kind.quick has no budget", ""),
    ("the first rule that matches decides", ["kind.slow"], "kind\\.slow 60\nkind\\..* 0.5\n", {}, 0,
     "", "over its budget"),
    ("a failing entry fails with ctest's status", ["other.fails"], "other\\..* 60\n", {}, 8, "", ""),
    ("a scale loosens every budget", ["kind.slow"], "kind\\..* 0.5\n", {"RERID_BUDGET_SCALE": "100"}, 0,
     "", "over its budget"),
    ("a pass over its own budget fails", ["kind.slow"], "kind\\..* 60\npass 0.5\n", {}, 1,
     "the pass took", "kind.slow took"),
]


def run_case(tests, rules, env):
    with tempfile.TemporaryDirectory() as build:
        with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
            for name in tests:
                f.write(f'add_test([=[{name}]=] sh -c "{TESTS[name]}")\n')
        with open(os.path.join(build, "test-budget.txt"), "w") as f:
            f.write(rules)
        r = subprocess.run([sys.executable, SCRIPT, "t", build], capture_output=True, text=True,
                           env=dict(os.environ, **env))
        return r.returncode, r.stdout + r.stderr


def main():
    passed = failed = 0
    for what, tests, rules, env, status, present, absent in CASES:
        got, out = run_case(tests, rules, env)
        ok = got == status and present in out and not (absent and absent in out)
        if ok:
            passed += 1
        else:
            failed += 1
            print(f"FAIL: {what}: status {got} (wanted {status})\n{out}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
