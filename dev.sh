#!/usr/bin/env bash
# Set-up and everyday commands. On a fresh Debian 12 machine each of them
# installs what is missing (apt-get), configures and builds by itself.
#
#   ./dev.sh run        build dvgen and dvtool, and start dvgen in this terminal
#   ./dev.sh test       build and run every test
#   ./dev.sh sanitize   the tests once more under AddressSanitizer and UBSan
#   ./dev.sh bench      build and run the benchmarks
#   ./dev.sh fuzz [s]   build the fuzzers with clang and run each for s seconds (60)
#   ./dev.sh package    build the Debian package into build/ (apt install ./build/dvgen_*.deb)
#   ./dev.sh windows    cross-build dvgen.exe and dvtool.exe into build-windows/ with
#                       their zip; their tests under Wine, dvgen.exe in tmux
#   ./dev.sh posix      build with the POSIX fallbacks only (as macOS and the BSDs
#                       would) into build-posix/, and run the tests of the POSIX layer
#   ./dev.sh cross ARCH cross-build for arm64 (tests under qemu, the package) or s390x
#                       (big-endian: the tests without a terminal, under qemu)
set -euo pipefail
here=$PWD
cd "$(dirname "$0")"

# What each command needs, beyond a bare Debian 12. Each command installs its
# own set and nothing more: `run` never pulls in what only the tests, the
# package or the fuzzers need.
build_packages=(cmake make g++ pkg-config libncurses-dev nlohmann-json3-dev dpkg-dev)
# The emulator tests: an X server, X key events, four emulators, a font for
# them, Mesa's software renderer for kitty's OpenGL, and GNU screen and tmux
# to run inside xterm.
emulator_packages=(xvfb xdotool xterm mlterm kitty rxvt-unicode fonts-dejavu-core libgl1-mesa-dri
                   screen tmux)
# The locale tests make their locales with localedef from the sources in
# `locales`.
test_packages=("${build_packages[@]}" libgtest-dev python3 tmux ncurses-term file jq git xxd
               util-linux e2fsprogs lintian mandoc "${emulator_packages[@]}" locales bash-completion
               shellcheck)
fuzz_packages=("${build_packages[@]}" clang libclang-rt-14-dev)
bench_packages=("${build_packages[@]}" python3 xxd tmux)
package_packages=("${build_packages[@]}" file)
# The cross builds for other Linux machines: the compiler comes with the
# architecture, GoogleTest is built from its sources, the tests run under
# qemu-user; CPack's dependency scan needs `file`.
cross_packages=(cmake make googletest nlohmann-json3-dev dpkg-dev file qemu-user python3 tmux)
# The Windows programs: MinGW-w64, GoogleTest's sources, Wine to run the
# tests; the Linux dvgen too, whose screens dvgen.exe must show in tmux.
windows_packages=("${build_packages[@]}" g++-mingw-w64-x86-64-posix googletest wine wine64 tmux
                  python3 zip groff-base)

# ensure_packages PACKAGE...: installs those that are missing.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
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

# configure_release [cmake options...]: build/, the optimised build that the
# package is made of, with Debian's hardening flags. CMake reads no CPPFLAGS,
# where _FORTIFY_SOURCE lives, so they are passed with the compile flags.
configure_release() {
  local cppflags cxxflags ldflags
  cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
  cxxflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
  ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@"
}

jobs=$(nproc 2>/dev/null || echo 2)

# windows_zip: build-windows/dvgen-VERSION-windows.zip, with both programs
# (stripped), their manual pages as text, the licence and the README for
# Windows users, each text with CRLF line ends.
windows_zip() {
  local version dist
  version=$(sed -n 's/^project(dvgen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  dist=build-windows/dvgen-$version-windows
  rm -rf "$dist" "$dist.zip"
  mkdir -p "$dist"
  for program in dvgen dvtool; do
    [ -f build-windows/$program.exe ] || continue
    x86_64-w64-mingw32-strip -o "$dist/$program.exe" build-windows/$program.exe
  done
  for page in dvgen dvtool; do
    man_text man/$page.1 >"$dist/$page.txt"
  done
  licence_text | sed 's/$/\r/' >"$dist/LICENSE.txt"
  sed 's/$/\r/' packaging/windows-readme.txt >"$dist/README.txt"
  (cd build-windows && zip -q -r "$(basename "$dist").zip" "$(basename "$dist")")
  windows_zip_file=$dist.zip
  echo "dev.sh: $dist.zip"
}

# man_text PAGE: the manual page as plain text for Windows, with CRLF line
# ends. The page is UTF-8 (-K), and not hyphenated (-rHY=0): a console's
# code page shows the hyphen groff puts at a broken line's end (U+2010) as
# three other glyphs. For the same reason groff's own typographic signs
# (bullets, curved quotes, dashes, the minus) become their ASCII forms; the
# letters that the page itself has beyond ASCII stay, in UTF-8.
man_text() {
  groff -K utf-8 -man -Tutf8 -rHY=0 -P-cbou "$1" |
    LC_ALL=C sed -e 's/\xe2\x80\xa2/*/g' -e 's/\xe2\x80\x9c/"/g' -e 's/\xe2\x80\x9d/"/g' \
      -e "s/\\xe2\\x80\\x98/'/g" -e "s/\\xe2\\x80\\x99/'/g" -e 's/\xe2\x80\x90/-/g' \
      -e 's/\xe2\x80\x91/-/g' -e 's/\xe2\x80\x93/-/g' -e 's/\xe2\x80\x94/--/g' \
      -e 's/\xe2\x88\x92/-/g' -e 's/$/\r/'
}

# licence_text: the licence that packaging/copyright names, as a plain
# text: its copyright line, then the licence's own words.
licence_text() {
  sed -n 's/^Copyright: /Copyright /p' packaging/copyright | head -n 1
  echo
  # The stanza's lines that follow "License: Expat", each indented by one
  # space, " ." for a blank line.
  awk '/^License: Expat$/ { text = 1; next } text && /^ / { print; next } { text = 0 }' \
    packaging/copyright | sed -e 's/^ \.$//' -e 's/^ //'
}

# install_foreign ARCH PACKAGE:ARCH...: packages of another architecture
# next to the host's (multiarch). Debian builds each architecture on its own,
# so for a while after an update the versions of a package that both need
# may differ, and then apt refuses: name those packages.
install_foreign() {
  local arch=$1 sudo=()
  shift
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  dpkg --print-foreign-architectures | grep -qx "$arch" || "${sudo[@]}" dpkg --add-architecture "$arch"
  ensure_packages "$@" && return 0
  local host needed p name versions ours theirs skew=()
  host=$(dpkg --print-architecture)
  needed=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "$@" 2>/dev/null | grep -x "[^ ]*:$arch" | sort -u)
  for p in $needed; do
    name=${p%:"$arch"}
    # Only a Multi-Arch: same package is installed for both at once.
    versions=$(dpkg-query -W -f='${Version} ${Multi-Arch}' "$name:$host" 2>/dev/null) || continue
    [ "${versions#* }" = same ] || continue
    ours=${versions% *}
    theirs=$(apt-cache policy "$p" | awk '/Candidate:/ { print $2 }')
    [ "$ours" = "$theirs" ] || skew+=("$name $ours ($host) and $theirs ($arch)")
  done
  if ((${#skew[@]})); then
    echo "dev.sh: the $arch packages cannot be installed beside the $host ones: Debian's" \
      "$arch and $host versions differ (until the archive catches up):" >&2
    printf '  %s\n' "${skew[@]}" >&2
  fi
  return 1
}

# cross ARCH: the cross build in build-ARCH, its tests run under qemu-user.
cross() {
  local arch=$1 triple
  case "$arch" in
    arm64) triple=aarch64-linux-gnu ;;
    s390x) triple=s390x-linux-gnu ;;
    *) echo "dev.sh cross: ARCH is arm64 or s390x" >&2; exit 2 ;;
  esac
  ensure_packages "${cross_packages[@]}" "g++-$triple"
  local dir=build-$arch
  local qemu=(qemu-"${triple%%-*}" -L /usr/"$triple")
  local emulator
  emulator=$(IFS=';'; echo "${qemu[*]}")
  local cross_options=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="${triple%%-*}"
                       -DCMAKE_C_COMPILER="$triple-gcc" -DCMAKE_CXX_COMPILER="$triple-g++"
                       -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator")
  local options=(-DDVGEN_BENCH=OFF -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE="$arch")
  if [ "$arch" = arm64 ]; then
    # The terminal backend links arm64's terminfo library (no cross package
    # carries it); the package's dependency scan reads arm64's C and C++
    # libraries.
    install_foreign arm64 libncurses-dev:arm64 libstdc++6:arm64
  else
    # Big-endian: the record, the codec, the sessions and dvtool, no terminal.
    options+=(-DDVGEN_TERMINAL=OFF)
  fi
  # GoogleTest comes from Debian's sources, built with the rest.
  mkdir -p "$dir"
  configure "$dir" "${cross_options[@]}" "${options[@]}"
  cmake --build "$dir" -j"$jobs" >"$dir.log" 2>&1 || { tail -n 60 "$dir.log" >&2; return 1; }
  # Left out (besides dvtool_scripts_test, see tests/): the tests that start
  # a program from a shell (dvtool, iconv), which cannot start a foreign binary without
  # binfmt_misc, and three that fork inside the test, which Debian 12's
  # qemu-aarch64 never returns from (a pseudo-terminal for dvgen, another
  # process holding a lock). Every other test runs, the programs they start
  # under qemu too, and dvgen's whole session in tmux.
  local left_out=(DvtoolCompletion. DvtoolApply.TheReadmeCopyOfADefinition
                  DvtoolLock.ADvgenOnTheFile PosixLock. OtherProgram.ItsLockKeepsTheFileClosed
                  CodePageCompletion. CodePageTables.AgreeWithIconv
                  DvtoolMany.FilesThatBeginWithADash)
  local pattern
  pattern=$(IFS='|'; echo "${left_out[*]}")
  run_ctest "$dir" 300 -E "^(${pattern//./\\.})"
  if [ "$arch" = arm64 ]; then
    # The package: CPack strips with the cross strip, and dpkg-shlibdeps
    # reads the arm64 libraries.
    (cd "$dir" && DEB_HOST_ARCH=$arch cpack -G DEB >cpack.log 2>&1) ||
      { cat "$dir/cpack.log" >&2; return 1; }
    local deb program
    deb=$(ls "$dir"/dvgen_*_"$arch".deb)
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] ||
      { echo "dev.sh: $deb: not an $arch package" >&2; return 1; }
    dpkg-deb -f "$deb" Depends | grep -q "libc6" ||
      { echo "dev.sh: $deb: no dependencies found" >&2; return 1; }
    rm -rf "$dir/unpacked"
    dpkg-deb -x "$deb" "$dir/unpacked"
    for program in "$dir"/unpacked/usr/bin/*; do
      "$triple-readelf" -h "$program" | grep -q 'Machine: *AArch64' &&
        ! "$triple-readelf" -S "$program" | grep -q '\.symtab' ||
        { echo "dev.sh: $program: not a stripped $arch program" >&2; return 1; }
    done
    echo "$deb: $(dpkg-deb -f "$deb" Depends)"
  fi
}

# run_ctest DIR TIMEOUT [CTEST OPTIONS...]: every test of a build folder. On CI no test may
# skip: each need of a test belongs to the set-up there.
run_ctest() {
  local status=0 dir=$1 timeout=$2
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout "$timeout" "$@" |
    tee "$dir/ctest.log" || status=$?
  if [ -n "${CI:-}" ] && grep -q 'The following tests did not run' "$dir/ctest.log"; then
    echo "dev.sh: tests were skipped in $dir, and CI is set" >&2
    status=1
  fi
  return "$status"
}

case "${1:-}" in
  run)
    ensure_packages "${build_packages[@]}"
    configure_release -DBUILD_TESTING=OFF
    cmake --build build -j"$jobs" --target dvgen dvtool >build.log 2>&1 || { cat build.log >&2; exit 1; }
    # dvgen opens its file in the folder it was started from.
    program=$PWD/build/dvgen
    cd "$here"
    exec "$program"
    ;;
  test)
    ensure_packages "${test_packages[@]}"
    configure_release -DBUILD_TESTING=ON
    cmake --build build -j"$jobs"
    run_ctest build 300
    ;;
  sanitize)
    ensure_packages "${test_packages[@]}"
    configure build-asan -DDVGEN_SANITIZE=ON -DDVGEN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    cmake --build build-asan -j"$jobs"
    ASAN_OPTIONS=detect_leaks=1 run_ctest build-asan 600
    ;;
  bench)
    ensure_packages "${bench_packages[@]}"
    configure_release -DBUILD_TESTING=OFF
    cmake --build build -j"$jobs"
    bench/run.sh build
    ;;
  fuzz)
    ensure_packages "${fuzz_packages[@]}"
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
    ensure_packages "${package_packages[@]}"
    configure_release -DBUILD_TESTING=OFF
    cmake --build build -j"$jobs"
    (cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log >&2; exit 1; }
    ls build/dvgen_*.deb
    ;;
  windows)
    ensure_packages "${windows_packages[@]}"
    configure build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVGEN_BENCH=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=wine
    cmake --build build-windows -j"$jobs" >build-windows.log 2>&1 ||
      { tail -n 60 build-windows.log >&2; exit 1; }
    windows_zip
    # Wine: a prefix of its own for each run, and no Mono or Gecko to install.
    # A root without a home (a bare build root) gets one in the build folder.
    export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -n "${HOME:-}" ] && [ -w "${HOME:-}" ] || export HOME=$PWD/build-windows/home
    mkdir -p "$HOME" /tmp
    wineserver -k 2>/dev/null || true  # a server left on the old prefix
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # One Wine server for the whole run, up before the first program (a
    # server that ends between two tests, while the next one connects, fails
    # that test: "recvmsg: Connection reset by peer"), and the
    # prefix's services started by wineboot, whose output is a file: a
    # service started by a test would hold that test's output open.
    wineserver -p >/dev/null 2>&1 </dev/null
    wineboot -i >build-windows/wineboot.log 2>&1 </dev/null ||
      { cat build-windows/wineboot.log >&2; exit 1; }
    status=0
    run_ctest build-windows 300 </dev/null || status=$?
    # The zip's contents, as a user unpacks them.
    python3 tests/windows/zip_test.py "$windows_zip_file" </dev/null || status=$?
    # dvgen.exe in tmux, key for key against the Linux build; dvtool.exe too.
    if [ "$status" -eq 0 ]; then
      configure_release -DBUILD_TESTING=OFF
      cmake --build build -j"$jobs" --target dvgen dvtool >build.log 2>&1 ||
        { cat build.log >&2; exit 1; }
      python3 tests/windows/session_test.py build/dvgen build-windows/dvgen.exe </dev/null ||
        status=$?
    fi
    wineserver -k || true
    exit "$status"
    ;;
  posix)
    # The POSIX layer with its fallbacks only, as on a system without
    # Linux's calls: every test that goes through it, the real-terminal
    # ones among them; the pure core's (label core) are the same as in
    # ./dev.sh test, and the package is the normal build's. It is the
    # Release build (-O3), whose warnings differ from -O2's: -Werror holds
    # for both.
    ensure_packages "${test_packages[@]}"
    configure build-posix -DCMAKE_BUILD_TYPE=Release -DDVGEN_POSIX_FALLBACKS=ON -DDVGEN_BENCH=OFF
    cmake --build build-posix -j"$jobs" >build-posix.log 2>&1 ||
      { tail -n 60 build-posix.log >&2; exit 1; }
    run_ctest build-posix 300 -LE '^core$' -E '^package$'
    ;;
  cross)
    cross "${2:-}"
    ;;
  *)
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
