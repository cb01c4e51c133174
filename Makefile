# The two commands: `make run` opens the viewer on the bundled demo drive,
# `make test` builds everything with AddressSanitizer and UBSan, runs every
# test and then each fuzzing harness for 30 seconds on its seeds.
# `make fuzz` runs the fuzzing campaign: FUZZ_SECONDS per harness, all at once.
# `make web` builds the page into build/web (emscripten), `make serve-web`
# serves it on http://127.0.0.1:$(WEB_PORT)/.
JOBS ?= $(shell nproc)
ARGS ?=
FUZZ_SECONDS ?= 300
WEB_PORT ?= 8000
NATIVE ?= build/release
# Debian's emscripten finds its node modules here also under another vendor's node.
export NODE_PATH ?= /usr/share/nodejs
SMOKE_SECONDS ?= 30

.PHONY: run test bench release asan install deb fuzz fuzz-smoke fuzzers packages test-packages \
        bench-packages clean web serve-web web-for-test
PREFIX ?= /usr/local

run: packages release
	./build/release/src/app/tovrek $(ARGS)

# Skipped tests are listed with their reasons at the end, also when others failed.
test: packages test-packages asan release web-for-test
	@status=0; ctest --test-dir build/asan --output-on-failure -j $(JOBS) \
	  --output-junit Testing/junit.xml || status=$$?; \
	scripts/skipped-tests.sh build/asan/Testing/junit.xml; exit $$status
	$(MAKE) fuzz-smoke

fuzz: packages fuzzers
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS) campaign

fuzz-smoke: packages fuzzers
	fuzz/run.sh build/fuzz $(SMOKE_SECONDS) smoke

# Only the harnesses (and what they link) in the clang tree.
fuzzers:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

bench: packages bench-packages release
	cmake --build build/release --target benchmarks -j $(JOBS)
	cmake --preset profile >/dev/null
	cmake --build --preset profile -j $(JOBS) --target tovrek
	./bench/run-all.sh build/release

# The viewer, the demo drive and the two tools; the tests build with `make test`.
release:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target tovrek demo_drive tovrek-seal tovrek-digest desktop_files

# The programs, the demo drive, the manual pages and the desktop entry under PREFIX.
install: packages release
	cmake --install build/release --prefix $(PREFIX)

# build/tovrek_VERSION_amd64.deb from the release build.
deb: packages release
	cd build/release && cpack -G DEB >/dev/null
	@ls build/tovrek_*.deb

asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

# The page: the module and its files in build/web, with the font and the
# demo drive of the native build NATIVE (default: the release build).
web: packages $(if $(filter build/release,$(NATIVE)),release)
	@scripts/ensure-packages.sh web || true
	@command -v emcmake >/dev/null || { echo "make web needs emscripten (apt-get install emscripten)" >&2; exit 2; }
	emcmake cmake --preset web -DTOVREK_NATIVE_BUILD=$(abspath $(NATIVE)) >/dev/null
	cmake --build --preset web -j $(JOBS)

serve-web: web
	@echo "Serving the page on http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends)"
	cd build/web && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

# The test run's page where emscripten is there; without it the browser
# test skips.
web-for-test: release
	@if command -v emcmake >/dev/null; then $(MAKE) --no-print-directory web; \
	else echo "emscripten is missing: the web page is not built and its test skips" >&2; fi

packages:
	@scripts/ensure-packages.sh required
	@scripts/ensure-packages.sh optional || true

test-packages:
	@scripts/ensure-packages.sh test web || true

bench-packages:
	@scripts/ensure-packages.sh test bench || true

clean:
	rm -rf build
