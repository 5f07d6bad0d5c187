# make run [FILE=path.vz]   build, then list FILE (the bundled example by default)
# make test                 build, then run every test, in the normal build and
#                           again built with AddressSanitizer and UBSan
# make fuzz [FUZZ_SECONDS=60]  run each fuzzer from its seed corpus
# make bench                instruction counts against cat, and the cores' speed
# make tidy                 clang-tidy over the tool's sources
# make package              the Debian package and the source tarball, in
#                           build-package/
# make package-windows      the Windows zip, in build-windows/ (needs MinGW-w64)

BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
PACKAGE_BUILD ?= build-package
WINDOWS_BUILD ?= build-windows
FILE ?= examples/numhunt.vz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The sanitizer build prefers clang++, so that a test run compiles the
# project with both compilers; g++ has the same sanitizers.
ASAN_CXX ?= $(shell command -v clang++ 2>/dev/null || echo g++)

.PHONY: all configure build asan-build fuzz-build run test fuzz bench tidy package \
    package-windows clean

all: build

configure:
	@test -f $(BUILD)/CMakeCache.txt || \
	    cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

# Everything: the tools, the tests and what they check, the cross builds
# and the package checks among them.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The Windows, big-endian and package checks run in the normal build only.
asan-build:
	@test -f $(ASAN_BUILD)/CMakeCache.txt || \
	    cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_COMPILER=$(ASAN_CXX) -DVZLISTER_SANITIZE=ON \
	    -DVZLISTER_WINDOWS_CHECK=OFF -DVZLISTER_BIGENDIAN_CHECK=OFF \
	    -DVZLISTER_PACKAGE_CHECK=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

fuzz-build:
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || \
	    cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_COMPILER=clang++ -DVZLISTER_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The one tool it runs, and nothing the tests need: the first command on a
# fresh clone takes seconds.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target vzlister
	./$(BUILD)/vzlister "$(FILE)"

test: build asan-build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# fuzz_listing and fuzz_exact take inputs up to a little over one header
# and a full body, so that cut and overlong bodies are tried too; fuzz_pack
# takes listings up to the size of a long program's; fuzz_disk images a
# little longer than the largest layout; fuzz_tape takes tapes and
# captures of up to 64 KB, which hold a few short recordings; fuzz_dis
# bodies up to the 40,000 bytes vzasm writes.
fuzz: fuzz-build
	sh fuzz/run.sh $(FUZZ_BUILD)/fuzz_listing $(FUZZ_SECONDS) fuzz/corpus \
	    -max_len=40100
	sh fuzz/run.sh $(FUZZ_BUILD)/fuzz_pack $(FUZZ_SECONDS) fuzz/corpus-pack \
	    -max_len=65536 -dict=fuzz/pack.dict
	sh fuzz/run.sh $(FUZZ_BUILD)/fuzz_exact $(FUZZ_SECONDS) fuzz/corpus \
	    -max_len=40100
	sh fuzz/run.sh $(FUZZ_BUILD)/fuzz_disk $(FUZZ_SECONDS) fuzz/corpus-disk \
	    -max_len=100000
	sh fuzz/run.sh $(FUZZ_BUILD)/fuzz_tape $(FUZZ_SECONDS) fuzz/corpus-tape \
	    -max_len=65536 -rss_limit_mb=512
	sh fuzz/run.sh $(FUZZ_BUILD)/fuzz_dis $(FUZZ_SECONDS) fuzz/corpus-dis \
	    -max_len=40010 -rss_limit_mb=1024

bench: build
	sh bench/run.sh $(BUILD)

tidy: build
	clang-tidy -p $(BUILD) --quiet src/*/*.cpp src/media/*/*.cpp

# Release builds of their own, laid out as the packages hold the files.
package:
	@test -f $(PACKAGE_BUILD)/CMakeCache.txt || \
	    cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release \
	    -DBUILD_TESTING=OFF -DVZLISTER_PACKAGE=deb
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target all source_tarball
	cd $(PACKAGE_BUILD) && cpack

package-windows:
	@test -f $(WINDOWS_BUILD)/CMakeCache.txt || \
	    cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	    -DBUILD_TESTING=OFF -DVZLISTER_PACKAGE=zip \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cd $(WINDOWS_BUILD) && cpack

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) $(WINDOWS_BUILD)
