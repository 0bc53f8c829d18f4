# Front door: everything real happens in CMake + Ninja under build/.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure check run bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi

check: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: all
	$(BUILD)/rerid $(ARGS)

bench: all
	@for b in bench/*.sh; do [ -f "$$b" ] && bash "$$b" $(BUILD) || true; done

clean:
	rm -rf $(BUILD)
