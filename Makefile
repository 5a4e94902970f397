# Orvo: `make run` starts the tool against the built-in outstation simulator,
# `make test` builds and runs every test. Both install what is missing first.

PRESET ?= default
# `make run PROTOCOL=ph101` (or iec101) shows a 101 master instead of the 104 one.
PROTOCOL ?= 104
# `make run TLS=1`: the 104 demo over TLS, with certificates made at first use.
TLS ?= 0
RUN_SECONDS ?= 12
FUZZ_SECONDS ?= 30
BUILD_DIR := build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build programs test run bench fuzz asan tsan format clean

all: build

deps:
	@bash scripts/setup-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET)

# `make run` builds the three programs and the shipped data only; the tests and
# benchmarks are `make test`'s and `make bench`'s to build.
programs: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target orvo orvo-cli orvo-outstation orvo_config

run: programs
	@TLS=$(TLS) bash scripts/run-demo.sh $(RUN_SECONDS) $(PROTOCOL)

bench: build
	@bash scripts/run-bench.sh

# libFuzzer targets built with clang (ASan + UBSan), each run FUZZ_SECONDS (30).
fuzz:
	@bash scripts/setup-deps.sh fuzz
	@JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/run-fuzz.sh

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

format:
	@find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	@rm -rf build build-asan build-tsan build-fuzz
