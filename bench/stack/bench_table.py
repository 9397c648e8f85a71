"""Reads the guest's results of a real-stack benchmark and prints its table;
with --check, also fails unless the program keeps to the floor.

Usage: bench_table.py [--mode MODE] [--check] RESULTS
RESULTS is the guest's results port: sections "@@ NAME" then their text,
among them one "run" per run with loop_meter's figures.
"""
import argparse
import datetime
import statistics
import sys

KINDS = ["program", "floor", "pyusb"]
# What the check allows: the program's loop CPU per frame within 3 % of the
# floor's (less than the floor's would mean the measurement is broken), and
# no less than 98 % of its frame rate.
CHECK_CPU_RATIO = 1.03
CHECK_FPS_RATIO = 0.98


def read_sections(path):
    sections = []
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("@@ "):
                sections.append((line[3:], []))
            elif sections:
                sections[-1][1].append(line)
    return sections


def parse_run(text):
    fields = dict(item.split("=", 1) for item in text.split() if "=" in item)
    run = {"kind": fields.get("kind", "?"), "round": int(fields.get("round", 0))}
    for key in ("frames", "ns", "loop_ns", "camera_ns", "vhci_ns", "status"):
        run[key] = int(fields.get(key, 0))
    return run


def per_frame(run):
    frames = run["frames"]
    return {
        "fps": frames / (run["ns"] / 1e9),
        "loop": run["loop_ns"] / frames / 1000,
        "camera": run["camera_ns"] / frames / 1000,
        "vhci": run["vhci_ns"] / frames / 1000,
    }


def cell(values, digits):
    if not values:
        return "-"
    lo, med, hi = min(values), statistics.median(values), max(values)
    return f"{med:.{digits}f} ({lo:.{digits}f}-{hi:.{digits}f})"


def ratios(good, top, bottom, key):
    """Per round, top's figure over bottom's: the runs alternate, so a round's
    two runs saw the same guest."""
    return [good[(top, r)][key] / good[(bottom, r)][key]
            for (kind, r) in good if kind == top and (bottom, r) in good]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="deterministic")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("results")
    args = parser.parse_args()
    if args.check and args.mode != "deterministic":
        # Real time varies by far more than what the check allows.
        parser.error("--check needs the deterministic mode")

    sections = read_sections(args.results)
    runs = [parse_run(" ".join(text)) for name, text in sections if name == "run"]
    good, failed = {}, []
    for run in runs:
        if run["frames"] > 0 and run["ns"] > 0 and run["status"] == 0:
            good[(run["kind"], run["round"])] = per_frame(run)
        else:
            failed.append(run)
    for name, text in sections:
        if name in ("output", "note"):
            print(f"--- {name}:", *text, sep="\n", file=sys.stderr)
    for run in failed:
        print(f"run_bench: {run['kind']} run {run['round']} failed: status {run['status']}, "
              f"{run['frames']} frames measured", file=sys.stderr)

    frames = sorted({run["frames"] + 10 for run in runs if run["frames"] > 0})
    clock = ("guest time counts instructions, 1 ns each" if args.mode == "deterministic"
             else "guest time is real time")
    print(f"Real-stack benchmark, {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC, "
          f"{args.mode} ({clock})")
    print(f"frames per run: {', '.join(map(str, frames)) or '-'}; "
          "each figure: median (min-max) over the runs; CPU in us per frame "
          "from frame 10 to DONE")
    rows = [("loop", "runs", "frames/s", "loop CPU", "vcam CPU", "vhci CPU")]
    kinds = [k for k in KINDS if any(kind == k for kind, _ in good)]
    for kind in kinds:
        figures = [f for (k, _), f in good.items() if k == kind]
        rows.append((kind, str(len(figures)), cell([f["fps"] for f in figures], 1),
                     cell([f["loop"] for f in figures], 2),
                     cell([f["camera"] for f in figures], 2),
                     cell([f["vhci"] for f in figures], 2)))
    checked = {}
    for other in ("floor", "pyusb"):
        if "program" in kinds and other in kinds:
            fps = ratios(good, "program", other, "fps")
            cpu = ratios(good, "program", other, "loop")
            checked[other] = (fps, cpu)
            rows.append((f"program/{other}", str(len(fps)), cell(fps, 3), cell(cpu, 3), "", ""))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for row in rows:
        print("  ".join(text.ljust(width) for text, width in zip(row, widths)).rstrip())

    if not args.check:
        return 1 if failed or not good else 0
    problems = [f"{run['kind']} run {run['round']} failed" for run in failed]
    fps, cpu = checked.get("floor", ([], []))
    if len(cpu) < 3:
        problems.append(f"{len(cpu)} rounds of program and floor, at least 3 needed")
    else:
        if abs(statistics.median(cpu) - 1) > CHECK_CPU_RATIO - 1:
            problems.append(f"the program's loop CPU per frame is {statistics.median(cpu):.3f} "
                            f"times the floor's, not within {CHECK_CPU_RATIO - 1:.0%} of it")
        if statistics.median(fps) < CHECK_FPS_RATIO:
            problems.append(f"the program's frame rate is {statistics.median(fps):.3f} "
                            f"of the floor's, less than {CHECK_FPS_RATIO}")
    for problem in problems:
        print(f"FAIL: {problem}")
    if not problems:
        print("PASS: the program keeps to the floor")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
