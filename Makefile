# The two set-up commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
WERROR := $(if $(filter true,$(CI)),ON,OFF)

.PHONY: deps configure build run test soak bench server clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASKFIN_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/src/app/braskfin

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 900

soak: build
	BRASKFIN_SOAK=1 ctest --test-dir $(BUILD_DIR) --output-on-failure -L soak --timeout 7200

bench: build
	./scripts/run-benchmarks.sh $(BUILD_DIR)

server: build
	mkdir -p $(BUILD_DIR)/outbox
	./$(BUILD_DIR)/server/braskfin-server --database sqlite:$(BUILD_DIR)/braskfin-server.sqlite \
		--mail-outbox $(BUILD_DIR)/outbox --secret-file $(BUILD_DIR)/braskfin-server.key

clean:
	rm -rf $(BUILD_DIR)
