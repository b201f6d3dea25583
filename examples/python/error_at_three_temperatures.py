"""A phone's day replayed for two weeks at three temperatures: the gauge's error against time.

Run from a checkout after building:
    PYTHONPATH=build/python python3 examples/python/error_at_three_temperatures.py
"""
import pathlib
import tempfile

import gaugelab

# A day of use logged at each change (mCA: thousandths of the capacity per
# hour), charged at night; no temperature column, so the temperature is the
# built-in generator's, held still at each run's mean temperature.
DAY = """time_s,current_mCA
0,5
25200,60
32400,20
43200,100
46800,15
64800,120
72000,20
79200,-500
86400,5
"""

with tempfile.TemporaryDirectory() as folder:
    profile = pathlib.Path(folder) / "day.csv"
    profile.write_text(DAY)
    runs = {}
    for temperature in (-10, 10, 35):
        sim = gaugelab.Simulation(settings={"inpsTempDC": temperature, "inpsTempMag": 0},
                                  profile=str(profile), repeat=True)
        runs[temperature] = result = sim.solve(trace_every=600, max_days=14)
        print(f"{temperature:4d} °C: {result.end}, largest error "
              f"{result.metrics['max_abs_error_pct']:.3f} %")

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    print("matplotlib is not installed (Debian: python3-matplotlib): no picture")
else:
    fig, ax = plt.subplots(figsize=(7, 3.5), dpi=100)
    for temperature, result in runs.items():
        ax.plot(result.trace["time_s"] / 86400, result.trace["error_pct"], label=f"{temperature} °C")
    ax.set_xlabel("time [days]")
    ax.set_ylabel("gauge error [% of full charge]")
    ax.grid(alpha=0.3)
    ax.set_ylim(bottom=0, top=ax.get_ylim()[1] * 1.25)
    ax.legend(ncol=3, loc="upper left")
    fig.tight_layout()
    fig.savefig("error.png")
    print("drew error.png")
