# Two commands: `make run` starts the console, `make test` builds both configurations and runs every test.
JOBS ?= $(shell nproc)
BUILD := build

.PHONY: run test deps release asan clean bench fuzz-eval

deps:
	@bash scripts/install-deps.sh

release: deps
	@cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2" >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS)

asan: deps
	@cmake -S . -B $(BUILD)/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DZEL_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)

run: release
	@$(BUILD)/release/zel

test: release asan
	@cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)
	@cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS)

# The evaluator's differential fuzzer over more seeds than `make test` runs,
# e.g. `make fuzz-eval SEEDS=1000-2999 STRESS_EVERY=4`.
SEEDS ?= 1-1000
STRESS_EVERY ?= 1
fuzz-eval: release
	@python3 tests/fuzz/eval_diff.py $(BUILD)/release/zel --seeds $(SEEDS) --stress-every $(STRESS_EVERY) --jobs $(JOBS)

bench: release
	@cmake --build $(BUILD)/release -j $(JOBS) --target zel-benchmarks
	@bash bench/run.sh

clean:
	rm -rf $(BUILD)
