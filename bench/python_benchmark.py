#!/usr/bin/env python3
"""How fast the Python module runs the default run beside gaugelab-cli, and
two simulations on two threads beside the same two in turn.

    PYTHONPATH=build/python python3 bench/python_benchmark.py build/bin/gaugelab-cli

Each figure is the median of --repeat timings (default 5), the two sides
interleaved so that a busy machine slows both alike. The module's overhead
is solve() against the tool's whole process (start, run, listing); the
threads' speed-up is two runs in turn over the same two on two threads,
which needs two free cores to approach 2.
"""

import argparse
import statistics
import subprocess
import threading
import time

import gaugelab


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", help="the gaugelab-cli to compare with")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    sim = gaugelab.Simulation()

    def tool_run():
        subprocess.run([args.cli, "run"], check=True, stdout=subprocess.DEVNULL)

    def two_in_turn():
        sim.solve()
        sim.solve()

    def two_on_threads():
        threads = [threading.Thread(target=sim.solve) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    times = {"tool": [], "solve": [], "one thread": [], "two threads": []}
    for _ in range(args.repeat):
        times["tool"].append(timed(tool_run))
        times["solve"].append(timed(sim.solve))
        times["one thread"].append(timed(two_in_turn))
        times["two threads"].append(timed(two_on_threads))
    median = {name: statistics.median(values) for name, values in times.items()}
    for name, value in median.items():
        print(f"{name:12s} {value:8.3f} s (median of {args.repeat})")
    print(f"solve() against gaugelab-cli run: {100 * (median['solve'] / median['tool'] - 1):+.1f} %")
    print(f"two threads against one: {median['one thread'] / median['two threads']:.2f} times faster")


if __name__ == "__main__":
    main()
