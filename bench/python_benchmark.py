#!/usr/bin/env python3
"""How fast the Python module runs the default run beside gaugelab-cli, and
two simulations on two threads beside the same two in turn.

    PYTHONPATH=build/python python3 bench/python_benchmark.py build/bin/gaugelab-cli

Each figure is the median of --repeat timings (default 5), the sides
interleaved so that a busy machine slows both alike.

- The module's overhead: solve() against the tool's whole process (start,
  run, listing), both on the same core.
- Two threads against one: two runs in turn against the same two on two
  threads, which needs two free cores to approach 2. Where the two cores are
  not equally fast (a virtual machine's may differ by half), the threads
  cannot finish sooner than the slower core runs one alone; so each run is
  also timed alone on each core, and the threads' time is set against the
  slower of the two: 100 % means the two threads hinder each other not at
  all, and on two equal cores the speed-up is twice that share.
"""

import argparse
import os
import statistics
import subprocess
import threading
import time

import gaugelab


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def on_threads(actions):
    threads = [threading.Thread(target=action) for action in actions]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", help="the gaugelab-cli to compare with")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    sim = gaugelab.Simulation()
    cpus = sorted(os.sched_getaffinity(0))

    def pinned(cpu):
        def solve():
            os.sched_setaffinity(0, {cpu})  # this thread only
            sim.solve()
        return solve

    def tool_run():
        subprocess.run([args.cli, "run"], check=True, stdout=subprocess.DEVNULL)

    times = {"tool": [], "solve": [], "one thread": [], "two threads": []}
    if len(cpus) >= 2:
        times.update({f"alone on CPU {cpu}": [] for cpu in cpus[:2]})
        times["pinned apart"] = []
    for _ in range(args.repeat):
        # The tool (a child process inherits the affinity) and solve() on one core.
        os.sched_setaffinity(0, {cpus[-1]})
        times["tool"].append(timed(tool_run))
        times["solve"].append(timed(sim.solve))
        os.sched_setaffinity(0, set(cpus))
        times["one thread"].append(timed(lambda: (sim.solve(), sim.solve())))
        times["two threads"].append(timed(lambda: on_threads([sim.solve, sim.solve])))
        if len(cpus) >= 2:
            for cpu in cpus[:2]:
                times[f"alone on CPU {cpu}"].append(timed(lambda: on_threads([pinned(cpu)])))
            times["pinned apart"].append(timed(lambda: on_threads([pinned(c) for c in cpus[:2]])))
    median = {name: statistics.median(values) for name, values in times.items()}
    for name, value in median.items():
        print(f"{name:16s} {value:8.3f} s (median of {args.repeat})")
    print(f"solve() against gaugelab-cli run: {100 * (median['solve'] / median['tool'] - 1):+.1f} %")
    print(f"two threads against one: {median['one thread'] / median['two threads']:.2f} times faster")
    if len(cpus) >= 2:
        slower = max(median[f"alone on CPU {cpu}"] for cpu in cpus[:2])
        share = slower / median["pinned apart"]
        print(f"two threads, one per core, against the slower core alone: {100 * share:.0f} % "
              f"(on two equal cores: {2 * share:.2f} times faster than one)")


if __name__ == "__main__":
    main()
