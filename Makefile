# The two entry points of the README: `make test` and `make run`.
BUILD ?= build
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

EXAMPLE ?= examples/rc_filter.asc

.PHONY: deps configure build test run install clean

# The desktop tools too: the web user interface is built and its end-to-end
# tests run wherever the tests run.
deps:
	bash scripts/deps.sh --desktop

# Built without debug information: with it the objects and libraries of a
# full build take about 3.6 GB, more than a small CI disk has, and each test
# binary takes far longer to link. Debug information changes no generated
# code, so a build configured by hand with -g (for a debugger or a profiler)
# gives the same results.
configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		"-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
		-DCMAKE_EXE_LINKER_FLAGS=-Wl,--strip-debug

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Simulates the example schematic: its .raw, .log and .net land beside it.
# Builds only the program, so the first result does not wait for every test.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target ostrel
	$(BUILD)/bin/ostrel run $(EXAMPLE)

# Installs the programs, the symbol and model library and the documents under
# PREFIX (bin/, share/ostrel/library/, share/doc/ostrel/), and the desktop
# program's launcher entry and icons (share/applications/, share/icons/hicolor/).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
