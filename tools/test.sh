#!/usr/bin/env bash
# Builds the door and runs every test: once as it ships, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a
# short while; then builds the programs as a packager does (Release, GCC and
# clang).  Warnings are errors here.  Installs what a fresh machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every Debian package that the builds, tests, benchmarks and tools call; the
# test every_called_program_is_installed_by_the_test_command holds the
# sources to this list.
test_packages=(
  cmake ninja-build g++ clang libclang-rt-dev  # the builds, and clang's sanitizers and libFuzzer
  clang-format                                 # the house style's check
  libssl-dev                                   # OpenSSL's libcrypto: the WebSocket hand-shake's digest
  libseccomp-dev                               # libseccomp: the server's nodes' system call filter
  libsystemd-dev                               # libsystemd: the server's listeners from socket activation
  libssh-dev                                   # libssh: the server's SSH callers (protocol, keys, crypto)
  libgtest-dev libgmock-dev libbenchmark-dev   # GoogleTest and Google Benchmark
  python3                                      # this list's check, the sysop's guide's lock
  tmux                                         # real terminals for the door and its clients
  telnet                                       # the Debian telnet client
  rsh-redone-client                            # the rlogin client
  openssh-client                               # the ssh client, and ssh-keygen for the host key's fingerprint
  socat                                        # the guide's socat door entries
  groff-base                                   # the man pages, rendered and checked
  systemd                                      # systemd-analyze: the server's sample units, verified and rated
  dosbox                                       # the server benchmark's anchor: an emulated PC per caller
  nodejs fonts-dejavu-core fonttools           # the web page: npm, its font and the font's cutting down
  chromium                                     # the web page's test in a real browser
  nginx caddy openssl                          # the web page behind TLS proxies, with a certificate of the test's own
)
source tools/require-packages.sh
require_packages "${test_packages[@]}"
# npm comes with some builds of nodejs and is a package of its own in Debian
command -v npm >/dev/null || require_packages npm

jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DORVANDIQ_WERROR=ON "$@" >/dev/null
  ninja -C "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

echo "== tests =="
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDIQ_TESTS=ON

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DORVANDIQ_SANITIZE=ON -DORVANDIQ_TESTS=ON

if [ -x tools/fuzz.sh ]; then
  echo "== fuzz targets =="
  ORVANDIQ_WERROR=ON tools/fuzz.sh
fi

# A packager builds with its own build type and compiler: the programs must
# build there without a warning.  GCC's -O3 sees furthest into the code, so
# its build takes the tests and benchmarks too (built, not run again).
echo "== packagers' builds: Release with GCC and with clang =="
cmake -S . -B build/package-gcc -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANDIQ_WERROR=ON \
  -DCMAKE_CXX_COMPILER=g++ -DORVANDIQ_TESTS=ON >/dev/null
ninja -C build/package-gcc
cmake -S . -B build/package-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANDIQ_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C build/package-clang
echo "All tests passed."
