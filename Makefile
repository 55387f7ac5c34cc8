# Everything goes through the CMake presets; these targets add the set-up.
.PHONY: all deps build build-host build-release build-sanitize build-win32 package test demo fuzz clean

# How long "make fuzz" runs the fuzz target; "make test" runs it for a minute.
FUZZ_SECONDS ?= 600

all: build

deps:
	@scripts/install-deps

build: build-host build-release build-sanitize build-win32

build-host: deps
	cmake --preset host
	cmake --build --preset host

build-release: deps
	cmake --preset release
	cmake --build --preset release

build-sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize

build-win32: deps
	cmake --preset win32
	cmake --build --preset win32

# build/release/vordelan_<version>_<arch>.deb and build/win32/vordelan-<version>-win32.zip
package: build-release build-win32
	cpack --preset release
	cpack --preset win32

test: build
	ctest --preset host
	ctest --preset release
	ctest --preset sanitize
	ctest --preset win32
	scripts/fuzz 60

demo: build-host build-win32
	scripts/demo

fuzz: deps
	scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
