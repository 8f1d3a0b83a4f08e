# linescope: "make run" starts the program on the stand-in camera, "make
# test" runs every test. Both install what is missing first (Debian
# packages listed in debian-packages.txt, via tools/setup.sh).

JOBS ?= $(shell nproc)
# Native, Raspberry Pi (arm64, run under emulation) and sanitizer builds.
BUILD      := build
BUILD_PI   := build-arm64
BUILD_ASAN := build-asan
BUILD_TSAN := build-tsan
# Debian packages, each architecture's in a folder of its own
BUILD_DEB  := build-deb
# The packages are built for this machine and, on any other, for the Pi.
PACKAGE_GROUPS := package $(if $(filter arm64,$(shell dpkg --print-architecture)),,pi)

.PHONY: run test build pi package test-native test-pi test-asan test-tsan bench soak clean

run: build
	tools/run.sh $(BUILD)

test: test-native test-pi test-asan test-tsan

build:
	tools/setup.sh build x11
	tools/build.sh $(BUILD)

test-native:
	tools/setup.sh build x11 test $(PACKAGE_GROUPS)
	tools/build.sh $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

pi:
	tools/setup.sh build pi
	tools/build.sh $(BUILD_PI) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake -DLINESCOPE_BENCH=OFF

# linescope_<version>_<arch>.deb and linescope-standin_<version>_<arch>.deb
# in build-deb/<arch>/, checked by lintian.
package:
	tools/setup.sh build $(PACKAGE_GROUPS)
	tools/package.sh --lint $(BUILD_DEB)

test-pi: pi
	tools/setup.sh x11 test
	cd $(BUILD_PI) && QTEST_DISABLE_STACK_DUMP=1 SMOKE_TIMEOUT=90 ctest --output-on-failure -j$(JOBS) --timeout 600

# Every test once more under AddressSanitizer with UndefinedBehaviorSanitizer,
# and the tests of the two threads under ThreadSanitizer. Any report fails.
test-asan:
	tools/setup.sh build x11 test
	tools/build.sh $(BUILD_ASAN) -DLINESCOPE_SANITIZE=address -DLINESCOPE_BENCH=OFF
	cd $(BUILD_ASAN) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --output-on-failure -j$(JOBS)

test-tsan:
	tools/setup.sh build x11 test
	tools/build.sh $(BUILD_TSAN) -DLINESCOPE_SANITIZE=thread -DLINESCOPE_BENCH=OFF
	cd $(BUILD_TSAN) && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1" \
	  ctest --output-on-failure -j$(JOBS) -L threads

# Speed goals: each benchmark prints its figures beside their comparison
# and fails when a goal is missed. BENCH_ARGS=--quick for a short run. The
# display is measured offscreen and on a virtual X server, both runs made
# whatever the first one found; the X server and the benchmark share one CPU
# (BENCH_X_CPU), since unpinned runs there scatter widely.
BENCH_X_CPU ?= 0
bench:
	tools/setup.sh build x11
	tools/build.sh $(BUILD)
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench_reader $(BENCH_ARGS)
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench_frametools $(BENCH_ARGS)
	missed=0; \
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench_display $(BENCH_ARGS) || missed=1; \
	QT_QPA_PLATFORM=xcb taskset -c $(BENCH_X_CPU) tools/with-xvfb.sh $(BUILD)/bench_display $(BENCH_ARGS) || missed=1; \
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench_capture $(BENCH_ARGS) || missed=1; \
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench_scan $(BENCH_ARGS) || missed=1; \
	$(BUILD)/bench_standin $(BENCH_ARGS) || missed=1; \
	$(BUILD)/bench_measures $(BENCH_ARGS) || missed=1; \
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench_trend $(BENCH_ARGS) || missed=1; \
	$(BUILD)/bench_record $(BENCH_ARGS) || missed=1; \
	exit $$missed

# The long soaks (short ones are among the tests): streaming at the highest
# line rate with settings changed and the camera closed and opened on a
# schedule; then streaming without a break into the scan window and a raw
# recording (SOAK_MODES=plain or =capture for one of them).
SOAK_SECONDS ?= 600
SOAK_MODES ?= plain capture
soak:
	tools/setup.sh build
	tools/build.sh $(BUILD)
	$(if $(filter plain,$(SOAK_MODES)),QT_QPA_PLATFORM=offscreen $(BUILD)/soak $(SOAK_SECONDS))
	$(if $(filter capture,$(SOAK_MODES)),rm -rf $(BUILD)/soak-capture && mkdir -p $(BUILD)/soak-capture && \
	  QT_QPA_PLATFORM=offscreen $(BUILD)/soak $(SOAK_SECONDS) --capture $(BUILD)/soak-capture && \
	  rm -rf $(BUILD)/soak-capture)

clean:
	rm -rf $(BUILD) $(BUILD_PI) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_DEB)
