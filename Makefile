# make run   - install missing Debian packages, build, start the application
# make test  - the same set-up, then build and run every test (GUI tests under Xvfb)
# make bench - build and run the benchmarks
BUILD ?= build
JOBS ?= $(shell nproc)
XVFB = xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: all deps configure build run test bench clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/app && ./orvane

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@set -e; for b in $(BUILD)/bench/bench_core_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b"; fi; done
	@set -e; for b in $(BUILD)/bench/bench_gui_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then $(XVFB) "$$b"; fi; done

clean:
	rm -rf $(BUILD)
