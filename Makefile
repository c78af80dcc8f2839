# make run: set up, build and start the program.   make test: set up, build, refuse merge leftovers
# (*.orig, *.rej), check the layers (the C++ includes and the front end's imports) and the C++
# formatting, and run every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure frontend build run test format check-format fuzz fault-run clean

all: build

setup:
	bash scripts/setup

# The program also looks for its ".env.<flavour>" file in the checkout it was built from; the test
# build leaves that place out so a developer's own file cannot change what the tests see. Switching
# rebuilds only the entry file.
configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_ARGS)

# The web front end, built into frontend/dist (embedded by the shell).
frontend: setup
	cd frontend && npm run build

build: frontend configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: CMAKE_ARGS += -DQORDA_ENV_FILE_FROM_SOURCE_TREE=ON
run: build
	./$(BUILD_DIR)/Rarova

test: CMAKE_ARGS += -DQORDA_ENV_FILE_FROM_SOURCE_TREE=OFF
test: build
	python3 scripts/check-leftovers
	python3 scripts/check-layers
	bash scripts/check-format
	cd frontend && npm run lint
	bash scripts/test-env ctest --test-dir $(BUILD_DIR) --output-on-failure --timeout 600 -j $(JOBS)
	cd frontend && QORDA_PROBE=$(CURDIR)/$(BUILD_DIR)/qorda-probe npm test
	bash scripts/test-env npm --prefix frontend run test:pages

# Applies the committed .clang-format to the C++ sources; check-format reports what it would change.
format:
	bash scripts/check-format --apply

check-format:
	bash scripts/check-format

# The JSON fuzz target for a set time (FUZZ_SECONDS, default 600) on FUZZ_WORKERS workers (default
# 4), seeded from the committed corpus; new inputs go to a scratch folder, crashes to build/fuzz.
FUZZ_SECONDS ?= 600
FUZZ_WORKERS ?= 4
fuzz: build
	mkdir -p $(BUILD_DIR)/fuzz/corpus-long
	cd $(BUILD_DIR)/fuzz && ./json_fuzz -max_total_time=$(FUZZ_SECONDS) -workers=$(FUZZ_WORKERS) -jobs=$(FUZZ_WORKERS) \
	  -max_len=4096 -timeout=10 corpus-long $(CURDIR)/tests/json/fuzz/corpus

# The kill -9 run (tests/e2e/fault_run.cpp), outside `make test`: FAULT_TAKES dictations (default
# 50, some 15 minutes), each killed at a random moment of one stage, with the checks after each
# restart and the table of pasted, stored and lost takes at the end.
FAULT_TAKES ?= 50
fault-run: CMAKE_ARGS += -DQORDA_ENV_FILE_FROM_SOURCE_TREE=OFF
fault-run: build
	QORDA_FAULT_TAKES=$(FAULT_TAKES) bash scripts/test-env $(BUILD_DIR)/tests/qorda-fault-run

clean:
	rm -rf $(BUILD_DIR)
