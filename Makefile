# linescope: "make run" starts the program on the stand-in camera, "make
# test" runs every test. Both install what is missing first (Debian
# packages listed in debian-packages.txt, via tools/setup.sh).

JOBS ?= $(shell nproc)
# Native, Raspberry Pi (arm64, run under emulation) and sanitizer builds.
BUILD      := build
BUILD_PI   := build-arm64
BUILD_ASAN := build-asan
BUILD_TSAN := build-tsan

.PHONY: run test build pi test-native test-pi test-asan test-tsan bench clean

run: build
	tools/run.sh $(BUILD)

test: test-native test-pi

build:
	tools/setup.sh build x11
	tools/build.sh $(BUILD)

test-native:
	tools/setup.sh build x11 test bench
	tools/build.sh $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

pi:
	tools/setup.sh build pi
	tools/build.sh $(BUILD_PI) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake -DLINESCOPE_BENCH=OFF

test-pi: pi
	tools/setup.sh x11 test
	cd $(BUILD_PI) && QTEST_DISABLE_STACK_DUMP=1 SMOKE_TIMEOUT=90 ctest --output-on-failure -j$(JOBS) --timeout 600

bench:
	tools/setup.sh build x11 bench
	tools/build.sh $(BUILD)
	tools/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_PI) $(BUILD_ASAN) $(BUILD_TSAN)
