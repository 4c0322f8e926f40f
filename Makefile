# make        : set up what building needs, build the Release plug-ins and install them:
#               VST3 into ~/.vst3, LV2 into ~/.lv2, the standalone program and vesk-render into ~/.local/bin,
#               the factory presets beside them (~/.vst3/presets, ~/.local/share/brakmor-vesk-distortion)
# make uninstall: remove what make installed (the same folder variables); settings stay
# make test   : set up what the tests need too, build and run every test through ctest: the suite
#               under AddressSanitizer and UndefinedBehaviorSanitizer (Debug, assertions on) with the
#               fuzzers, the Release build (Ardour and the packages included), the sound and state
#               tests cross-built for arm64, run under qemu, and the concurrency test under ThreadSanitizer
# make test-release: the quickest useful check after a change (the Release build's suite)
# make test-arm64: the arm64 suite alone
# make bench  : build and run the benchmarks
# make soak   : the host fuzzer, both formats, under both sanitizers, for an hour (SOAK_SECONDS)
# make fuzz   : run every fuzzer (settings, VST3 setState, LV2 restore, and the renderer's sound files in
#               each format it reads) for a million inputs each (FUZZ_RUNS)
# make pictures: render the editor, the program's icon and the sound of every mode into docs/
# make package: write a release into dist/: the Debian package, the tarball and the source package
# make package-arm64: the arm64 release beside it, cross-built from that source package
# make check-arm64-install: install the arm64 package in an arm64 root (debootstrap), play and purge it
# make check-reproducible: build the packages twice, in two fresh clones, and compare them

BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
TSAN_DIR   ?= build-tsan
ARM64_DIR  ?= build-arm64
VST3_DIR   ?= $(HOME)/.vst3
LV2_DIR    ?= $(HOME)/.lv2
BIN_DIR    ?= $(HOME)/.local/bin
MAN_DIR    ?= $(HOME)/.local/share/man/man1
DATA_DIR   ?= $(HOME)/.local/share
DIST_DIR   ?= dist
JOBS       ?= $(shell nproc)
TEST_JOBS  ?= 2
# The Release build's tests wait (on displays, servers, packages) more than they compute: a third
# job fills two cores, which two jobs kept three quarters busy. The sanitized and emulated tests
# compute, and the timing of the sanitized window tests holds at two.
RELEASE_TEST_JOBS ?= 3
# The sanitizer builds keep line tables (for the sanitizers' reports) but not full debug information.
# They are built with clang: GCC took two and a half times as long to compile the framework with
# AddressSanitizer and UndefinedBehaviorSanitizer, and its sanitized programs ran slower.
SANITIZE_FLAGS := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
# The suite's builds and tests reach no display of the machine's: the framework's LV2 manifest
# helper, which every build runs, loads the plug-in, whose message thread opens DISPLAY (or :0, a
# desktop's, where it is unset). The tests' own ctest properties point there too
# (tests/CMakeLists.txt).
ifneq ($(filter test test-% build-% configure-% soak fuzz,$(MAKECMDGOALS)),)
export DISPLAY := /nonexistent/vesk-no-display:0
endif
FUZZ_RUNS  ?= 1000000
SOUND_FORMATS := wav aiff flac ogg opus mp3
define newline


endef
# $(call fuzz-run,FUZZER,ITS CORPUS FOLDERS AND FLAGS)
fuzz-run = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 LSAN_OPTIONS=suppressions=fuzz/sound.supp \
	"$(ASAN_DIR)/fuzz/$(1)" -seed=1 \
	-runs=$(FUZZ_RUNS) -max_len=65536 -print_final_stats=1 -artifact_prefix="$(ASAN_DIR)/fuzz/" $(2)

.PHONY: all setup setup-test configure-asan build-asan configure-tsan build-tsan setup-arm64 configure-arm64 build-arm64 test-arm64 build-release package-arm64 check-arm64-install configure release-tree configure-test plugin release install uninstall package check-reproducible test test-release test-asan test-tsan soak bench fuzz pictures format clean

all: install

# The targets run one after another: each build already uses every core, and two set-ups at
# once would contend for apt. (make test runs its suites and builds side by side, below.)
ifndef VESK_TEST_LANES
.NOTPARALLEL:
endif

SETUP ?= ./tools/setup.sh
setup:
	@$(SETUP)

setup-test:
	@$(SETUP) --test

# The Release tree is built with the Debian archive's flags, hardening included (bookworm's defaults
# leave immediate binding out), as the Debian package builds it: the binaries tested are the
# binaries shipped. CMake takes them from the environment when it first configures a tree, and
# its Release flags (-O3) come after them. Without debugging information: the framework's, in
# each of the four binaries, made a 124 MB debug-symbol package, and the tree took half as long
# again to build.
export DEB_BUILD_MAINT_OPTIONS := hardening=+all
export DEB_CFLAGS_MAINT_STRIP := -g
export DEB_CXXFLAGS_MAINT_STRIP := -g
#
# $(call release-configure,TREE,ARCH,CMAKE OPTIONS): a Release tree for a Debian architecture. One that is not the
# machine's is cross-compiled, with the flags of its own architecture and Debian's cross compilers
# (tools/cross/, named by the GNU triplet).
release-configure = ( eval "$$(dpkg-architecture -a $(2) -s 2>/dev/null)" && \
	CFLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" $(IDLE) cmake -S . -B "$(1)" -G Ninja -DCMAKE_BUILD_TYPE=Release \
	$$([ "$$DEB_HOST_GNU_TYPE" = "$$DEB_BUILD_GNU_TYPE" ] || echo "-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/tools/cross/$$DEB_HOST_GNU_TYPE.cmake") $(3) )
# The machine's architecture, or the one that dpkg-buildpackage -a builds for (DEB_HOST_ARCH).
HOST_ARCH := $(shell dpkg-architecture -qDEB_HOST_ARCH)
PLUGIN_TARGETS := VeskDistortion_VST3 VeskPresetFolder VeskDistortion_LV2 VeskDistortion_Standalone vesk-render

# The user's build leaves the tests out (they need packages of their own); the test targets
# switch them on in the same tree, which rebuilds nothing that is already built.
configure: setup release-tree

# The Release tree configured once, without the set-up (for debian/rules, whose source package
# brings its framework along).
release-tree:
	@[ -f "$(BUILD_DIR)/build.ninja" ] || $(call release-configure,$(BUILD_DIR),$(HOST_ARCH),-DBUILD_TESTING=OFF)

# The Release tree's bundles replay what the fuzzers (built in the sanitizer tree) kept.
configure-test: setup-test
	@[ -f "$(BUILD_DIR)/build.ninja" ] && grep -q '^BUILD_TESTING:BOOL=ON' "$(BUILD_DIR)/CMakeCache.txt" || \
		$(call release-configure,$(BUILD_DIR),$(HOST_ARCH),-DBUILD_TESTING=ON -DVESK_FUZZ_CORPORA="$(abspath $(ASAN_DIR))/fuzz")

plugin: configure
	cmake --build "$(BUILD_DIR)" --target $(PLUGIN_TARGETS) -j $(JOBS)

# What the packages hold (with the picture tool that draws the icon), without the set-up: this is
# debian/rules' build step, and a source package brings its framework along.
release: release-tree
	cmake --build "$(BUILD_DIR)" --target $(PLUGIN_TARGETS) VeskEditorPictures -j $(JOBS)

# The release tree (tools/package.sh) installed by its own install.sh, as a release's user does.
install: plugin
	@./tools/package.sh "$(BUILD_DIR)"
	@VST3_DIR="$(VST3_DIR)" LV2_DIR="$(LV2_DIR)" BIN_DIR="$(BIN_DIR)" MAN_DIR="$(MAN_DIR)" DATA_DIR="$(DATA_DIR)" \
		"$(BUILD_DIR)"/release/brakmor-vesk-distortion-*/install.sh

uninstall:
	@VST3_DIR="$(VST3_DIR)" LV2_DIR="$(LV2_DIR)" BIN_DIR="$(BIN_DIR)" MAN_DIR="$(MAN_DIR)" DATA_DIR="$(DATA_DIR)" \
		./packaging/install.sh --uninstall

package: setup release
	./tools/package.sh "$(BUILD_DIR)" "$(DIST_DIR)"

# The arm64 release, cross-built from the source package that make package writes.
package-arm64: package
	./tools/setup.sh --arm64
	./tools/package-cross.sh arm64 "$(DIST_DIR)"

check-arm64-install: package-arm64
	./tools/check-arm64-install.sh "$(DIST_DIR)"

check-reproducible:
	./tools/check-reproducible.sh

# The four suites run one after another, each alone at the normal scheduling class: the sanitized
# window tests' timing holds so, and the Release tree replays what the sanitizer tree's fuzzers kept.
# Meanwhile the trees that the later suites need are configured and built at the lowest priority
# (nice 19): such a build takes little more than the processor time that the running suite leaves
# unused (its waits on displays, servers and packages, its last tests' tail), and a suite whose tree
# is not built yet waits for it. (The idle scheduling class would starve them on a machine that other
# background work keeps busy.) The set-up is done once, before: two at once would contend for apt.
test: setup-arm64
	$(MAKE) --no-print-directory -j 2 --output-sync=target VESK_TEST_LANES=1 SETUP=true test-tsan

ifdef VESK_TEST_LANES
IDLE := nice -n 19
# The suites in this order; the builds of the Release, arm64 and ThreadSanitizer trees in this order
# beside them.
test-release: test-asan
test-arm64: test-release
test-tsan: test-arm64
configure-test: configure-asan # the first configuration builds the framework's helper, which the trees share
configure-arm64: build-release
configure-tsan: build-arm64
endif

build-release: configure-test
	$(IDLE) cmake --build "$(BUILD_DIR)" -j $(JOBS)

test-release: build-release
	cd "$(BUILD_DIR)" && ctest --output-on-failure --timeout 1200 -j $(RELEASE_TEST_JOBS)

configure-asan: setup-test
	@[ -f "$(ASAN_DIR)/build.ninja" ] || \
		cmake -S . -B "$(ASAN_DIR)" -G Ninja $(SANITIZE_FLAGS) -DVESK_SANITIZE=address,undefined

build-asan: configure-asan
	cmake --build "$(ASAN_DIR)" -j $(JOBS)

test-asan: build-asan
	cd "$(ASAN_DIR)" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure --timeout 1200 -j $(TEST_JOBS)

# The thread sanitizer's tree builds what has threads meet: the concurrency tests, and the
# bundles with the host fuzzer, whose hosts call from the threads their standards allow.
TSAN_TARGETS := VeskConcurrencyTests VeskHostFuzzer VeskExitTests VeskRestartTests VeskDistortion_VST3 VeskDistortion_LV2
TSAN_ENV := TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# Its host fuzzer runs half the sequences of the other trees (only the threaded steps need it).
configure-tsan: setup-test
	@[ -f "$(TSAN_DIR)/build.ninja" ] || $(IDLE) cmake -S . -B "$(TSAN_DIR)" -G Ninja $(SANITIZE_FLAGS) \
		-DVESK_SANITIZE=thread -DVESK_HOST_FUZZ_SEQUENCES=20

build-tsan: configure-tsan
	$(IDLE) cmake --build "$(TSAN_DIR)" --target $(TSAN_TARGETS) -j $(JOBS)

test-tsan: build-tsan
	cd "$(TSAN_DIR)" && $(TSAN_ENV) ctest -R "Concurrency|HostFuzz|ExitWithInstancesAlive|ControllerRelease" --output-on-failure --timeout 1200 -j $(TEST_JOBS)

# The arm64 tree: the Release build cross-compiled (Debian's cross compilers, arm64's own flags), its
# tests of sound and state run as arm64 code under qemu, its renders compared with this machine's
# renderer (which the Release tree builds). Its host fuzzer runs a quarter of the sequences.
setup-arm64:
	@$(SETUP) --test --arm64

configure-arm64: setup-arm64 configure-test
	@[ -f "$(ARM64_DIR)/build.ninja" ] || $(call release-configure,$(ARM64_DIR),arm64,-DBUILD_TESTING=ON \
		-DVESK_HOST_FUZZ_SEQUENCES=10 -DVESK_NATIVE_RENDER="$(abspath $(BUILD_DIR))/tools/render/vesk-render")

build-arm64: configure-arm64
	$(IDLE) cmake --build "$(BUILD_DIR)" --target vesk-render -j $(JOBS)
	$(IDLE) cmake --build "$(ARM64_DIR)" -j $(JOBS)

test-arm64: build-arm64
	cd "$(ARM64_DIR)" && ctest --output-on-failure --timeout 1200 -j $(TEST_JOBS)

# The host fuzzer for SOAK_SECONDS (an hour) in both sanitizer trees, both formats at once, from
# seeds the suite does not use; each run ends with its steps, calls and findings.
SOAK_SECONDS ?= 3600
SOAK_SEED    ?= 1000000
soak: configure-asan configure-tsan
	cmake --build "$(ASAN_DIR)" --target VeskHostFuzzer VeskDistortion_VST3 VeskDistortion_LV2 -j $(JOBS)
	cmake --build "$(TSAN_DIR)" --target $(TSAN_TARGETS) -j $(JOBS)
	./tools/soak.sh "$(ASAN_DIR)" "$(TSAN_DIR)" $(SOAK_SECONDS) $(SOAK_SEED)

bench: configure
	cmake --build "$(BUILD_DIR)" --target VeskBenchmark VeskFactorChangeBenchmark VeskEditorBenchmark \
		VeskSettingsBenchmark VeskComponentStateBenchmark VeskPresetLevels -j $(JOBS)
	"$(BUILD_DIR)/bench/VeskBenchmark"
	"$(BUILD_DIR)/bench/VeskFactorChangeBenchmark"
	"$(BUILD_DIR)/bench/VeskEditorBenchmark"
	"$(BUILD_DIR)/bench/VeskSettingsBenchmark"
	"$(BUILD_DIR)/bench/VeskComponentStateBenchmark"
	"$(BUILD_DIR)/bench/VeskPresetLevels"

fuzz: configure-asan
	cmake --build "$(ASAN_DIR)" --target VeskStateFuzzer VeskVst3StateFuzzer VeskLv2StateFuzzer VeskSoundFileFuzzer \
		VeskFuzzSeeds -j $(JOBS)
	"$(ASAN_DIR)/tests/VeskFuzzSeeds" "$(ASAN_DIR)/fuzz-seeds/vst3" "$(ASAN_DIR)/fuzz-seeds/lv2" "$(ASAN_DIR)/fuzz-seeds/sound"
	@mkdir -p "$(ASAN_DIR)/fuzz/long-settings" "$(ASAN_DIR)/fuzz/long-vst3" "$(ASAN_DIR)/fuzz/long-lv2"
	@for f in $(SOUND_FORMATS); do mkdir -p "$(ASAN_DIR)/fuzz/long-sound-$$f"; done
	$(call fuzz-run,VeskStateFuzzer,"$(ASAN_DIR)/fuzz/long-settings" -dict=fuzz/xml.dict fuzz/corpus)
	$(call fuzz-run,VeskVst3StateFuzzer,"$(ASAN_DIR)/fuzz/long-vst3" "$(ASAN_DIR)/fuzz-seeds/vst3")
	$(call fuzz-run,VeskLv2StateFuzzer,"$(ASAN_DIR)/fuzz/long-lv2" "$(ASAN_DIR)/fuzz-seeds/lv2")
	$(foreach f,$(SOUND_FORMATS),$(call fuzz-run,VeskSoundFileFuzzer,-dict=fuzz/sound.dict \
		"$(ASAN_DIR)/fuzz/long-sound-$(f)" "$(ASAN_DIR)/fuzz-seeds/sound/$(f)")$(newline))

pictures: configure
	cmake --build "$(BUILD_DIR)" --target VeskEditorPictures VeskSoundPictures -j $(JOBS)
	"$(BUILD_DIR)/tools/pictures/VeskEditorPictures" docs
	"$(BUILD_DIR)/tools/pictures/VeskSoundPictures" docs

format:
	clang-format -i Source/*.cpp Source/*.h tests/*.cpp tests/*.h tests/*/*.cpp tests/*/*.h bench/*.cpp \
		tools/*/*.cpp tools/*/*.h fuzz/*.cpp

clean:
	rm -rf "$(BUILD_DIR)" "$(ASAN_DIR)" "$(TSAN_DIR)" "$(ARM64_DIR)"
