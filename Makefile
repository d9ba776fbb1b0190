# SPDX-License-Identifier: GPL-3.0-or-later
# Entry points: `make run` builds and starts the program, `make test` builds
# and runs every test, `make package` builds the Debian packages. Each
# installs the Debian packages it needs first, and only those: `make run` what
# the window needs, `make test` the tests' tools too (scripts/install-deps.sh).
PRESET ?= release
BUILD := build/$(PRESET)
# CI builds warning-free: warnings are errors there.
CONFIGURE_FLAGS := $(if $(filter true,$(CI)),-DHAFTPERLEN_WERROR=ON)
# As many compilers and tests at once as this process may use CPUs (ninja's
# own default is two more than that).
JOBS ?= $(shell nproc)
# What each build holds: everything, or what the window (and the packages) need.
# Only the packages ship the page (build/web, made by `make web`).
ALL := -DHAFTPERLEN_TESTS=ON -DHAFTPERLEN_BENCH=ON -DHAFTPERLEN_PYTHON=ON -DHAFTPERLEN_WEB_SITE=
WINDOW := -DHAFTPERLEN_TESTS=OFF -DHAFTPERLEN_BENCH=OFF -DHAFTPERLEN_PYTHON=OFF -DHAFTPERLEN_WEB_SITE= \
	-DHAFTPERLEN_MANUAL=OFF
PACKAGES := -DHAFTPERLEN_TESTS=OFF -DHAFTPERLEN_BENCH=OFF -DHAFTPERLEN_PYTHON=ON \
	-DHAFTPERLEN_WEB_SITE=$(CURDIR)/build/web

.PHONY: all deps deps-package deps-tests deps-web deps-docs build window run web docs test test-tsan test-asan bench package clean

all: build

deps:
	scripts/install-deps.sh

deps-package:
	scripts/install-deps.sh --package

deps-tests:
	scripts/install-deps.sh --tests

deps-web:
	scripts/install-deps.sh --web

deps-docs:
	scripts/install-deps.sh --docs

build: deps-tests
	cmake --preset $(PRESET) $(CONFIGURE_FLAGS) $(ALL)
	cmake --build --preset $(PRESET) -j$(JOBS)

window: deps
	cmake --preset $(PRESET) $(CONFIGURE_FLAGS) $(WINDOW)
	cmake --build --preset $(PRESET) -j$(JOBS)

run: window
	$(BUILD)/project1/haftperlen

# The page, into build/web: the model, the measures and the records compiled
# to WebAssembly with Debian's clang 19, wasi-libc and libc++ 19 for wasm32;
# the manual beside it, in build/web/manual, where the page links to it.
WEB_BUILD := build/web-wasi
web: deps-web docs
	cmake -S web -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/web/wasi-toolchain.cmake
	cmake --build $(WEB_BUILD) -j$(JOBS)
	rm -rf build/web/manual
	cp -R build/docs build/web/manual

# The manual, docs/ into build/docs, with Debian's mkdocs in strict mode: a
# link to a missing page fails the build (the test docs_links checks anchors).
docs: deps-docs
	mkdocs build --strict --config-file mkdocs.yml --site-dir build/docs

# The browser tests use the site: it is built first; so is the manual.
test: build docs web
	ctest --preset $(PRESET) -j$(JOBS)
	$(MAKE) test-tsan
	$(MAKE) test-asan

# The threaded code again, under ThreadSanitizer.
test-tsan: deps-tests
	cmake --preset tsan $(CONFIGURE_FLAGS)
	cmake --build --preset tsan -j$(JOBS)
	ctest --preset tsan

# The model, the tool, the measures, the ensembles and the Python module
# again, under AddressSanitizer and UndefinedBehaviorSanitizer, with the
# model's assertions on. The step-by-step engine is slow there: the differential test grows one
# fresh seed per entry instead of three, and the fixed unreachable-launch seeds
# run in the release preset only. GCC's maybe-uninitialized warning is off
# there: with the sanitizers it fires falsely inside the standard library.
test-asan: deps-tests
	cmake --preset asan $(CONFIGURE_FLAGS)
	cmake --build --preset asan -j$(JOBS)
	ctest --preset asan -j$(JOBS)

# build/$(PRESET)/haftperlen_<version>_amd64.deb, haftperlen-cli_<version>_amd64.deb and
# python3-haftperlen_<version>_amd64.deb, by CPack; haftperlen holds the page
# in /usr/share/haftperlen/web.
package: deps-package web
	cmake --preset $(PRESET) $(CONFIGURE_FLAGS) $(PACKAGES)
	cmake --build --preset $(PRESET) -j$(JOBS) --target package

bench: build
	$(BUILD)/bench/engine_ratio
	$(BUILD)/bench/run_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/gui_bench 3 7
	$(BUILD)/bench/ensemble_bench 200 3

clean:
	rm -rf build
