#!/usr/bin/env python3
"""scripts/check-deps against copies of the tree with one wrong include planted in each.

Usage: check_deps_test.py REPOSITORY. Each case plants one include at a line of one file of
a fresh copy of the production folders; check-deps must then fail and name that file and
line, and pass again once the include is gone. Exits non-zero naming every case that failed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# file of the copy, line the include goes to, the include, what the complaint must say
CASES = [
    {"file": "device/usb_pipe.cpp", "line": 2, "include": '#include "wizard/welcome_page.h"',
     "says": 'device may not include "wizard/welcome_page.h"'},
    {"file": "device/usb_device.h", "line": 4,
     "include": '#include "platform/os/posix/bridge_client.h"',
     "says": 'device may not include "platform/os/posix/bridge_client.h"'},
    {"file": "package/firmware_version.cpp", "line": 3, "include": '#include "device/usb_device.h"',
     "says": 'package may not include "device/usb_device.h"'},
    {"file": "flash/flash_job.cpp", "line": 3, "include": '#include "wizard/flash_app.h"',
     "says": 'flash may not include "wizard/flash_app.h"'},
    {"file": "md5/md5.cpp", "line": 3, "include": '#include "platform/os/time.h"',
     "says": 'md5 may not include "platform/os/time.h"'},
    {"file": "platform/os/device_io.h", "line": 12,
     "include": '#include "platform/os/posix/bridge_client.h"',
     "says": 'platform/os may not include "platform/os/posix/bridge_client.h"'},
    {"file": "platform/os/posix/device_io.cpp", "line": 3,
     "include": '#include "bridge/bridge_server.h"',
     "says": 'platform/os/posix may not include "bridge/bridge_server.h"'},
    {"file": "emulator/trace.cpp", "line": 3, "include": '#include "flash/flash_job.h"',
     "says": 'emulator may not include "flash/flash_job.h"'},
    {"file": "emulator/trace.cpp", "line": 3, "include": '#include "wizard/flash_sheet.h"',
     "says": 'emulator may not include "wizard/flash_sheet.h"'},
    {"file": "wizard/welcome_page.cpp", "line": 2, "include": "#include <QWidget>",
     "says": "<QWidget> is Qt"},
    {"file": "platform/ui/control.h", "line": 5, "include": "#include <QPointer>",
     "says": "<QPointer> is Qt"},
    {"file": "tools/quenstral-pkg/main.cpp", "line": 2, "include": "#include <unistd.h>",
     "says": "<unistd.h> is a system-call header"},
    {"file": "emulator/trace.cpp", "line": 3, "include": "#include <sys/socket.h>",
     "says": "<sys/socket.h> is a system-call header"},
    {"file": "bridge/bridge_wire.cpp", "line": 3, "include": "#include <sys/socket.h>",
     "says": "<sys/socket.h> is a system-call header"},
    {"file": "wizard/flash_app.cpp", "line": 2, "include": "#include <windows.h>",
     "says": "<windows.h> is a system-call header"},
    {"file": "device/usb_pipe.cpp", "line": 2, "include": '#include "tests/flash/test_bytes.h"',
     "says": "not a production folder"},
]

PRODUCTION = ["package", "md5", "device", "flash", "wizard", "platform", "bridge", "emulator",
              "tools"]


def run_check(script, root):
    result = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def plant(path, line, include):
    with open(path, encoding="utf-8") as text:
        lines = text.readlines()
    original = "".join(lines)
    lines.insert(line - 1, include + "\n")
    with open(path, "w", encoding="utf-8") as text:
        text.writelines(lines)
    return original


def run_case(script, copy, case):
    """The failure of one case, or None."""
    path = os.path.join(copy, case["file"])
    original = plant(path, case["line"], case["include"])
    try:
        status, output = run_check(script, copy)
    finally:
        with open(path, "w", encoding="utf-8") as text:
            text.write(original)
    where = f"{case['file']}:{case['line']}: "
    wanted = [line for line in output.splitlines() if line.startswith(where)]
    if status != 1 or len(wanted) != 1 or case["says"] not in wanted[0]:
        return f"{case['include']} in {where}: exit {status}, output:\n{output}"
    return None


def main(argv):
    repository = argv[1]
    script = os.path.join(repository, "scripts", "check-deps")
    failures = []
    with tempfile.TemporaryDirectory() as copy:
        for folder in PRODUCTION:
            shutil.copytree(os.path.join(repository, folder), os.path.join(copy, folder))
        status, output = run_check(script, copy)
        if status != 0:
            failures.append(f"the unchanged copy does not pass: exit {status}\n{output}")
        missed = [f for f in (run_case(script, copy, case) for case in CASES) if f]
        failures += missed
        status, output = run_check(script, copy)
        if status != 0:
            failures.append(f"the copy does not pass after the cases: exit {status}\n{output}")
    for failure in failures:
        print("FAILED:", failure)
    print(f"{len(CASES) - len(missed)} of {len(CASES)} planted includes caught")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
