# Front door: every target installs what it needs on a fresh Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc)
# WERROR=ON builds with warnings as errors (CI does); ZEM_MACOS_SDK names the
# folder of the macOS SDK subset when it is not ../shared/macos-sdk.
WERROR ?= OFF
# make install: the programs go to $(DESTDIR)$(PREFIX)/bin.
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_OPTIONS = -DZEM_WARNINGS_AS_ERRORS=$(WERROR) \
  $(if $(ZEM_MACOS_SDK),-DZEM_MACOS_SDK=$(abspath $(ZEM_MACOS_SDK)))

.PHONY: all deps configure build test unit e2e sanitize asan fuzz tsan demo bench soak install clean

all: build

deps:
	@bash tools/install-deps.sh

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_OPTIONS) >/dev/null

configure: deps
	@$(CONFIGURE)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Every test: unit tests through the fakes, end-to-end tests of the real
# programs on private virtual desktops and sound servers.
test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout 300 -j $(JOBS)

unit: build
	@cd $(BUILD) && ctest --output-on-failure -L unit -j $(JOBS)

e2e: build
	@cd $(BUILD) && ctest --output-on-failure -L e2e -j $(JOBS)

# The whole suite under ASan and UBSan, every fuzz target for a bounded
# time, the concurrency tests under TSan (clang 14; build-asan, build-tsan).
# FUZZ_SECONDS sets the time per fuzz target (30).
sanitize: deps
	@JOBS=$(JOBS) ZEM_WARNINGS_AS_ERRORS=$(WERROR) bash tools/ci-sanitizers.sh

asan fuzz tsan: deps
	@JOBS=$(JOBS) ZEM_WARNINGS_AS_ERRORS=$(WERROR) bash tools/ci-sanitizers.sh $@

# The demo installs and builds only what it runs (no compilers or tools of
# the sanitizer, fuzzing, macOS and benchmark targets), each part just
# before it runs.
demo:
	@bash tools/install-deps.sh core desktop speech
	@$(CONFIGURE)
	@JOBS=$(JOBS) bash tools/demo.sh $(BUILD)

# Benchmarks (bench/run.sh). Without BASE, each figure judged against its
# target (a peer measured in the same run, or a program's own limit), a
# summary table at the end and a failure when a target was missed: the quick
# set (a few minutes), and the soak (about 35 minutes: the input watcher's
# memory under a 10-minute flood and under window churn, the speech helper's
# memory over 15 minutes of quiet, then about ten minutes of the key sender's
# delivery under window churn).
# BASE=REV (a commit, tag or HEAD~1) judges the change instead: REV is built
# beside the tree (in $(BUILD)/bench-base/, kept per commit), both run in
# turns (ZEM_BENCH_TURNS, 5 each), and the table shows every figure as the
# pair of medians, the difference ("~" within the spread of the turns) and
# whether it regressed beyond its tolerance, which fails the run.
BASE ?=
bench: build
	@JOBS=$(JOBS) bash bench/run.sh $(BUILD) quick $(BASE)

soak: build
	@JOBS=$(JOBS) bash bench/run.sh $(BUILD) soak $(BASE)

# The four programs, stripped, into $(DESTDIR)$(PREFIX)/bin, the documents
# into $(DESTDIR)$(PREFIX)/share/doc/zem-helpers.
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target programs
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# Packages in $(BUILD)/package: a .deb of the programs and their documents
# (dependencies from the binaries), on macOS a .tar.gz of the signed ones.
.PHONY: package
package: build
	@cmake --build $(BUILD) --target package

# The build, the sanitizer builds and their logs.
clean:
	@rm -rf $(BUILD) build-asan build-tsan build-sanitizer-logs
