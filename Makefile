# The two commands of the README: `make test` and `make run`.
#
# Variants, each in a build folder of its own:
#   make test SANITIZE=address   address and undefined-behaviour checks (build-address)
#   make test SANITIZE=thread    data-race checks (build-thread)
#   make test COMPILER=clang     the project built with clang, warnings as errors (build-clang)
#   make fuzz                    fuzz targets with clang's libFuzzer (build-fuzz); see fuzz/README.md
SANITIZE ?=
COMPILER ?=
ifneq ($(SANITIZE),)
BUILD_DIR ?= build-$(SANITIZE)
endif
ifeq ($(COMPILER),clang)
BUILD_DIR ?= build-clang
COMPILER_FLAGS := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
endif
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Sanitizer options and the suppressions of sanitizers/ (third-party libraries only) reach every test
# through ctest (COURIER_TEST_ENVIRONMENT in CMakeLists.txt).
# Compiler cache shared by every checkout of the project: paths are taken relative to the checkout.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Files compiled with a precompiled header are cached only with these (the header's time stamps and
# macros are not what makes the result differ). A checkout's precompiled header, and each batch of its
# unity build, hold its own paths, so files share cache entries between checkouts only with both off
# (cmake -DCOURIER_PCH=OFF -DCOURIER_UNITY=OFF).
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: test build configure bootstrap run clean fuzz bench soak

bootstrap:
	scripts/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOURIER_SANITIZE=$(SANITIZE) $(COMPILER_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The tests take slots (CMakeLists.txt, "Test slots"): JOBS + 1 "cpu" slots for the tests that work
# (they also wait on their processes and the disk), and 12 "waits" slots for the suites that mostly sleep
# (the LONG suites, one at a time, some 15 % of a processor each; the step scripts of docs/examples in
# their real-time `wait` steps), which run beside them rather than in their place. Under a sanitizer the
# app and the sandbox in those scripts work many times harder and no longer mostly sleep: JOBS slots then.
WAIT_SLOTS = $(if $(SANITIZE),$(JOBS),12)
TEST_SLOTS = {"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": $(shell echo $$(( $(JOBS) + 1 )))}], "waits": [{"id": "0", "slots": $(WAIT_SLOTS)}]}]}
test: build
	cd $(BUILD_DIR) && echo '$(TEST_SLOTS)' > test-slots.json && \
	  ctest --output-on-failure -j $$(( $(JOBS) + 1 + $(WAIT_SLOTS) )) --resource-spec-file test-slots.json --timeout 600

# A soak of the random courier days (docs/roads.md): DAYS days from SEED, JOBS/2 at a time (each day runs
# a sandbox and the app), a progress line and a summary; failures are shrunk into build/roads/soak.
# A sanitizer build's days run with the options and suppressions its tests get (sanitizer-options.env).
DAYS ?= 2000
SEED ?= 1
soak: build
	env $$(cat $(BUILD_DIR)/sanitizer-options.env) $(BUILD_DIR)/tools/roads/courier-roads soak --days $(DAYS) --seed $(SEED) --jobs $$(( $(JOBS) / 2 > 0 ? $(JOBS) / 2 : 1 )) --out $(BUILD_DIR)/roads/soak

# The benchmarks (bench/README.md): not part of `build` or `test`, which CI runs.
bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench

# ACCOUNT: the fixture account the payment app approves for (`courier-sandbox accounts`, docs/simulator.md).
ACCOUNT ?= registered
# TIME_ZONE: the simulated phone's zone (default Asia/Shanghai, the service's; `host` for the host's).
TIME_ZONE ?= Asia/Shanghai
run: build
	BUILD_DIR=$(BUILD_DIR) ACCOUNT=$(ACCOUNT) TIME_ZONE=$(TIME_ZONE) scripts/run-app

fuzz: bootstrap
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOURIER_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets

clean:
	rm -rf $(BUILD_DIR)
