# Set-up commands: `make run` and `make test` (see README.md).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
ARGS ?=
# Let ccache share results between checkouts in different folders (CI clones).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

PREFIX ?= /usr/local

.PHONY: deps run install build-release build-debug test test-cpp test-ui test-e2e test-desktop bench fuzz test-sanitize clean format

deps:
	@./scripts/install-deps.sh

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

build-debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

run: build-release
	./build/release/skelvan $(ARGS)

# Binary, icons and the desktop entry (magnet links, .torrent files).
install: build-release
	cmake --install build/release --prefix $(PREFIX)

test: build-debug
	$(MAKE) --no-print-directory test-cpp test-ui test-e2e test-desktop

test-cpp:
	cd build/debug && ctest --output-on-failure -j $(JOBS) --timeout 600

test-ui:
	@if [ -f ui/package.json ]; then cd ui && npm test --silent; fi

test-e2e:
	@if [ -f ui/e2e/run.mjs ]; then cd ui && SKELVAN_BINARY=$(CURDIR)/build/debug/skelvan node e2e/run.mjs; fi

test-desktop:
	@if [ -x scripts/desktop-smoke.sh ]; then ./scripts/desktop-smoke.sh build/debug/skelvan; fi

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	./scripts/run-bench.sh build/bench

# libFuzzer targets of tests/fuzz (clang, ASan+UBSan), FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target skelvan_fuzzers
	./scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

# The C++ suites built and run under ASan+UBSan (g++), in build/sanitize.
test-sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	./scripts/run-sanitize-tests.sh build/sanitize -j $(JOBS)

format:
	find src tests bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf build

# Windows x86-64 cross-build (mingw-w64): build/windows/skelvan.exe, headless
# only. Its libraries are built once into ~/.cache/skelvan/windows-deps.
.PHONY: windows test-windows
windows: deps
	set -o pipefail; prefix=$$(JOBS=$(JOBS) ./scripts/build-windows-deps.sh | tail -1) && \
	SKELVAN_WINDOWS_DEPS_PREFIX=$$prefix cmake --preset windows >/dev/null && \
	cmake --build --preset windows -j $(JOBS) --target skelvan

# The non-Qt C++ suites and an end-to-end download, built for Windows and run
# under Wine (the seeder of the download is the Linux debug build's swarm tool).
test-windows: windows
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS) --target skelvan_test_swarm
	JOBS=$(JOBS) ./scripts/test-windows.sh build/windows
