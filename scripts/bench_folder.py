#!/usr/bin/env python3
"""Whether `scripts/bench` runs a benchmark folder as it should.

    bench_folder.py <scripts/bench>

On folders of stand-ins made here: it must run, and list with --list, a folder whose every
executable starts and lists its benchmarks, and fail on one that holds an executable which needs an
argument (as a tool does: it prints its usage and exits 2), naming it, after running the others
too, and likewise on one killed while a child of its own still writes into its temporary folder; each executable's temporary folder is gone after the run. A benchmark that ran at the AVX-512 level
runs again at AVX2, one that ran at AVX2 does not, and BENCH_SIMD=best runs each once. The build's own folder is checked
by `scripts/bench --list build/bench` once the benchmarks are built (about two minutes: several
make their inputs before they list).
"""

import os
import stat
import subprocess
import sys
import tempfile

# A benchmark: lists its cases when asked, as Google Benchmark's flags do.
BENCHMARK = """#!/bin/sh
for a in "$@"; do [ "$a" = --benchmark_list_tests=true ] && echo BM_{name} && exit 0; done
echo "BM_{name} 1 ns"
"""
# A benchmark killed while a child of its own still writes into its temporary folder, as the
# kernel's out-of-memory killer ends a benchmark and leaves what it started.
KILLED = """#!/bin/sh
for a in "$@"; do [ "$a" = --benchmark_list_tests=true ] && echo BM_{name} && exit 0; done
( while :; do mkdir -p "$TMPDIR/d$$"; : > "$TMPDIR/d$$/f"; done ) &
sleep 0.3
kill -KILL $$
"""
# A benchmark that names the level it ran at in its context, as every benchmark does on standard
# error: the machine's best ({level}) unless CORVANTHEL_SIMD lowers it, and records each run.
LEVELLED = """#!/bin/sh
for a in "$@"; do [ "$a" = --benchmark_list_tests=true ] && echo BM_{name} && exit 0; done
echo "simd: ${{CORVANTHEL_SIMD:-{level}}}" >&2
echo "BM_{name} 1 ns"
echo "${{CORVANTHEL_SIMD:-{level}}}" >> "$(dirname "$0")/{name}.runs"
"""
# A tool: needs an argument.
TOOL = """#!/bin/sh
[ $# -ge 1 ] && [ "$1" != --benchmark_list_tests=true ] && exit 0
echo "usage: {name} <output.png>" >&2
exit 2
"""


def stand_ins(root, kinds, **fields):
    folder = tempfile.mkdtemp(dir=root)
    for name, text in kinds.items():
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text.format(name=name, **fields))
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return folder


def run(bench, args, tmp, **extra):
    env = dict(os.environ, TMPDIR=tmp, **extra)
    env.pop("CORVANTHEL_SIMD", None)
    env.pop("BENCH_SIMD", None)
    env.update(extra)
    return subprocess.run([bench, *args], capture_output=True, text=True, env=env)


def main():
    bench = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        good = stand_ins(root, {"a_bench": BENCHMARK, "b_bench": BENCHMARK})
        for mode in ([], ["--list"]):
            done = run(bench, mode + [good], root)
            if done.returncode != 0:
                failures.append(f"bench {' '.join(mode)} failed on runnable benchmarks: "
                                f"{done.stderr.strip()}")
        # A tool among benchmarks, listed first: the run goes on to the benchmark after it, and
        # fails naming the tool.
        mixed = stand_ins(root, {"a_preset_sheet": TOOL, "b_bench": BENCHMARK})
        for mode in ([], ["--list"]):
            done = run(bench, mode + [mixed], root)
            if done.returncode == 0:
                failures.append(f"bench {' '.join(mode)} passed a folder holding a tool")
            if "a_preset_sheet" not in done.stderr:
                failures.append(f"bench {' '.join(mode)} did not name the tool: {done.stderr!r}")
            if "== b_bench" not in done.stdout:
                failures.append(f"bench {' '.join(mode)} stopped at the tool")
        # A benchmark killed, its child still writing: the run names it and why, and goes on.
        killed = stand_ins(root, {"a_format_bench": KILLED, "b_bench": BENCHMARK})
        done = run(bench, [killed], root)
        if done.returncode == 0:
            failures.append("bench passed a folder holding a killed benchmark")
        if "a_format_bench failed (killed by signal 9" not in done.stderr:
            failures.append(f"bench did not name the killed benchmark: {done.stderr!r}")
        if "== b_bench" not in done.stdout:
            failures.append(f"bench stopped at the killed benchmark: {done.stdout!r}")
        if "peak resident memory" not in done.stderr:
            failures.append(f"bench did not report the benchmarks' memory: {done.stderr!r}")
        # The levels each benchmark ran at, by the level its processor has and BENCH_SIMD.
        for level, extra, expected in (("avx512", {}, ["avx512", "avx2"]),
                                       ("avx2", {}, ["avx2"]),
                                       ("avx512", {"BENCH_SIMD": "best"}, ["avx512"])):
            folder = stand_ins(root, {"a_bench": LEVELLED}, level=level)
            done = run(bench, [folder], root, **extra)
            runs_file = os.path.join(folder, "a_bench.runs")
            runs = open(runs_file).read().split() if os.path.exists(runs_file) else []
            if done.returncode != 0 or runs != expected:
                failures.append(f"bench on a {level} machine with {extra} ran at {runs}, not "
                                f"{expected}: {done.stderr.strip()!r}")
            if "avx2" in expected[1:] and "== a_bench (simd avx2)" not in done.stdout:
                failures.append(f"bench did not name the second run's level: {done.stdout!r}")
        # Each executable's temporary folder is its own and is gone after it.
        leftover = [n for n in os.listdir(root) if n.startswith("corvanthel-bench")]
        if leftover:
            failures.append(f"bench left its temporary folders: {leftover}")
    for f in failures:
        print(f"bench_folder: {f}", file=sys.stderr)
    if failures:
        return 1
    print("bench_folder: scripts/bench runs and lists its folders as it should")
    return 0


if __name__ == "__main__":
    sys.exit(main())
