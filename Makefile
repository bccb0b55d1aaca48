# The two commands of the README are `make run` and `make test`; the others serve CI and measurement.
JOBS ?= $(shell nproc)
CTEST_FLAGS = --output-on-failure -j $(JOBS) --timeout 300

.PHONY: run test test-asan test-tsan bench fuzz deps clean screenshots

deps:
	@scripts/deps

run:
	@scripts/deps run
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@scripts/run

test: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	cd build-debug && ctest $(CTEST_FLAGS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest $(CTEST_FLAGS)

# Built with clang: g++ 12 leaves the sanitizer's call stack unbalanced where an exception passes a
# function with cleanups, and a thread that keeps throwing then slows down without end. Warnings are
# the debug build's to keep out (clang warns of other things than g++). Qt, the C++
# library and GoogleTest are not built with ThreadSanitizer: what their own code does through the calls
# the sanitizer intercepts is not checked (Qt's threads would look raced through atomics the sanitizer
# cannot see); this project's code is. Tests labelled qprocess start children through QProcess, whose
# fork the sanitizer cannot follow: the debug and address runs cover them.
test-tsan:
	@scripts/deps tsan
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1 ctest $(CTEST_FLAGS) -LE qprocess

# A PNG of every ZelSuite window in build/screenshots/, taken under Xvfb with a window manager.
screenshots:
	@scripts/deps screenshots
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS) --target zelsuite-screenshots zelsuite-screen-capture ZelSuite ZelService velmora-sim hsi88-sim
	@scripts/screenshots build-debug

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@scripts/bench

# The fuzz targets, a clang build of their own; each runs FUZZ_SECONDS from its seed corpus.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/deps fuzz
	cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	@fuzz/run build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-debug build-asan build-tsan build-fuzz
