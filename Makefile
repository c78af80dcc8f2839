# make run: set up, build and start the program.   make test: set up, build and run every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure frontend build run test clean

all: build

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja

# The web front end, built into frontend/dist (embedded by the shell).
frontend: setup
	cd frontend && npm run build

build: frontend configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/Rarova

test: build
	bash scripts/test-env ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	cd frontend && npm test
	bash scripts/test-env npm --prefix frontend run test:pages

clean:
	rm -rf $(BUILD_DIR)
