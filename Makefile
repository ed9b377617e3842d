# Front door of the project: `make test` on a fresh Debian 12 machine installs what is
# missing, builds everything and runs the tests.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# ccache keys on paths below this folder relative to it, so clones in other folders share
# one cache.
export CCACHE_BASEDIR ?= $(abspath $(CURDIR)/..)
export CCACHE_MAXSIZE ?= 8G
# Debug information then names the first clone's folders; the cache is worth it.
export CCACHE_NOHASHDIR ?= 1
# The precompiled headers (cmake/QuorvelOptions.cmake) are cached and taken up as ccache
# allows for them: their macros and their files' times are not compared.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime

# The exact Debian 12 packages the project builds, tests and runs with.
PACKAGES := cmake ninja-build pkg-config g++ make clang-format \
	libgtest-dev libgmock-dev libbenchmark-dev \
	qt6-base-dev qt6-svg-dev qt6-multimedia-dev libqt6svg6 \
	libsndfile1-dev libcurl4-openssl-dev libcpp-httplib-dev \
	fonts-inter sox curl xvfb xauth xdotool imagemagick ca-certificates \
	libsoxr-dev pulseaudio pulseaudio-utils appstream desktop-file-utils \
	clang libclang-rt-14-dev qt6-wayland python3 x11-utils \
	libaubio-dev librubberband-dev ccache \
	dpkg-dev file lintian man-db groff-base bash-completion \
	at-spi2-core python3-pyatspi dbus-daemon

.PHONY: deps configure build test test-sanitize test-asan test-tsan fuzz fuzz-build fuzz-smoke \
	faults bench run demo screenshots package format format-check clean

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	else \
		echo "All packages present."; \
	fi

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR)

test: deps build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
	$(MAKE) fuzz-smoke

# The tests once more, built with AddressSanitizer/UBSan and then ThreadSanitizer.
test-sanitize: test-asan test-tsan

# Every finding fails the run: UBSan stops at its first report, LeakSanitizer is on. The
# suppression files name the reports that lie inside the system libraries, each with its
# reason. The programs the tests start (the companion, the development server, the window in
# the end-to-end scenarios) are sanitized builds too and inherit these settings.
ASAN_ENVIRONMENT = QT_QPA_PLATFORM=offscreen \
	ASAN_OPTIONS="detect_leaks=1 detect_stack_use_after_return=1" \
	LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan.supp print_suppressions=0" \
	UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$(CURDIR)/tests/ubsan.supp"

# Part of CI, so its cost is kept down: -O1 runs the tests faster than -O0 does, and
# -g1 (line tables, no variables) is all the sanitizers' stack traces need, at a fraction of
# the compile and link time of full debug information. Assertions stay on (no NDEBUG).
ASAN_FLAGS = -O1 -g1

test-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=address \
		-DCMAKE_CXX_FLAGS_DEBUG="$(ASAN_FLAGS)" -DQUORVEL_BUILD_BENCHMARKS=OFF
	cmake --build build-asan
	cd build-asan && $(ASAN_ENVIRONMENT) ctest --output-on-failure -j2

# Qt, libcurl and libsndfile are not built with the sanitizer: only the memset, memcpy, malloc
# and lock calls that their code makes are seen, and their own futex-based synchronisation is
# not (Qt's thread pool, which its raster engine uses to fill and convert large images in
# segments). ignore_noninstrumented_modules keeps those libraries' own accesses out of the
# reports while every access made by our code is still checked; tests/tsan.supp names the
# hand-offs that remain, each with its reason.
TSAN_ENVIRONMENT = TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 \
	suppressions=$(CURDIR)/tests/tsan.supp"

test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=thread \
		-DQUORVEL_BUILD_BENCHMARKS=OFF
	cmake --build build-tsan
	cd build-tsan && QT_QPA_PLATFORM=offscreen $(TSAN_ENVIRONMENT) ctest --output-on-failure -j2

# libFuzzer targets (fuzz/), built with clang, AddressSanitizer and coverage in a build of
# their own. `make fuzz` runs each for FUZZ_RUNS executions, one after another (or, with
# FUZZ_TIME set, for FUZZ_TIME seconds each);
# `make fuzz-smoke` (part of `make test`) replays the files kept under tests/fuzz/ and then
# fuzzes each target for FUZZ_SECONDS.
FUZZ_DIR ?= build-fuzz
FUZZ_RUNS ?= 10000000
FUZZ_SECONDS ?= 5

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUORVEL_SANITIZE=fuzzer -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF \
		-DQUORVEL_PCH=OFF
	cmake --build $(FUZZ_DIR) --target quorvel_fuzzers

fuzz-smoke: fuzz-build
	fuzz/run.sh $(FUZZ_DIR) smoke $(FUZZ_SECONDS)

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_DIR) $(if $(FUZZ_TIME),timed $(FUZZ_TIME),long $(FUZZ_RUNS))

# The fault matrix in full (every route under every fault) and 20 kill trials, with their
# tables; `make test` runs a shorter form of both.
faults: deps build
	cd $(BUILD_DIR) && QUORVEL_FAULT_MATRIX=full QUORVEL_KILL_TRIALS=20 ctest -L faults --output-on-failure -V

# Opens the window with your own configuration, session and sound library.
run: deps configure
	cmake --build $(BUILD_DIR) --target quorvel
	$(BUILD_DIR)/src/app/quorvel

# Opens the window against the local development server, in a home folder of its own: no
# accounts, no network needed. Without a display it runs a scripted command-line session.
demo: deps configure
	cmake --build $(BUILD_DIR) --target quorvel-devserver quorvel-cli quorvel
	tools/devserver/demo.sh $(BUILD_DIR)

# Pictures of every step of the end-to-end journey at scale 1 and 2, and of the window at
# its two minimum sizes, into $(BUILD_DIR)/screenshots for people to look at.
screenshots: deps build
	python3 tests/e2e/screenshots.py --programs $(BUILD_DIR)/tests/e2e/programs.json \
		--out $(BUILD_DIR)/screenshots

# The Debian package $(BUILD_DIR)/quorvel_<version>_amd64.deb: the programs, their resources,
# the desktop integration, the manual pages and the bash completion.
package: deps configure
	cmake --build $(BUILD_DIR) --target quorvel quorvel-cli quorvel-devserver quorvel_package_files
	cd $(BUILD_DIR) && cpack -G DEB

bench: deps build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')

format:
	clang-format -i $(FORMAT_FILES)

format-check:
	clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan $(FUZZ_DIR)
