# Everything goes through the CMake presets; these targets add the set-up.
.PHONY: all deps build test demo clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset host
	cmake --build --preset host
	cmake --preset win32
	cmake --build --preset win32

test: build
	ctest --preset host
	ctest --preset win32

demo: build
	scripts/demo

clean:
	rm -rf build
