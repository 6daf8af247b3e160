# make run  - install what is missing, configure, build and start the program
# make test - install what is missing, configure, build and run every test (no display needed),
#             then the same tests again in a build with AddressSanitizer and UBSan (build-sanitize)
# make package - the Debian package quenvara_<version>_amd64.deb, in the build folder
# make format - format the sources kept formatted; make format-check - fail when one is not
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= 2
CMAKE_ARGS ?=

.PHONY: all deps configure build run test sanitize package format format-check fuzz bench clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)
	@bash scripts/fuzz-smoke.sh $(BUILD)
	@JOBS=$(JOBS) bash scripts/sanitize-test.sh $(SANITIZE_BUILD)

# The tests in the AddressSanitizer/UBSan build alone.
sanitize: deps
	@JOBS=$(JOBS) bash scripts/sanitize-test.sh $(SANITIZE_BUILD)

package: build
	cd $(BUILD) && cpack -G DEB

# The files in scripts/formatted-files.txt; CI runs format-check.
format:
	@bash scripts/format.sh

format-check:
	@bash scripts/format.sh --check

bench: build
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
