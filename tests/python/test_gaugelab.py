"""The Python module against gaugelab-cli: the same runs, fits and studies
give the same figures, compared for equality, never within a tolerance."""

import csv
import json
import os
import subprocess
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import gaugelab

CLI = os.environ["GAUGELAB_CLI"]
EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

CYCLE_PROTOCOL = """\
# two short cycles at 30 degrees C
repeat 2 {
  discharge at 2 C until empty
  rest for 10 min
  charge at 1 C until full
}
"""

POINTS = [[45, 25, 80], [45, 50, 60], [45, 100, 30], [0, 0, 100],
          [25, 150, 70], [25, 100, 78], [25, 50, 90]]


def tool(*args, cwd=None):
    return subprocess.run([CLI, *args], capture_output=True, text=True, cwd=cwd)


def tool_report(tmp_path, *args):
    report = tmp_path / "report.json"
    out = tool("run", f"--report={report}", *args)
    assert out.returncode in (0, 1), out.stderr
    return json.loads(report.read_text())


def assert_equals_report(result, report):
    assert result.listing == report["listing"]
    expected_offset = report["learned_offset"]
    assert result.learned_offset == (None if expected_offset is None else float(expected_offset))
    assert result.metrics == report["accuracy"]
    assert list(result.metrics) == list(report["accuracy"])
    assert result.warnings == report["warnings"]
    assert result.end == report["end"]
    assert result.message == report.get("error_message", "")


def test_default_run_equals_the_tool(tmp_path):
    result = gaugelab.Simulation().solve()
    report = tool_report(tmp_path)
    assert result.end == "empty"
    assert result.learned_offset is not None
    assert_equals_report(result, report)
    assert result.trace == {}


# Each case: the module's arguments, and the tool's command line for the same run.
def scenarios(tmp_path):
    protocol = tmp_path / "cycle.txt"
    protocol.write_text(CYCLE_PROTOCOL)
    return [
        ("numbers through their shortest text",
         dict(settings={"inpsTempDC": 0.1, "inpsLoadDCbias": 30, "M_ADC": False}),
         ["inpsTempDC=0.1", "inpsLoadDCbias=30", "M_ADC=0"], {}),
        ("texts as typed", dict(settings={"inpsTempDC": "25", "inpsLoadMag": "5"}),
         ["inpsTempDC=25", "inpsLoadMag=5"], dict(max_days=20)),
        ("a load profile", dict(profile=str(EXAMPLES / "phone-day.csv"), repeat=True),
         [f"--profile={EXAMPLES / 'phone-day.csv'}", "--repeat"], dict(max_days=5)),
        ("a profile as a path object",
         dict(profile=EXAMPLES / "cold-drive.csv", charge_efficiency_pct=95),
         [f"--profile={EXAMPLES / 'cold-drive.csv'}", "chargeEfficiencyPct=95"], {}),
        ("a protocol's text", dict(protocol=CYCLE_PROTOCOL), [f"--protocol={protocol}"], {}),
        ("a protocol's file", dict(protocol=str(protocol), capacity_Ah=2.5),
         [f"--protocol={protocol}", "capacity_Ah=2.5"], {}),
        ("stopped after blocks", dict(), ["--stop-after-blocks=30"], dict(stop_after_blocks=30)),
        ("a run that ends in an error", dict(settings={"inpsLoadPeriod": 0}),
         ["inpsLoadPeriod=0"], {}),
    ]


def tool_args_for(solve_args):
    args = []
    if "max_days" in solve_args:
        args.append(f"--max-days={solve_args['max_days']}")
    return args


def test_scenarios_equal_the_tool(tmp_path):
    for name, sim_args, tool_args, solve_args in scenarios(tmp_path):
        result = gaugelab.Simulation(**sim_args).solve(**solve_args)
        extra = [] if "stop_after_blocks" in solve_args else tool_args_for(solve_args)
        report = tool_report(tmp_path, *tool_args, *extra)
        try:
            assert_equals_report(result, report)
        except AssertionError as e:
            raise AssertionError(f"{name}: {e}") from e


def test_trace_equals_the_tools_trace_and_views_its_buffer(tmp_path):
    trace = tmp_path / "trace.csv"
    out = tool("run", "--max-days=10", f"--trace={trace}", "--trace-every=3600")
    assert out.returncode == 0, out.stderr
    with open(trace) as f:
        rows = list(csv.DictReader(f))
    result = gaugelab.Simulation().solve(trace_every=3600, max_days=10)
    assert sorted(result.trace) == sorted(rows[0])
    for name, column in result.trace.items():
        assert column.dtype == np.float64
        # A view of the module's buffer: NumPy neither owns nor copied it.
        assert not column.flags.owndata and column.base is not None
        assert column.tolist() == [float(r[name]) for r in rows], name
    times = result.trace["time_s"]
    assert times.base is result.trace["error_pct"].base


@pytest.mark.parametrize("settings,extra", [
    ({"inpsTempDC": "abc"}, {}),
    ({"inpsLoadPeriod": "1,5"}, {}),
    ({"M_ADC": "2"}, {}),
    ({"noSuchSetting": "1"}, {}),
    ({"adcBits": 0}, {}),
    ({}, {"capacity_Ah": -1, "protocol": CYCLE_PROTOCOL}),
])
def test_bad_settings_raise_the_tools_message(tmp_path, settings, extra):
    with pytest.raises(ValueError) as raised:
        gaugelab.Simulation(settings=settings, **extra)
    args = [f"{k}={v}" for k, v in settings.items()]
    if extra:
        protocol = tmp_path / "p.txt"
        protocol.write_text(extra["protocol"])
        args += [f"--protocol={protocol}", f"capacity_Ah={extra['capacity_Ah']}"]
    out = tool("run", *args)
    assert out.returncode == 2
    assert out.stderr == f"gaugelab-cli: {raised.value}\n"


def test_gauges_other_than_none_are_refused():
    with pytest.raises(ValueError, match="gauges"):
        gaugelab.Simulation(gauges=["plugin.so"])


def test_settings_table():
    table = gaugelab.settings()
    names = [row["name"] for row in table]
    assert "inpsTempDC" in names and len(names) == len(set(names))
    row = table[names.index("inpsTempDC")]
    assert set(row) == {"name", "default", "unit", "caption", "meaning"}
    assert (row["default"], row["unit"]) == ("50", "°C")


def test_eight_runs_on_four_threads_equal_the_same_runs_in_turn(tmp_path):
    cases = scenarios(tmp_path)

    def solve(case):
        _, sim_args, _, solve_args = case
        r = gaugelab.Simulation(**sim_args).solve(trace_every=600, **solve_args)
        return (r.end, r.message, r.listing, r.learned_offset, r.metrics, r.warnings,
                {k: v.tolist() for k, v in r.trace.items()})

    alone = [solve(case) for case in cases]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(solve, cases))
    assert len(alone) == 8
    assert together == alone


def test_stop_from_another_thread():
    sim = gaugelab.Simulation()
    results = []
    runner = threading.Thread(target=lambda: results.append(sim.solve()))
    runner.start()
    # Stop holds for the run under way, or for the run about to start.
    sim.stop()
    runner.join()
    assert results[0].end == "stopped"
    assert results[0].learned_offset is None
    # The stop was spent: the next run goes to its end.
    assert sim.solve(stop_after_blocks=3).end == "stopped"
    assert sim.solve(max_days=1).end == "stopped"
    assert gaugelab.Simulation().solve().end == "empty"


def test_study_equals_the_tools_results(tmp_path):
    scenarios_ = [
        {"inpsTempDC": 25, "max_days": 30},
        {"inpsTempDC": "40", "inpsLoadMag": 5, "max_days": 30},
        {"inpsTempDC": 10, "M_ADC": 0},
        {"inpsLoadPeriod": 0},
    ]
    rows = gaugelab.study(scenarios_, jobs=2)
    study = tmp_path / "study.csv"
    study.write_text("inpsTempDC,max_days,inpsLoadMag,M_ADC,inpsLoadPeriod\n"
                     "25,30,,,\n40,30,5,,\n10,,,0,\n,,,,0\n")
    results = tmp_path / "RESULTS.csv"
    out = tool("study", str(study), f"--out={results}", "--jobs=2")
    assert out.returncode in (0, 1), out.stderr
    lines = [line for line in results.read_text().splitlines() if not line.startswith("#")]
    table = list(csv.DictReader(lines))
    assert len(rows) == len(table) == 4
    assert [row["end"] for row in rows] == ["stopped", "internal_error", "empty", "error"]
    for row, cells in zip(rows, table):
        assert list(row) == list(cells)
        for name, cell in cells.items():
            value = row[name]
            if isinstance(value, list):
                assert ";".join(value) == cell, name
            elif isinstance(value, (int, float)):
                assert value == float(cell), name
            elif value is None:
                assert cell == "", name
            else:
                assert value == cell, name


@pytest.mark.parametrize("refine", [False, True])
def test_fit_equals_the_tools_report(tmp_path, refine):
    points = tmp_path / "points.csv"
    points.write_text("".join(f"{t},{d},{p}\n" for t, d, p in POINTS))
    report = tmp_path / "fit.json"
    out = tool("fit", str(points), f"--report={report}", "inpApproxAccuracy=0.5")
    assert out.returncode == 0, out.stderr
    expected = json.loads(report.read_text())
    result = gaugelab.fit(np.array(POINTS, dtype=float), settings={"inpApproxAccuracy": 0.5},
                          refine=refine)
    assert result["success"] is True
    for key, value in expected.items():
        if key == "refined" and not refine:
            assert result[key] is None
        else:
            assert result[key] == value, key
    printed = dict(line.split(": ", 1) for line in out.stdout.splitlines()[1:4])
    assert (result["ofs"], result["k"], result["K"]) == (
        float(printed["inpSelfDischarge"]), float(printed["inpk"]), float(printed["inpKb"]))


def test_fit_refuses_what_the_tool_refuses():
    with pytest.raises(ValueError, match="unknown name 'inpsTempDC' for fit"):
        gaugelab.fit(POINTS, settings={"inpsTempDC": 1})
    with pytest.raises(ValueError, match="more than 20 points"):
        gaugelab.fit([[25, 1, 99]] * 21)
    with pytest.raises(ValueError, match="points row 2"):
        gaugelab.fit([[25, 1, 99], [25, "x", 99]])


def test_to_pandas_gives_the_trace_or_says_pandas_is_missing():
    result = gaugelab.Simulation().solve(trace_every=3600, max_days=2)
    try:
        import pandas  # noqa: F401
    except ImportError:
        with pytest.raises(ImportError, match="pandas"):
            result.to_pandas()
    else:
        frame = result.to_pandas()
        assert list(frame.columns) == list(result.trace)
        assert frame["time_s"].tolist() == result.trace["time_s"].tolist()
