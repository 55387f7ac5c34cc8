# Everything goes through the CMake presets; these targets add the set-up. Each
# target configures only the presets it builds, and each of those only what it
# builds: the programs, the packages and the demo never configure the tests.
# The presets that need only the build role's packages, and those that build tests.
PROGRAM_BUILDS = build-release build-win32 build-demo build-win32-demo
TEST_BUILDS = build-host build-sanitize build-release-tests build-win32-tests

.PHONY: all deps deps-demo deps-test build package test test-newest test-in-root demo fuzz clean \
	$(PROGRAM_BUILDS) $(TEST_BUILDS)

# How long "make fuzz" runs the fuzz target; "make test" runs it for a minute.
FUZZ_SECONDS ?= 600

# How many test entries run at once: 8, or one a core where there are fewer.
# Each starts servers, desktops and a real Emacs, and on 2 cores 8 at once made
# a desktop's manager late enough to fail a case (jwm's real Emacs, 1 run in 2).
TEST_JOBS ?= $(shell n=$$(nproc); [ "$$n" -lt 8 ] && echo "$$n" || echo 8)

all: build

# scripts/install-deps installs what each role needs, and nothing more.
deps:
	@scripts/install-deps build

deps-demo:
	@scripts/install-deps demo

deps-test:
	@scripts/install-deps test

# The programs of both packages.
build: build-release build-win32

$(PROGRAM_BUILDS): deps
$(TEST_BUILDS): deps-test

$(PROGRAM_BUILDS) $(TEST_BUILDS): build-%:
	cmake --preset $*
	cmake --build --preset $*

# build/release/vordelan_<version>_<arch>.deb and build/win32/vordelan-<version>-win32.zip
package: build
	cpack --preset release
	cpack --preset win32

test: build-host build-sanitize build-release-tests build-win32-tests
	ctest --preset host -j $(TEST_JOBS)
	ctest --preset release-tests
	ctest --preset sanitize -j $(TEST_JOBS)
	ctest --preset win32-tests
	scripts/fuzz 60
	$(MAKE) --no-print-directory test-in-root ROOT_SUITE=trixie

# The Wayland, GNOME and desktop suites of the host build once more inside a
# Debian root of a newer release (scripts/test-root), with the package installed
# there: Debian 13 in "make test", Debian unstable here (by hand: it changes
# every day). tests/roots/SUITE.suites lists what each root runs.
test-newest: deps-test build-host
	$(MAKE) --no-print-directory test-in-root ROOT_SUITE=sid

test-in-root: build-release
	cpack --preset release
	CTEST_PARALLEL_LEVEL=$(TEST_JOBS) scripts/test-root --install "$$(ls -t build/release/vordelan_*.deb | head -n 1)" $(ROOT_SUITE)

# Both programs and the demo's windows, and nothing else.
demo: deps-demo build-demo build-win32-demo
	scripts/demo

fuzz: deps-test
	scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
