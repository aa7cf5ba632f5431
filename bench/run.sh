#!/usr/bin/env bash
# Runs every benchmark on the programs of a build folder and prints the figures.
#
#   bench/run.sh BUILD-FOLDER     (./dev.sh bench runs it on build)
#
# The figures are for reading, not pass or fail: each line names its target.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)

echo "== dvgen on a pty, TERM=xterm-256color, 80 x 25 (bench/terminal_bench.py)"
echo
python3 "$here/terminal_bench.py" "$build"
echo
echo "== One million key words through the pages, no terminal (bench/load.cpp)"
echo
"$build/bench/dvgen_load"
echo
echo "== The frame writer's own time, no terminal (bench/frame_time.cpp)"
echo
"$build/bench/dvgen_frame_time"
echo
echo "== dvtool show --json and check: once a file over 1,000 files, beside xxd -l 2142; and over"
echo "   10,000 files in one run, beside cat (bench/dvtool_files.cpp)"
echo
"$build/bench/dvgen_dvtool_files" "$build/dvtool" 10000 1000
echo
echo "== What the journal costs a save, on the build folder's file system (bench/save_cost.cpp)"
echo
"$build/bench/dvgen_save_cost" "$build"
