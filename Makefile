# Set-up, build, run and test in one place. `make run` and `make test` install what is missing
# on a Debian machine first.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= 2
# CI sets WERROR=ON: warnings fail the build there.
WERROR     ?= OFF

.PHONY: all deps configure build run test sanitize-test tsan-test bench package install format-check clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DORVN_WERROR=$(WERROR)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# What `make run` needs, and no more: the program (with the device library and the language
# table), the command-line player the README's examples use, and the virtual board with its view.
RUN_TARGETS = orvn16 orvn16-play kxsim kxsim_viewplugin

# The program with the virtual board: AUTO + Connect finds it. Builds no tests.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	scripts/run-with-virtual-board.sh $(BUILD)/bin

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-test: deps
	cmake -S . -B $(BUILD)-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVN_SANITIZE=ON \
		-DORVN_WERROR=$(WERROR)
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# The same tests built with ThreadSanitizer. Qt's libraries are not built with it: what it cannot
# see inside them is in the suppressions file; any report left fails the test (exit 66).
TSAN_OPTIONS_ALL = suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=0 exitcode=66 die_after_fork=0 \
	second_deadlock_stack=1 history_size=4
tsan-test: deps
	cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVN_TSAN=ON \
		-DORVN_WERROR=$(WERROR)
	cmake --build $(BUILD)-tsan -j $(JOBS)
	TSAN_OPTIONS="$(TSAN_OPTIONS_ALL)" \
		ctest --test-dir $(BUILD)-tsan --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target bench

# Everything the packages and `make install` take, and no test or benchmark: the CMake target
# orvn_packaged (every target outside tests/ and bench/).
PACKAGE_TARGETS = orvn_packaged

# The Debian packages orvn16_<version>_<arch>.deb and orvn16-virtual-board_<version>_<arch>.deb.
# Builds what they hold, then packs it (CPack with Ninja builds nothing itself).
package: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PACKAGE_TARGETS)
	cd $(BUILD) && cpack

# Installs what `make` or `make package` built (as root if the prefix needs it); it never
# compiles, so the build stays yours. PREFIX and DESTDIR work as usual:
# make install PREFIX=$$HOME/.local
install:
	@test -f $(BUILD)/build.ninja || { echo "Nothing built yet: run make first (not as root)"; exit 1; }
	@cmake --build $(BUILD) --target $(PACKAGE_TARGETS) -- -n | grep -q "no work to do" || \
		{ echo "The build is not up to date: run make first (not as root)"; exit 1; }
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# The committed .clang-format holds for every tracked C and C++ file.
format-check: deps
	git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-tsan
