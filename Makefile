# Quick start: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
CLANG_BUILD ?= build-clang
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
ARGS ?=
PREFIX ?= /usr/local

.PHONY: all setup configure build run test clang-test bench sanitize tsan install uninstall format clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/app/tessmar-map $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The second compiler: builds everything with clang (warnings as errors there too) and runs
# every test but the end-to-end ones, which `make test` runs on the GCC build.
clang-test: setup
	@cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)
	cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -E '^(e2e|install)\.'

bench: build
	cmake --build $(BUILD) --target run-benchmarks

# AddressSanitizer and UndefinedBehaviorSanitizer over the whole test suite.
sanitize: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSMAR_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# ThreadSanitizer over the tests whose code runs on more than one thread (CTest label threads;
# GCC: clang 14's runtime fails on the fork of a child process). What the program's threads hand
# each other through Qt is ordered for the checker by platform/HandOff.h; tests/tsan.supp leaves
# out Qt's own code, which is not built with the sanitizer. A lock taken inside Qt and released
# in Qt's inline code in the program is no mutex misuse (report_mutex_bugs=0).
TSAN_OPTIONS_ALL = halt_on_error=1 report_mutex_bugs=0 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp
tsan: setup
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSMAR_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="$(TSAN_OPTIONS_ALL)" \
		ctest --output-on-failure -j $(JOBS) --timeout 900 -L threads

# Installs into PREFIX (DESTDIR is honoured); uninstall removes what the last install put in place.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	cmake --build $(BUILD) --target uninstall

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) $(TSAN_BUILD)
