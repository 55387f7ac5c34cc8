# Everything goes through the CMake presets; these targets add the set-up.
.PHONY: all deps deps-test deps-demo build build-host build-release build-sanitize build-win32 package test demo fuzz clean

# How long "make fuzz" runs the fuzz target; "make test" runs it for a minute.
FUZZ_SECONDS ?= 600

all: build

# scripts/install-deps installs what each role needs, and nothing more.
deps:
	@scripts/install-deps build

deps-test:
	@scripts/install-deps test

deps-demo:
	@scripts/install-deps demo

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

test: deps-test build
	ctest --preset host
	ctest --preset release
	ctest --preset sanitize
	ctest --preset win32
	scripts/fuzz 60

# Only what the demo runs: both programs and the demo's windows.
demo: deps-demo
	cmake --preset host
	cmake --build --preset host --target vordelan vordelan_x11_session
	cmake --preset win32
	cmake --build --preset win32 --target vordelan emacs_window
	scripts/demo

fuzz: deps-test
	scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
