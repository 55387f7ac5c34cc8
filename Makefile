# Everything goes through the CMake presets; these targets add the set-up.
.PHONY: all deps build test demo fuzz clean

# How long "make fuzz" runs the fuzz target; "make test" runs it for a minute.
FUZZ_SECONDS ?= 600

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset host
	cmake --build --preset host
	cmake --preset sanitize
	cmake --build --preset sanitize
	cmake --preset win32
	cmake --build --preset win32

test: build
	ctest --preset host
	ctest --preset sanitize
	ctest --preset win32
	scripts/fuzz 60

fuzz: deps
	scripts/fuzz $(FUZZ_SECONDS)

demo: build
	scripts/demo

clean:
	rm -rf build
