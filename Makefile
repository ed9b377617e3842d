# Front door of the project: `make test` on a fresh Debian 12 machine installs what is
# missing, builds everything and runs the tests.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# The exact Debian 12 packages the project builds, tests and runs with.
PACKAGES := cmake ninja-build pkg-config g++ make clang-format \
	libgtest-dev libgmock-dev libbenchmark-dev \
	qt6-base-dev qt6-svg-dev qt6-multimedia-dev libqt6svg6 \
	libsndfile1-dev libcurl4-openssl-dev libcpp-httplib-dev \
	fonts-inter sox xvfb xauth xdotool imagemagick ca-certificates \
	libsoxr-dev pulseaudio pulseaudio-utils appstream desktop-file-utils \
	clang libclang-rt-14-dev qt6-wayland python3 x11-utils

.PHONY: deps configure build test test-sanitize bench run demo screenshots format format-check clean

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

# The tests once more, built with AddressSanitizer/UBSan and then ThreadSanitizer.
test-sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=address
	cmake --build build-asan
	cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=thread
	cmake --build build-tsan
	cd build-tsan && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure -j2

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

bench: deps build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')

format:
	clang-format -i $(FORMAT_FILES)

format-check:
	clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan
