#!/usr/bin/env bash
# Set-up and everyday commands. On a fresh Debian 12 machine each of them
# installs what is missing (apt-get), configures and builds by itself.
#
#   ./dev.sh run        build and start dvgen in this terminal
#   ./dev.sh test       build and run every test
#   ./dev.sh sanitize   the tests once more under AddressSanitizer and UBSan
#   ./dev.sh bench      build and run the benchmarks
#   ./dev.sh fuzz [s]   build the fuzzers with clang and run each for s seconds (60)
#   ./dev.sh package    build the Debian package into build/ (apt install ./build/dvgen_*.deb)
set -euo pipefail
here=$PWD
cd "$(dirname "$0")"

packages=(cmake make g++ pkg-config libncurses-dev ncurses-term libgtest-dev libbenchmark-dev
          nlohmann-json3-dev tmux clang libclang-rt-14-dev python3 dpkg-dev)

ensure_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "dev.sh: installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

# configure DIR [cmake options...]
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DDVGEN_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; return 1; }
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
  run)
    ensure_packages
    configure build
    cmake --build build -j"$jobs" --target dvgen >build.log 2>&1 || { cat build.log >&2; exit 1; }
    # dvgen opens its file in the folder it was started from.
    program=$PWD/build/dvgen
    cd "$here"
    exec "$program"
    ;;
  test)
    ensure_packages
    configure build
    cmake --build build -j"$jobs"
    ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300
    ;;
  sanitize)
    ensure_packages
    configure build-asan -DDVGEN_SANITIZE=ON -DDVGEN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    cmake --build build-asan -j"$jobs"
    ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600
    ;;
  bench)
    ensure_packages
    configure build
    cmake --build build -j"$jobs"
    bench/run.sh build
    ;;
  fuzz)
    ensure_packages
    seconds=${2:-60}
    CC=clang CXX=clang++ configure build-fuzz -DDVGEN_FUZZ=ON -DBUILD_TESTING=OFF \
      -DDVGEN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build-fuzz -j"$jobs" --target fuzzers
    mkdir -p build-fuzz/findings
    # Each fuzzer runs on a copy of its seeds, so the committed corpus stays small;
    # a finding lands in build-fuzz/findings/ and fails the command.
    for target in session:8192 codec:512 keys:1024; do
      name=${target%%:*}
      work=$(mktemp -d)
      cp fuzz/corpus/"$name"/* "$work"/
      log=build-fuzz/fuzz-$name.log
      echo "fuzz: $name for ${seconds}s"
      status=0
      build-fuzz/"$name"_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="${target#*:}" -print_final_stats=1 -artifact_prefix=build-fuzz/findings/"$name"- \
        "$work" >"$log" 2>&1 || status=$?
      rm -rf "$work"
      grep -E '^(#[0-9]+[[:space:]]+INITED|Done |stat::(number_of_executed_units|new_units))' "$log" || true
      if [ "$status" -ne 0 ]; then
        tail -n 40 "$log" >&2
        echo "fuzz: $name found a fault; the input is in build-fuzz/findings/" >&2
        exit 1
      fi
    done
    ;;
  package)
    ensure_packages
    configure build
    cmake --build build -j"$jobs"
    (cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log >&2; exit 1; }
    ls build/dvgen_*.deb
    ;;
  *)
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
