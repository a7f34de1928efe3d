# Entry points. Every target installs what it needs first (scripts/setup).
BUILD        ?= build
CHECK_BUILD  ?= build-check
JOBS         ?= $(shell nproc)
ARGS         ?=
FUZZ_SECONDS ?= 120
# `make fuzz` also composites DIFF_DOCUMENTS random documents from seed DIFF_SEED on both
# compositors (the tests run 250 of them); 0 leaves that run out, as CI does, whose tests have run
# the short one.
DIFF_DOCUMENTS ?= 5000
DIFF_SEED    ?= 100001
CMAKE_FLAGS  ?=
# Warnings are errors in the builds of `make test` and `make check` (CI); WERROR=OFF relaxes it.
WERROR       ?= ON

.PHONY: all setup configure configure-check build test run bench bench-build check fuzz clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTHEL_WERROR=$(WERROR) \
	   $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target corvanthel
	@$(BUILD)/apps/corvanthel/corvanthel $(ARGS)

# The benchmarks are outside the default target (no test runs them): built here only. CI builds
# them without running them (bench-build), so that a change that breaks one shows at once.
bench-build: build
	@cmake --build $(BUILD) -j $(JOBS) --target bench_all

bench: bench-build
	@scripts/bench $(BUILD)/bench

# One clang build with the sanitizers serves both: its objects carry libFuzzer's instrumentation,
# `make check` links and runs the tests, `make fuzz` links the fuzz targets in the same folder.
configure-check: setup
	@cmake -S . -B $(CHECK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-19 \
	   -DCORVANTHEL_SANITIZE=ON -DCORVANTHEL_FUZZ=ON -DCORVANTHEL_BENCH=OFF \
	   -DCORVANTHEL_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

check: configure-check
	@cmake --build $(CHECK_BUILD) -j $(JOBS)
	@cd $(CHECK_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	   LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/system.lsan \
	   ctest --output-on-failure -j $(JOBS)

fuzz: configure-check
	@cmake --build $(CHECK_BUILD) -j $(JOBS) --target fuzz_all
	@scripts/fuzz $(CHECK_BUILD)/fuzz $(FUZZ_SECONDS) $(JOBS)
ifneq ($(DIFF_DOCUMENTS),0)
	@$(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j $(JOBS) --target gpu_tests
	@cd libs/gpu/tests && CORVANTHEL_DIFF_DOCUMENTS=$(DIFF_DOCUMENTS) CORVANTHEL_DIFF_SEED=$(DIFF_SEED) \
	   $(CURDIR)/scripts/gpu-test $(abspath $(BUILD))/mesa-shader-cache $(abspath $(BUILD))/libs/gpu/gpu_tests \
	   --gtest_brief=1 --gtest_filter=DifferentialTest.RandomStacksCompositeAsOnTheCpu
endif

clean:
	rm -rf $(BUILD) $(CHECK_BUILD)
