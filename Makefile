# Korvix: the three commands other tools rely on. Each installs what is missing, configures and
# builds by itself.
#   make run    build everything and start korvix (under Wine)
#   make test   build everything and run every test
#   make dist   build the Windows package into dist/ without running anything
JOBS ?= $(shell nproc)

.PHONY: run test dist bench deps windows native clean

deps:
	@scripts/setup-deps

windows: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j$(JOBS)

native: deps
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j$(JOBS)

dist: windows
	@scripts/make-dist build/windows dist

run: dist
	@scripts/run-korvix dist

test: deps
	@scripts/test-all

bench: deps
	@scripts/setup-deps --bench
	@scripts/bench-all

clean:
	rm -rf build dist
