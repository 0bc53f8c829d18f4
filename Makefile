# Front door: everything real happens in CMake + Ninja under build/.
BUILD ?= build
JOBS ?= $(shell nproc)
# The X tests' peers are Python scripts over Debian's python3-xlib: Debian's
# interpreter comes first, before any other python3 on the path.
export PATH := /usr/bin:$(PATH)

.PHONY: all deps configure check check-stress check-asan fuzz-build fuzz-run run bench bench-goals clean

all: configure
	@scripts/timed "build of $(BUILD)" cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi

# Every test, then the whole suite again under collection stress, then every
# fuzz target briefly.  Each pass is held to the budget CMakeLists.txt
# writes (scripts/test-pass), and every build and pass says what it cost.
check: all
	scripts/test-pass normal $(BUILD) -j $(JOBS)
	$(MAKE) --no-print-directory check-stress
	$(MAKE) --no-print-directory fuzz-run

# The Lisp tests again with a collection at every safe point and the heap
# checked after every fourth (but while test files' macros are expanded, and
# in the programs the tests start: see harness-load); one dump round trip,
# and the collector's and the dumper's own unit cases (the stress build
# builds no others: see STRESS_UNIT_TESTS).
check-stress: deps
	@if [ ! -f $(BUILD)-stress/build.ninja ]; then \
	  cmake -S . -B $(BUILD)-stress -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRERID_GC_STRESS=ON; fi
	@scripts/timed "build of $(BUILD)-stress" cmake --build $(BUILD)-stress -j $(JOBS)
	scripts/test-pass stress $(BUILD)-stress -j $(JOBS) -LE companion

# The suite under the address and undefined-behaviour sanitizers and the
# leak checker; test/lsan-suppressions.txt lists, with reasons, the leaks it
# lets pass.  Frames stay on the machine stack, where the collector scans them.
check-asan: deps
	@if [ ! -f $(BUILD)-asan/build.ninja ]; then \
	  cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRERID_SANITIZE=ON; fi
	# The build runs the program to write the dump and each unit binary to
	# list its cases: leaks are checked by the tests, which run both paths
	# and name the one that leaks, not by a failed build step.
	ASAN_OPTIONS=detect_leaks=0 scripts/timed "build of $(BUILD)-asan" cmake --build $(BUILD)-asan -j $(JOBS)
	ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1:allocator_may_return_null=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/test/lsan-suppressions.txt:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 scripts/test-pass sanitizer $(BUILD)-asan -j $(JOBS)

# The libFuzzer targets, compiled with clang; fuzz-run then runs each for a
# few seconds from its seed corpus (those of test/fuzz/x11 under Xvfb), so
# that one failing at once is noticed.  Run one longer by hand as its
# source's opening comment shows.
fuzz-build: deps
	@if [ ! -f $(BUILD)-fuzz/build.ninja ]; then \
	  cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRERID_FUZZ=ON; fi
	@scripts/timed "build of $(BUILD)-fuzz" cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz-targets

fuzz-run: fuzz-build
	@scripts/timed "fuzz pass" scripts/fuzz-run $(BUILD)-fuzz

# An editing session on the terminal make runs in: rerid -Q on a scratch
# buffer, or the arguments in ARGS (make run ARGS=FILE visits FILE).
run: all
	$(BUILD)/rerid $(if $(ARGS),$(ARGS),-Q)

bench: all
	@for b in bench/*.sh; do [ -f "$$b" ] && bash "$$b" $(BUILD) || true; done

# One line per benchmark ratio that has a goal (bench/goals.txt): min /
# median, the goal, met or short (ONLY=TEXT: the rows whose name has TEXT).
bench-goals: all
	bench/goals $(BUILD) $(ONLY)

clean:
	@echo "make clean: removing the build directories $(BUILD)/ $(BUILD)-stress/ $(BUILD)-asan/ $(BUILD)-fuzz/"
	@rm -rf $(BUILD) $(BUILD)-stress $(BUILD)-asan $(BUILD)-fuzz
