#!/usr/bin/env python3
"""What the project installs, checked as a user meets it: the man pages as man renders them,
the files an install under another prefix puts where systemd --user and bash-completion look,
the completions in bash, and the sample manifest built by quenstral-pkg.

    packaging_test.py BUILD_DIR SOURCE_DIR [unittest arguments]
"""
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

BUILD = pathlib.Path(sys.argv[1])
SOURCE = pathlib.Path(sys.argv[2])
PROGRAMS = ["quenstral-upgrade", "quenstral-flash", "quenstral-pkg",
            "quenstral-receiver-emulator", "quenstral-usb-bridge"]


def render(page):
    """The page as `man` shows it on an 80-column terminal, and its warnings."""
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    run = subprocess.run(["man", "--warnings", "-l", str(page)], env=env,
                         capture_output=True, text=True, check=True)
    # Bold and underline reach a pipe as overstrikes; the words are what count here.
    text = run.stdout
    while "\b" in text:
        at = text.index("\b")
        text = text[:at - 1] + text[at + 1:]
    return text, run.stderr


class ManPageTest(unittest.TestCase):
    def test_every_page_renders_without_warnings_with_exit_status_and_examples(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                text, warnings = render(BUILD / "packaging" / "man" / f"{program}.1")
                self.assertEqual(warnings, "")
                self.assertIn("\nEXIT STATUS\n", text)
                self.assertIn("\nEXAMPLES\n", text)

    def test_manifest_example_keeps_its_quotes(self):
        text, _ = render(BUILD / "packaging" / "man" / "quenstral-pkg.1")
        for line in ['{"endMarker": true, "items": [ITEM, ...]}',
                     '{"name": "...", "description": "...", "type": 272, "version": "1.22.04",',
                     '"data": {"file": "path relative to the manifest"}}',
                     '{"generate": {"size": N, "seed":']:
            with self.subTest(line=line):
                self.assertIn(line, text)


class InstallTest(unittest.TestCase):
    """`cmake --install --prefix ~/.local`, the README's route without a package."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="qx-install-"))
        cls.prefix = cls.work / "home" / ".local"
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(cls.prefix)],
                       capture_output=True, text=True, check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_user_unit_is_where_systemd_user_finds_it_and_starts_the_installed_program(self):
        unit = self.prefix / "share" / "systemd" / "user" / "quenstral-usb-bridge.service"
        self.assertTrue(unit.is_file(), unit)
        exec_start = [line for line in unit.read_text().splitlines()
                      if line.startswith("ExecStart=")]
        self.assertEqual(len(exec_start), 1)
        program = exec_start[0][len("ExecStart="):].split()[0]
        self.assertEqual(program, str(self.prefix / "bin" / "quenstral-usb-bridge"))
        self.assertTrue(os.access(program, os.X_OK), program)
        self.assertFalse((self.prefix / "lib" / "systemd").exists())

    def test_man_pages_completions_and_sample_manifest_are_installed(self):
        share = self.prefix / "share"
        for program in PROGRAMS:
            with self.subTest(program=program):
                self.assertTrue((share / "man" / "man1" / f"{program}.1.gz").is_file())
        for program in ["quenstral-flash", "quenstral-pkg"]:
            with self.subTest(program=program):
                self.assertTrue((share / "bash-completion" / "completions" / program).is_file())
        manifest = share / "doc" / "quenstral" / "examples" / "manifest.json"
        self.assertEqual(json.loads(manifest.read_text()),
                         json.loads((SOURCE / "packaging/examples/manifest.json").read_text()))


def complete(program, words):
    """What bash completes for the command line words (the last one being completed)."""
    script = SOURCE / "packaging" / "completion" / program
    function = "_" + program.replace("-", "_")
    line = " ".join(f"'{w}'" for w in words)
    code = (f"source '{script}'; COMP_WORDS=({line}); COMP_CWORD={len(words) - 1}; "
            f"{function}; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
    run = subprocess.run(["bash", "--norc", "-c", code], capture_output=True, text=True,
                         check=True)
    return [w for w in run.stdout.splitlines() if w]


class CompletionTest(unittest.TestCase):
    def test_options_commands_and_device_names(self):
        bridge = pathlib.Path(tempfile.mkdtemp(prefix="qx-complete-"))
        try:
            for name in ["QXUSB-0", "QXUSB-1"]:
                server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
                server.bind(str(bridge / name))
                server.close()
            (bridge / "notes.txt").write_text("not a device")
            cases = [
                ("quenstral-flash", ["quenstral-flash", "--dev"], ["--device"]),
                ("quenstral-flash", ["quenstral-flash", "--al"], ["--all", "--allow-older"]),
                ("quenstral-flash", ["quenstral-flash", "--bridge-dir", str(bridge),
                                     "--device", "QX"], ["QXUSB-0", "QXUSB-1"]),
                ("quenstral-pkg", ["quenstral-pkg", "ex"], ["extract"]),
                ("quenstral-pkg", ["quenstral-pkg", "build", "m.json", "--a"],
                 ["--allow-partial"]),
                ("quenstral-pkg", ["quenstral-pkg", "attach", "--r"], ["--replace"]),
            ]
            for program, words, expected in cases:
                with self.subTest(words=words):
                    self.assertEqual(sorted(complete(program, words)), expected)
        finally:
            shutil.rmtree(bridge)


class SampleManifestTest(unittest.TestCase):
    def test_builds_a_package_with_both_groups(self):
        work = pathlib.Path(tempfile.mkdtemp(prefix="qx-sample-"))
        try:
            shutil.copy(SOURCE / "packaging/examples/manifest.json", work)
            for name in ["remote-1.20.05.bin", "booter-1.00.03.bin", "main-1.22.04.bin"]:
                (work / name).write_bytes(name.encode() * 100)
            pkg = BUILD / "tools" / "quenstral-pkg" / "quenstral-pkg"
            subprocess.run([str(pkg), "build", str(work / "manifest.json"), "-o",
                            str(work / "sample.pkg")], check=True)
            shown = json.loads(subprocess.run([str(pkg), "inspect", "--json",
                                               str(work / "sample.pkg")], check=True,
                                              capture_output=True, text=True).stdout)
            self.assertEqual([g["name"] for g in shown["items"]],
                             ["QX Remote control", "QX Receiver"])
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
