# For engine-testing frameworks that build an engine with "make EXE=path": builds the engine
# through CMake (release build, no tests) and copies it, with its opening book beside it, to
# EXE, creating EXE's directory when it does not exist. CXX, if given, chooses the compiler.
# Everything else builds with CMake directly (README).
EXE ?= velmora
BUILD_DIR ?= build-make
CMAKE ?= cmake
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

ifneq ($(origin CXX),default)
compiler := -DCMAKE_CXX_COMPILER=$(CXX)
endif

.PHONY: all clean
all:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF $(compiler)
	$(CMAKE) --build $(BUILD_DIR) --target velmora -j $(JOBS)
	mkdir -p "$(dir $(abspath $(EXE)))"
	cp $(BUILD_DIR)/velmora "$(EXE)"
	cp data/Lorvan.bk "$(dir $(abspath $(EXE)))Lorvan.bk"

clean:
	rm -rf $(BUILD_DIR)
