# SPDX-License-Identifier: GPL-3.0-or-later
# Entry points: `make run` builds and starts the program, `make test` builds
# and runs every test, `make package` builds the Debian package. All install
# missing Debian packages first.
PRESET ?= release
BUILD := build/$(PRESET)
# CI builds warning-free: warnings are errors there.
CONFIGURE_FLAGS := $(if $(filter true,$(CI)),-DHAFTPERLEN_WERROR=ON)

.PHONY: all deps build run test test-tsan test-asan bench package clean

all: build

deps:
	scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) $(CONFIGURE_FLAGS)
	cmake --build --preset $(PRESET)

run: build
	$(BUILD)/project1/haftperlen

test: build
	ctest --preset $(PRESET) -j2
	$(MAKE) test-tsan
	$(MAKE) test-asan

# The threaded code again, under ThreadSanitizer.
test-tsan: deps
	cmake --preset tsan $(CONFIGURE_FLAGS)
	cmake --build --preset tsan
	ctest --preset tsan

# The model, the tool, the measures and the ensembles again, under
# AddressSanitizer and UndefinedBehaviorSanitizer, with the model's assertions
# on. The step-by-step engine is slow there: the differential test grows one
# fresh seed per entry instead of three, and the fixed unreachable-launch seeds
# run in the release preset only. GCC's maybe-uninitialized warning is off
# there: with the sanitizers it fires falsely inside the standard library.
test-asan: deps
	cmake --preset asan $(CONFIGURE_FLAGS)
	cmake --build --preset asan
	ctest --preset asan

# build/$(PRESET)/haftperlen_<version>_amd64.deb, haftperlen-cli_<version>_amd64.deb and
# python3-haftperlen_<version>_amd64.deb, by CPack.
package: build
	cmake --build --preset $(PRESET) --target package

bench: build
	$(BUILD)/bench/engine_ratio
	$(BUILD)/bench/run_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/gui_bench 3 7
	$(BUILD)/bench/ensemble_bench 200 3

clean:
	rm -rf build
