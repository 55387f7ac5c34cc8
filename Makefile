# Everything goes through the CMake presets; these targets add the set-up.
.PHONY: all deps deps-test deps-demo build build-host build-release build-sanitize build-win32 package test test-newest test-in-root demo fuzz clean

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
	$(MAKE) --no-print-directory test-in-root ROOT_SUITE=trixie

# The Wayland, GNOME and desktop suites of the host build once more inside a
# Debian root of a newer release (scripts/test-root), with the package installed
# there: Debian 13 in "make test", Debian unstable here (by hand: it changes
# every day). tests/roots/SUITE.suites lists what each root runs.
test-newest: deps-test build-host build-release
	$(MAKE) --no-print-directory test-in-root ROOT_SUITE=sid

test-in-root:
	cpack --preset release
	scripts/test-root --install "$$(ls -t build/release/vordelan_*.deb | head -n 1)" $(ROOT_SUITE)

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
