# make        : set up dependencies, build the Release VST3 and install it into ~/.vst3
# make test   : set up, build and run every test through ctest
# make bench  : build and run the benchmarks
# make pictures: render the editor into docs/

BUILD_DIR  ?= build
VST3_DIR   ?= $(HOME)/.vst3
BUNDLE     := BraKMOR Vesk Distortion.vst3
JOBS       ?= $(shell nproc)

.PHONY: all setup configure plugin install test bench pictures format clean

all: install

setup:
	@./tools/setup.sh

configure: setup
	@if [ ! -f "$(BUILD_DIR)/build.ninja" ]; then \
		cmake -S . -B "$(BUILD_DIR)" -G Ninja -DCMAKE_BUILD_TYPE=Release; \
	fi

plugin: configure
	cmake --build "$(BUILD_DIR)" --target VeskDistortion_VST3 -j $(JOBS)

install: plugin
	@mkdir -p "$(VST3_DIR)"
	@rm -rf "$(VST3_DIR)/$(BUNDLE)"
	@cp -R "$(BUILD_DIR)/VeskDistortion_artefacts/Release/VST3/$(BUNDLE)" "$(VST3_DIR)/"
	@echo "Installed $(VST3_DIR)/$(BUNDLE)"

test: configure
	cmake --build "$(BUILD_DIR)" -j $(JOBS)
	cd "$(BUILD_DIR)" && ctest --output-on-failure --timeout 1200

bench: configure
	cmake --build "$(BUILD_DIR)" --target VeskBenchmark VeskEditorBenchmark -j $(JOBS)
	"$(BUILD_DIR)/bench/VeskBenchmark"
	"$(BUILD_DIR)/bench/VeskEditorBenchmark"

pictures: configure
	cmake --build "$(BUILD_DIR)" --target VeskEditorPictures -j $(JOBS)
	"$(BUILD_DIR)/tools/pictures/VeskEditorPictures" docs

format:
	clang-format -i Source/*.cpp Source/*.h tests/*.cpp tests/*.h bench/*.cpp

clean:
	rm -rf "$(BUILD_DIR)"
