# The two commands: `make run` opens the viewer on the bundled demo drive,
# `make test` builds everything with AddressSanitizer and UBSan and runs every test.
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: run test bench release asan install packages test-packages clean
PREFIX ?= /usr/local

run: packages release
	./build/release/src/app/tovrek $(ARGS)

test: packages test-packages asan
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

bench: packages release
	cmake --build build/release --target benchmarks -j $(JOBS)
	cmake --preset profile >/dev/null
	cmake --build --preset profile -j $(JOBS) --target tovrek
	./bench/run-all.sh build/release

# The viewer, the demo drive and the two tools; the tests build with `make test`.
release:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target tovrek demo_drive tovrek-seal tovrek-digest

# The programs, the demo drive and the manual page under PREFIX.
install: packages release
	cmake --install build/release --prefix $(PREFIX)

asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

packages:
	@scripts/ensure-packages.sh required
	@scripts/ensure-packages.sh optional || true

test-packages:
	@scripts/ensure-packages.sh test || true

clean:
	rm -rf build
