#!/usr/bin/env python3
"""Every label a test program is given reaches each of its cases in ctest.

The stages of scripts/test choose tests by label (threaded under TSan, usb, nosanitize left out
of the sanitizer builds), so a label lost between qx_add_test and ctest silently moves tests in
or out of a stage. Reads the build's list of programs and their labels (qx-test-programs.txt)
and ctest's own view of the registered cases.
"""
import json
import os
import subprocess
import sys


def main(build_dir):
    programs = {}
    with open(os.path.join(build_dir, "qx-test-programs.txt")) as listing:
        for line in listing:
            name, _, labels = line.strip().partition(" ")
            if name:
                programs[name] = set(labels.split(";"))
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir, check=True,
                           capture_output=True, text=True).stdout
    wrong = []
    seen = set()
    for test in json.loads(shown)["tests"]:
        command = test.get("command") or []
        program = os.path.splitext(os.path.basename(command[0]))[0] if command else ""
        if program not in programs:
            continue
        seen.add(program)
        labels = set()
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                labels = set(prop["value"])
        if labels != programs[program]:
            wrong.append(f"{test['name']}: labels {sorted(labels)}, "
                         f"its program {program} has {sorted(programs[program])}")
    for line in wrong[:20]:
        print(line)
    if not seen:
        print("no case of any listed test program is registered")
        return 1
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
