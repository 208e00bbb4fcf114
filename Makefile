# make run   - install missing Debian packages, build, start the application
# make test  - the same set-up, then build and run every test (GUI tests under Xvfb)
# make bench - build and run the benchmarks, then print the table of every target
BUILD ?= build
BENCH_OUT = $(BUILD)/bench-results
JOBS ?= $(shell nproc)
XVFB = scripts/with-xvfb.sh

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

# Every program writes its figures as JSON into $(BENCH_OUT); the table of bench/targets.txt is
# printed from them even when a program failed (make then fails after it).
bench: build
	@rm -rf $(BENCH_OUT) && mkdir -p $(BENCH_OUT)
	@status=0; out="--benchmark_out_format=json --benchmark_out=$(BENCH_OUT)"; \
	for b in $(BUILD)/bench/bench_core_*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" $$out/$$(basename $$b).json || status=1; fi; \
	done; \
	for b in $(BUILD)/bench/bench_gui_*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then $(XVFB) "$$b" $$out/$$(basename $$b).json || status=1; fi; \
	done; \
	echo; $(BUILD)/bench/target_table bench/targets.txt $(BENCH_OUT) || status=1; \
	exit $$status

clean:
	rm -rf $(BUILD)
