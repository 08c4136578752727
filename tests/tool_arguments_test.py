#!/usr/bin/env python3
"""Runs every tool of the repository (the Python programs in bench/, tests/,
tests/e2e/ and scripts/, and the shell scripts in scripts/ that are run
rather than sourced) with --help, which must print its usage and exit 0,
and with an option it does not know, which must be refused with status 2
and an error on standard error. Neither run may write a file where it ran:
a tool that took an option for a file name would. A new tool that is in
neither table below fails the test until it is added.

Usage: tool_arguments_test.py
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
FOLDERS = {"bench": "*.py", "tests": "*.py", "tests/e2e": "*.py", "scripts": "*.[ps][yh]"}

# (tool, what its --help must say besides "usage", arguments it would take
# and act on): the unknown option comes after those, so that it is refused
# for itself, not for a missing argument.
TOOLS = [
    ("bench/generate_mailbox.py", "--profile", ["out.mbox", "0.01"]),
    ("bench/run_bench.py", "--program", ["--program", "mboxclean", "--work", "work"]),
    ("tests/check_release.py", "--version", ["--version", "0.1.0", "dist", "."]),
    ("tests/check_hardening.py", "--objdump", ["build", "build"]),
    ("tests/check_manifest.py", "--runner", ["embedded", "mboxclean.exe"]),
    ("tests/check_windows_zip.py", "--bits", ["--version", "0.1.0", "--bits", "64", "a.zip"]),
    ("tests/manual_page_test.py", "ERROR_CODES_HEADER", ["page.1", "codes.h", "0.1.0", "date"]),
    ("tests/tool_arguments_test.py", "usage", []),
    ("tests/e2e/compare_programs.py", "--reference", ["--reference", "a", "--program", "b"]),
    ("tests/e2e/run_e2e.py", "--platform", ["--program", "mboxclean"]),
    ("tests/e2e/run_full_disk.py", "--program", ["--program", "mboxclean"]),
    ("tests/e2e/run_robustness.py", "--only", ["--program", "mboxclean"]),
    ("scripts/normalize-zip.py", "OUT.zip", ["in.zip", "out.zip"]),
    ("scripts/demo.sh", "sample mailbox", []),
    ("scripts/release.sh", "dist/", []),
    ("scripts/test.sh", "whole test suite", []),
    ("scripts/test-distribution-build.sh", "dpkg-buildflags", []),
    ("scripts/test-cross.sh", "ARM64", []),
    ("scripts/test-packages.sh", "package", []),
    ("scripts/test-release.sh", "twice", []),
    ("scripts/test-robustness.sh", "FUZZ_SECONDS", []),
    ("scripts/test-windows.sh", "Wine", []),
]
# Sourced by the scripts, never run: no command line of their own.
SOURCED = {"scripts/cross-build.sh", "scripts/ensure-packages.sh", "scripts/release-record.sh",
           "scripts/usage.sh"}
# Imported by other checks, never run: no command line of their own.
MODULES = {"tests/check_release_record.py"}


def run(tool, arguments, folder, scripts):
    """Runs a Python tool where it lies, a shell script from `scripts`: a
    folder of the scripts and usage.sh alone, where one that went on past
    its arguments would find nothing to source, build or install, and stop
    at once."""
    if tool.endswith(".sh"):
        command = ["bash", str(scripts / pathlib.Path(tool).name)]
    else:
        command = [sys.executable, str(ROOT / tool)]
    return subprocess.run([*command, *arguments], cwd=folder, capture_output=True, timeout=60)


def main():
    argparse.ArgumentParser(description=__doc__.split("\n\n")[0]).parse_args()
    failures = []
    present = {str(path.relative_to(ROOT)) for folder, pattern in FOLDERS.items()
               for path in (ROOT / folder).glob(pattern)}
    listed = {tool for tool, _, _ in TOOLS}
    for tool in sorted(present - listed - SOURCED - MODULES):
        failures.append(f"{tool}: in no table of this test")
    for tool in sorted((listed | SOURCED | MODULES) - present):
        failures.append(f"{tool}: listed, but there is no such file")
    copy = tempfile.TemporaryDirectory(prefix="mboxclean-tool-scripts-")
    scripts = pathlib.Path(copy.name) / "scripts"
    scripts.mkdir()
    for script in [tool for tool, _, _ in TOOLS if tool.endswith(".sh")] + ["scripts/usage.sh"]:
        shutil.copy(ROOT / script, scripts)
    for tool, says, arguments in TOOLS:
        if tool not in present:
            continue
        with tempfile.TemporaryDirectory(prefix="mboxclean-tool-") as folder:
            shown = run(tool, ["--help"], folder, scripts)
            text = shown.stdout.decode(errors="replace")
            if shown.returncode != 0 or "usage" not in text.lower() or says not in text:
                failures.append(f"{tool} --help: status {shown.returncode}, expected 0 and a usage "
                                f"that mentions {says!r}:\n{text}{shown.stderr.decode()}")
            refused = run(tool, [*arguments, "--no-such-option"], folder, scripts)
            if refused.returncode != 2 or b"--no-such-option" not in refused.stderr:
                failures.append(f"{tool} --no-such-option: status {refused.returncode}, expected 2 "
                                f"and the option named on standard error:\n"
                                f"{refused.stderr.decode(errors='replace')}")
            written = sorted(path.name for path in pathlib.Path(folder).iterdir())
            if written:
                failures.append(f"{tool}: wrote {written} where it ran")
    copy.cleanup()
    for failure in failures:
        print(f"FAIL {failure}")
    print(f"tool arguments: {len(TOOLS)} tools, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
