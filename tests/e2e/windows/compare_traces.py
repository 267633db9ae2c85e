#!/usr/bin/env python3
"""Compares the emulator's traces of two runs: compare_traces.py [--requests] LINUX WINDOWS.

Both runs upgrade the same emulated receiver with the same package, so the receiver must have
seen the same session: every open, close, device control and transfer in the same order (the
closes of one device's handles in any order), with
the same request bytes, write sizes, flash commands and statuses, and the same pauses (the
job's 500 ms waits, the programming time, the user's pages) between the same two steps. The
times themselves differ. Prints the first difference and exits 1; exits 0 when they agree.

With --requests only the requests are compared (writes, reads and device controls, with their
bytes, sizes and statuses, and the pauses between them), not the opens and closes: how a
program looks for a receiver that restarts differs between the two systems (on Linux it
connects to the device's socket, which the receiver sees as an open and a close; a named pipe
is looked for without connecting), and only up to the restart request.
"""
import json
import sys

# Fields that name a step; "ms" is when it happened, which differs between two runs.
STEP_FIELDS = ("handle", "op", "code", "length", "count", "status", "hex", "md5")
# A gap this long between two steps is a pause (the shortest the system makes is 500 ms); the
# steps of one exchange follow each other within a few milliseconds.
PAUSE_MS = 400
REQUESTS = ("write", "read", "control")
# The restart request; after it a program asks the receiver for its versions as often as its
# wait happens to find it, before or after the restart has taken effect.
RESTART_HEX = "060000000800"


def load(path):
    with open(path, encoding="utf-8") as trace:
        return [json.loads(line) for line in trace if line.strip()]


def step(record):
    return {field: record[field] for field in STEP_FIELDS if field in record}


def in_closing_order(records):
    """The records, each run of closes sorted by handle: the utility closes a device's handles
    one after the other, and the receiver learns of them as its transport notices, in either
    order."""
    ordered, start = list(records), 0
    while start < len(ordered):
        end = start
        while end < len(ordered) and ordered[end]["op"] == "close":
            end += 1
        ordered[start:end] = sorted(ordered[start:end], key=lambda record: record["handle"])
        start = max(end, start + 1)
    return ordered


def pauses(records):
    return [index for index in range(1, len(records))
            if records[index]["ms"] - records[index - 1]["ms"] >= PAUSE_MS]


def describe(record):
    return json.dumps(step(record), sort_keys=True)


def compare(linux, windows):
    """The first difference as text, or None."""
    for index, (one, other) in enumerate(zip(linux, windows)):
        if step(one) != step(other):
            return (f"step {index} differs:\n  linux:   {describe(one)}\n"
                    f"  windows: {describe(other)}")
    if len(linux) != len(windows):
        longer, name = (linux, "linux") if len(linux) > len(windows) else (windows, "windows")
        extra = longer[min(len(linux), len(windows))]
        return (f"the {name} run has {abs(len(linux) - len(windows))} more steps, from "
                f"{describe(extra)}")
    linux_pauses, windows_pauses = pauses(linux), pauses(windows)
    if linux_pauses != windows_pauses:
        only = sorted(set(linux_pauses) ^ set(windows_pauses))
        return (f"the runs pause before different steps: before step {only[0]} "
                f"({describe(linux[only[0]])}) only the "
                f"{'linux' if only[0] in linux_pauses else 'windows'} run pauses")
    return None


def up_to_restart(records):
    """The requests of records, up to and with the first restart request."""
    kept = []
    for record in records:
        if record["op"] in REQUESTS:
            kept.append(record)
            if record["op"] == "write" and record.get("hex") == RESTART_HEX:
                break
    return kept


def main(argv):
    requests = len(argv) == 4 and argv[1] == "--requests"
    paths = argv[2:] if requests else argv[1:]
    if len(paths) != 2 or paths[0].startswith("-"):
        print("usage: compare_traces.py [--requests] LINUX_TRACE WINDOWS_TRACE", file=sys.stderr)
        return 2
    linux, windows = in_closing_order(load(paths[0])), in_closing_order(load(paths[1]))
    if requests:
        linux, windows = up_to_restart(linux), up_to_restart(windows)
    if not linux:
        print(f"compare_traces: {paths[0]} holds no steps", file=sys.stderr)
        return 1
    difference = compare(linux, windows)
    if difference:
        print(f"compare_traces: {difference}", file=sys.stderr)
        return 1
    writes = sum(1 for record in linux if record["op"] == "write")
    print(f"compare_traces: the same {len(linux)} steps ({writes} writes) and "
          f"{len(pauses(linux))} pauses in both runs")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
