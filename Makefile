# SPDX-License-Identifier: GPL-2.0-or-later
# The two commands: `make demo` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
WERROR ?= OFF
CMAKE_FLAGS ?=

.PHONY: all build test test-sanitize test-tsan fuzz demo bench bench-arm bootstrap clean arm card unit unit-run unit-test

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B $(BUILD) -DPELMARINDOVE_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DPELMARINDOVE_SANITIZE=ON -DPELMARINDOVE_BENCH=OFF"

# The same tests under ThreadSanitizer: the GPS thread, the touch reader and
# the main thread, in the tests and in the simulator they start.
test-tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DPELMARINDOVE_TSAN=ON -DPELMARINDOVE_BENCH=OFF"

# The libFuzzer targets (NMEA parser, flight-plan loader, config reader),
# built with clang into their own folder and run side by side for
# FUZZ_SECONDS each. What they find lands in $(FUZZ_BUILD)/findings/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 1500
fuzz: bootstrap
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPELMARINDOVE_FUZZ=ON \
		-DPELMARINDOVE_TESTS=OFF -DPELMARINDOVE_BENCH=OFF -DPELMARINDOVE_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The device's CPU: the armel build (ARMv5TE, soft float, static) of the
# device program, the simulator and the tests, run under qemu-arm.
ARM_BUILD ?= build-arm
arm: bootstrap
	scripts/arm-sysroot
	cmake -S . -B $(ARM_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/armel-linux-gnueabi.cmake \
		-DPELMARINDOVE_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(ARM_BUILD) -j $(JOBS)
	cd $(ARM_BUILD) && ctest --output-on-failure -j $(JOBS)

# The memory card of the device release: card/Pelmarindove/.
card: bootstrap
	JOBS=$(JOBS) WERROR=$(WERROR) scripts/card

# The emulated unit: an ARM926 board under qemu-system-arm with a Linux kernel
# of its own, booting the card above (build-unit/). unit-run boots it for a
# person (UNIT_ARGS="--size 320x240 --gps direct --headless"); unit-test
# runs the card there against the simulator.
UNIT_BUILD ?= build-unit
UNIT_ARGS ?=
unit: card
	JOBS=$(JOBS) scripts/unit $(UNIT_BUILD)

unit-run: unit
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then scripts/bootstrap qemu-system-gui; fi
	PELMARINDOVE_UNIT_BUILD=$(abspath $(UNIT_BUILD)) python3 tests/unit/unit.py run $(UNIT_ARGS)

unit-test: unit build
	cd tests/unit && PELMARINDOVE_UNIT_BUILD=$(abspath $(UNIT_BUILD)) PELMARINDOVE_SIM=$(abspath $(BUILD))/pelmarindove-sim \
		python3 -m unittest -v test_unit

demo: build
	scripts/demo $(BUILD)

bench: build
	scripts/bench $(BUILD)

# Instructions per fix on the emulated device CPU (after make arm).
bench-arm:
	scripts/bench-arm $(ARM_BUILD)

clean:
	rm -rf build build-sanitize build-tsan build-fuzz demo-out build-arm build-arm-sysroot build-card card build-unit
