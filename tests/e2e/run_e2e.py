#!/usr/bin/env python3
"""End-to-end tests: the built program run as a user runs it.

Usage: run_e2e.py --program PATH [--runner CMD] [--platform posix|windows]
                  [--only SUBSTRING]

--runner is a command prefix (for example a Wine launcher) put before the
program; --platform says whose behaviour to expect, so that cases that only
make sense on one platform (closed descriptors, /dev/full, a terminal or
Wine's console, Windows command-line splitting) are run only there; each
such case says why. The Windows program is run under Wine from a Linux
shell, so its standard handles are Linux descriptors and pipes. Every case runs in a fresh temporary folder, with relative
paths, so that the same case works for a native and a Windows program.

Besides the cases below, every NAME.mbox in tests/fixtures/ and examples/
that has a NAME.expected.mbox beside it is filtered and compared byte for
byte.
"""

import argparse
import email
import email.policy
import gzip
import mailbox
import os
import pathlib
import pty
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import traceback

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURE_FOLDERS = (ROOT / "tests" / "fixtures", ROOT / "examples")

# Console text is CP866 on files, pipes and devices; the POSIX program
# writes it in UTF-8 on a terminal.
PROGRESS = "Обрабатывается сообщение № "
SUMMARY_PREFIX = "Обработано "
SUMMARY_SUFFIX = " сообщений" + " " * 31


def progress(n, encoding="cp866"):
    return (PROGRESS + str(n) + "\r").encode(encoding)


def summary(n, encoding="cp866"):
    return (SUMMARY_PREFIX + str(n) + SUMMARY_SUFFIX + "\r\n").encode(encoding)


def console(n):
    return b"".join(progress(i) for i in range(1, n + 1)) + summary(n)


def console_utf8(n):
    return b"".join(progress(i, "utf-8") for i in range(1, n + 1)) + summary(n, "utf-8")


# A mailbox whose cleaning needs only the empty-line and "-- " rules.
MAILBOX = (
    b"From alice@example.org Mon Jan  1 00:00:00 2024\r\n"
    b"Subject: Hello\r\n"
    b"\r\n\r\n"
    b"First line.   \r\n"
    b"\r\n"
    b"-- \r\n"
    b"Alice\r\n"
    b"\r\n"
    b"-- \r\n"
    b"From bob@example.org Mon Jan  1 00:00:01 2024\n"
    b"Subject: Re: Hello\n"
    b"\n"
    b"Second.\n"
)
CLEANED = (
    b"From alice@example.org Mon Jan  1 00:00:00 2024\n"
    b"Subject: Hello\n"
    b"\n"
    b"First line.\n"
    b"\n"
    b"-- \n"
    b"Alice\n"
    b"\n\n"
    b"From bob@example.org Mon Jan  1 00:00:01 2024\n"
    b"Subject: Re: Hello\n"
    b"\n"
    b"Second.\n"
)

CASES = []


def case(*platforms):
    """Registers a case; with platforms given, it runs only on those."""

    def register(function):
        CASES.append((function.__name__, set(platforms) or {"posix", "windows"}, function))
        return function

    return register


class Context:
    def __init__(self, program, runner, platform, folder):
        self.program = program
        self.runner = runner
        self.platform = platform
        self.folder = folder

    def command(self, *args):
        return self.runner + [self.program, *args]

    def run(self, *args, stdin=b"", timeout=120, env=None):
        """Runs the program with stdout and stderr captured through pipes,
        with `env` added to the environment."""
        return subprocess.run(
            self.command(*args),
            cwd=self.folder,
            input=stdin,
            capture_output=True,
            timeout=timeout,
            env={**os.environ, **(env or {})},
        )

    def shell(self, redirections, *args, stdin=b""):
        """Runs the program under sh with extra redirections (POSIX only)."""
        line = " ".join(shlex.quote(part) for part in self.command(*args)) + " " + redirections
        return subprocess.run(
            ["sh", "-c", line], cwd=self.folder, input=stdin, capture_output=True, timeout=120
        )

    def path(self, name):
        return self.folder / name

    def write(self, name, data):
        path = self.path(name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def read(self, name):
        return self.path(name).read_bytes()


def expect(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}:\n  expected {expected!r}\n  got      {actual!r}")


def run_case(name, function, ctx):
    """Runs one case and says whether it passed; a failure is reported here,
    so that the remaining cases still run."""
    try:
        function(ctx)
    except Exception:
        print(f"FAIL {name}")
        traceback.print_exc(limit=2)
        return False
    return True


def expect_failure(result, status):
    expect(result.returncode, status, "exit status")
    expect(result.stdout, b"", "standard output")
    expect(result.stderr, b"", "standard error")


# --- The argument table --------------------------------------------------------


@case()
def two_arguments_write_the_output_file(ctx):
    ctx.write("in.mbox", MAILBOX)
    result = ctx.run("in.mbox", "out.mbox")
    expect(result.returncode, 0, "exit status")
    expect(ctx.read("out.mbox"), CLEANED, "output file")
    expect(result.stdout, console(2), "console on standard output")
    expect(result.stderr, b"", "standard error")
    expect(ctx.read("in.mbox"), MAILBOX, "input file")


@case()
def an_existing_output_file_is_replaced(ctx):
    ctx.write("in.mbox", MAILBOX)
    ctx.write("out.mbox", b"x" * 100000)
    expect(ctx.run("in.mbox", "out.mbox").returncode, 0, "exit status")
    expect(ctx.read("out.mbox"), CLEANED, "output file")


# The mode a new output file gets on POSIX: (input's mode, or None for
# standard input; umask; the output's mode). The owner may read and write
# the copy; the group and others what they may of the input, less the umask.
NEW_OUTPUT_MODES = [
    (0o600, 0o022, 0o600),
    (0o640, 0o022, 0o640),
    (0o644, 0o022, 0o644),
    (0o400, 0o022, 0o600),
    (0o666, 0o022, 0o644),
    (None, 0o022, 0o644),
    (0o600, 0o077, 0o600),
    (0o640, 0o077, 0o600),
    (0o644, 0o077, 0o600),
    (0o400, 0o077, 0o600),
    (None, 0o077, 0o600),
]


def run_under_umask(ctx, umask, *args, stdin=b""):
    return subprocess.run(ctx.command(*args), cwd=ctx.folder, input=stdin, capture_output=True,
                          timeout=120, preexec_fn=lambda: os.umask(umask))


def mode_of(path):
    return oct(path.stat().st_mode & 0o7777)


# Windows gives a new file its folder's permissions, and under Wine the
# Linux mode Wine picks says nothing of the program.
@case("posix")
def a_new_output_is_as_private_as_its_input(ctx):
    for input_mode, umask, wanted in NEW_OUTPUT_MODES:
        what = f"input {input_mode and oct(input_mode)}, umask {oct(umask)}"
        ctx.write("in.mbox", MAILBOX).chmod(0o600 if input_mode is None else input_mode)
        ctx.path("out.mbox").unlink(missing_ok=True)
        if input_mode is None:
            result = run_under_umask(ctx, umask, "", "out.mbox", stdin=MAILBOX)
        else:
            result = run_under_umask(ctx, umask, "in.mbox", "out.mbox")
        expect(result.returncode, 0, f"exit status, {what}")
        expect(ctx.read("out.mbox"), CLEANED, f"output file, {what}")
        expect(mode_of(ctx.path("out.mbox")), oct(wanted), f"output's mode, {what}")


@case("posix")
def an_existing_output_keeps_its_mode_and_owner(ctx):
    # (the output's mode before, the input's mode, umask)
    for before, input_mode, umask in [(0o640, 0o600, 0o077), (0o600, 0o644, 0o022),
                                      (0o604, 0o600, 0o022)]:
        what = f"output {oct(before)}, input {oct(input_mode)}, umask {oct(umask)}"
        ctx.write("in.mbox", MAILBOX).chmod(input_mode)
        out = ctx.write("out.mbox", b"x" * 1000)
        out.chmod(before)
        # Another owner, where this user may give the file away (as root).
        owner = (4321, 4321) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        os.chown(out, *owner)
        result = run_under_umask(ctx, umask, "in.mbox", "out.mbox")
        expect(result.returncode, 0, f"exit status, {what}")
        expect(ctx.read("out.mbox"), CLEANED, f"output file, {what}")
        expect(mode_of(out), oct(before), f"output's mode, {what}")
        expect((out.stat().st_uid, out.stat().st_gid), owner, f"output's owner, {what}")


@case()
def arguments_after_the_second_are_ignored(ctx):
    ctx.write("in.mbox", MAILBOX)
    result = ctx.run("in.mbox", "out.mbox", "third", "fourth")
    expect(result.returncode, 0, "exit status")
    expect(ctx.read("out.mbox"), CLEANED, "output file")
    expect(ctx.path("third").exists(), False, "third argument used as a file")


@case()
def one_argument_writes_the_mailbox_to_standard_output(ctx):
    ctx.write("in.mbox", MAILBOX)
    result = ctx.run("in.mbox")
    expect(result.returncode, 0, "exit status")
    expect(result.stdout, CLEANED, "standard output")
    expect(result.stderr, console(2), "console text on standard error")


@case()
def one_argument_with_standard_output_to_a_file(ctx):
    ctx.write("in.mbox", MAILBOX)
    with open(ctx.path("out.mbox"), "wb") as out:
        result = subprocess.run(
            ctx.command("in.mbox"), cwd=ctx.folder, stdout=out, stderr=subprocess.PIPE, timeout=60
        )
    expect(result.returncode, 0, "exit status")
    expect(ctx.read("out.mbox"), CLEANED, "redirected standard output")
    expect(result.stderr, console(2), "console text on standard error")


@case()
def no_arguments_filter_standard_input(ctx):
    result = ctx.run(stdin=MAILBOX)
    expect(result.returncode, 0, "exit status")
    expect(result.stdout, CLEANED, "standard output")
    expect(result.stderr, console(2), "console text on standard error")


@case()
def paths_with_spaces(ctx):
    ctx.write("my mail/in box.mbox", MAILBOX)
    ctx.path("clean mail").mkdir()
    result = ctx.run("my mail/in box.mbox", "clean mail/out box.mbox")
    expect(result.returncode, 0, "exit status")
    expect(ctx.read("clean mail/out box.mbox"), CLEANED, "output file")


# Greek, Chinese and an emoji are in no single-byte code page, and a
# fullwidth quote and slash are what Windows' best-fit mapping would turn
# into a real quote and slash, splitting or redirecting the argument. The
# Windows program's manifest makes its code page UTF-8, so the names reach
# it whole. Under Wine the Linux arguments are read as UTF-8 (C.UTF-8) and
# the program's code page, without the manifest, would be 1252.
UNICODE_NAMES = ("αβγ＂中文／😀.mbox", "ωψ＂ 😀 out.mbox")


@case()
def file_names_outside_every_ansi_code_page_are_taken_whole(ctx):
    source, target = UNICODE_NAMES
    ctx.write(source, MAILBOX)
    env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"} if ctx.platform == "windows" else {}
    result = ctx.run(source, target, env=env)
    expect(result.returncode, 0, "exit status")
    expect(ctx.read(target), CLEANED, "output file")
    expect(sorted(p.name for p in ctx.folder.iterdir()), sorted(UNICODE_NAMES), "files")


# A path of more than 259 characters: Windows 10 from version 1607 takes it
# where the LongPathsEnabled setting is on, as the manifest allows; without
# the setting, and under Wine, whose ANSI file calls stop at 259 characters,
# it fails with 206 and nothing is created. Either way the result is whole.
@case("windows")
def a_path_longer_than_259_characters_is_cleaned_or_fails_with_206(ctx):
    folder = "/".join(["d" * 100] * 3)
    ctx.write(f"{folder}/in.mbox", MAILBOX)
    result = ctx.run(f"{folder}/in.mbox", f"{folder}/out.mbox")
    if result.returncode == 0:
        expect(ctx.read(f"{folder}/out.mbox"), CLEANED, "output file")
        expect(result.stdout, console(2), "console")
    else:
        expect_failure(result, 206)
        expect(ctx.path(f"{folder}/out.mbox").exists(), False, "output created")


@case("windows")
def an_empty_quoted_argument_is_no_argument(ctx):
    # Wine passes the empty argument on as "", which the program's own
    # splitting skips: in.mbox becomes the input and the output is standard
    # output. (On POSIX the shell's empty argument is an empty input path.)
    ctx.write("in.mbox", MAILBOX)
    result = ctx.run("", "in.mbox")
    expect(result.returncode, 0, "exit status")
    expect(result.stdout, CLEANED, "standard output")
    expect(result.stderr, console(2), "console text on standard error")


@case("windows")
def a_wildcard_is_a_name_the_system_refuses_with_123(ctx):
    # Nothing expands a wildcard on Windows: the program's own splitting
    # hands *.mbox on as a name, and a * or ? in a name is
    # ERROR_INVALID_NAME. Nothing is read, and nothing made.
    for name in ("a.mbox", "b.mbox", "c.mbox"):
        ctx.write(name, MAILBOX)
    for args in (["*.mbox"], ["*.mbox", "out.mbox"], ["a?mbox", "out.mbox"],
                 ["a.mbox", "o*.mbox"]):
        expect_failure(ctx.run(*args), 123)
        expect(sorted(path.name for path in ctx.folder.iterdir()),
               ["a.mbox", "b.mbox", "c.mbox"], f"files after {args}")
        expect(ctx.read("b.mbox"), MAILBOX, f"b.mbox after {args}")


@case()
def empty_input(ctx):
    ctx.write("in.mbox", b"")
    result = ctx.run("in.mbox", "out.mbox")
    expect(result.returncode, 0, "exit status")
    expect(ctx.read("out.mbox"), b"", "output file")
    expect(result.stdout, summary(0), "console")


def run_on_terminal(ctx, *args, stdout=None):
    """Runs the program with standard output on a new terminal, or, with
    `stdout` given (a path), standard output there and standard error on the
    terminal; gives the bytes the terminal received and the finished process
    (whose .stderr is readable when standard error is not the terminal)."""
    leader, follower = pty.openpty()
    # No translation on the terminal, so the bytes read are the bytes written.
    attributes = termios.tcgetattr(follower)
    attributes[1] &= ~termios.OPOST
    termios.tcsetattr(follower, termios.TCSANOW, attributes)
    if stdout is None:
        streams = {"stdout": follower, "stderr": subprocess.PIPE}
    else:
        streams = {"stdout": open(stdout, "wb"), "stderr": follower}
    process = subprocess.Popen(ctx.command(*args), cwd=ctx.folder, **streams)
    if stdout is not None:
        streams["stdout"].close()
    os.close(follower)
    received = b""
    # The limits only end a run that hangs: Wine on a busy machine may take
    # many seconds to start.
    while True:
        ready, _, _ = select.select([leader], [], [], 120)
        if not ready:
            break
        try:
            chunk = os.read(leader, 65536)
        except OSError:
            break
        if not chunk:
            break
        received += chunk
    os.close(leader)
    process.wait(timeout=120)
    return received, process


def terminal_bytes(encoding):
    """What a terminal shows for `mboxclean in.mbox` on MAILBOX: every
    statement at once, so the progress lines fall between the lines of the
    mailbox. The second progress line comes before the empty lines held back
    for the second message, which are written only when its separator is
    read."""
    second = CLEANED.index(b"From bob")
    return (
        progress(1, encoding)
        + CLEANED[: second - 2]
        + progress(2, encoding)
        + CLEANED[second - 2 :]
        + summary(2, encoding)
    )


@case("posix")
def on_a_terminal_mailbox_and_console_interleave_in_utf8(ctx):
    ctx.write("in.mbox", MAILBOX)
    received, process = run_on_terminal(ctx, "in.mbox")
    expect(process.returncode, 0, "exit status")
    expect(received, terminal_bytes("utf-8"), "terminal bytes")
    expect(process.stderr.read(), b"", "standard error")


@case("posix")
def on_a_terminal_with_an_output_file_the_console_is_utf8(ctx):
    ctx.write("in.mbox", MAILBOX)
    received, process = run_on_terminal(ctx, "in.mbox", "out.mbox")
    expect(process.returncode, 0, "exit status")
    expect(received, console_utf8(2), "terminal bytes")
    expect(ctx.read("out.mbox"), CLEANED, "output file")


def as_wine_console_shows(data):
    """Wine's console redraws what a program writes to it: it adds cursor
    sequences, gives each LF a CR, turns trailing spaces into an erase, and
    shows each byte as a character of its code page. What is left to compare
    is the order of the text, without CRs and with every non-ASCII character
    as "?"."""
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", data.decode("utf-8", errors="replace"))
    text = re.sub(r"[^\x00-\x7f]", "?", text).replace("\r", "")
    return re.sub(r" +(?=\n|$)", "", text)


# /dev/null is a character device but no terminal: the mailbox goes there
# in blocks like to a file, and the console text to the terminal on
# standard error, each statement at once and in UTF-8.
@case("posix")
def dev_null_as_standard_output_leaves_the_console_on_the_terminal(ctx):
    ctx.write("in.mbox", MAILBOX)
    received, process = run_on_terminal(ctx, "in.mbox", stdout="/dev/null")
    expect(process.returncode, 0, "exit status")
    expect(received, console_utf8(2), "terminal bytes on standard error")


@case("posix")
def devices_that_are_no_terminal_take_the_mailbox_like_a_file(ctx):
    ctx.write("in.mbox", MAILBOX)
    for device in ("/dev/null", "/dev/zero"):
        result = ctx.shell(f"> {device}", "in.mbox")
        expect(result.returncode, 0, f"exit status, standard output on {device}")
        expect(result.stdout, b"", f"standard output, {device}")
        expect(result.stderr, console(2), f"console text on standard error, {device}")


@case("windows")
def on_a_console_mailbox_and_console_interleave(ctx):
    ctx.write("in.mbox", MAILBOX)
    received, process = run_on_terminal(ctx, "in.mbox")
    expect(process.returncode, 0, "exit status")
    # The Windows program keeps CP866 on its console too; Wine shows it in
    # its own code page, so only the order of the text is compared.
    expected = as_wine_console_shows(terminal_bytes("cp866").decode("cp866").encode("utf-8"))
    expect(as_wine_console_shows(received), expected, "console text")
    expect(process.stderr.read(), b"", "standard error")


# --- Failures a user can cause ---------------------------------------------------


@case()
def missing_input_file_is_2_and_the_output_is_untouched(ctx):
    ctx.write("out.mbox", b"keep me")
    expect_failure(ctx.run("missing.mbox", "out.mbox"), 2)
    expect(ctx.read("out.mbox"), b"keep me", "output file")


@case()
def missing_input_folder_is_3(ctx):
    expect_failure(ctx.run("nofolder/in.mbox", "out.mbox"), 3)
    expect(ctx.path("out.mbox").exists(), False, "output created")


@case()
def missing_output_folder_is_3_and_the_input_is_untouched(ctx):
    ctx.write("in.mbox", MAILBOX)
    expect_failure(ctx.run("in.mbox", "nofolder/out.mbox"), 3)
    expect(ctx.read("in.mbox"), MAILBOX, "input file")


# (link name, where the link leads, which argument it is, exit status): a
# symbolic link is followed, and the folder that counts is its target's.
# POSIX only: making a symbolic link on Windows needs a privilege.
DANGLING_LINKS = [
    ("out.mbox", "nofolder/out.mbox", "output", 3),
    ("out.mbox", "/nonexistent-mboxclean-folder/out.mbox", "output", 3),
    ("out.mbox", "hop.mbox", "output", 3),  # hop.mbox -> nofolder/x.mbox
    ("sub/out.mbox", "../nofolder/out.mbox", "output", 3),
    ("out.mbox", "made.mbox", "output", 0),  # its folder exists: made there
    ("in.mbox", "nofolder/in.mbox", "input", 3),
    ("in.mbox", "gone.mbox", "input", 2),
]


@case("posix")
def a_dangling_link_is_3_when_its_target_folder_is_missing(ctx):
    for name, target, role, status in DANGLING_LINKS:
        with tempfile.TemporaryDirectory(dir=ctx.folder) as folder:
            here = pathlib.Path(folder)
            (here / "sub").mkdir()
            os.symlink("nofolder/x.mbox", here / "hop.mbox")
            os.symlink(target, here / name)
            if role == "output":
                (here / "mail.mbox").write_bytes(MAILBOX)
                args = ["mail.mbox", name]
            else:
                args = [name, "out.mbox"]
            result = subprocess.run(ctx.command(*args), cwd=here, capture_output=True, timeout=120)
            what = f"{role} {name} -> {target}"
            expect(result.returncode, status, f"exit status, {what}")
            expect(result.stderr, b"", f"standard error, {what}")
            if status == 0:
                expect((here / target).read_bytes(), CLEANED, f"the link's target, {what}")
            else:
                expect(result.stdout, b"", f"standard output, {what}")
                expect((here / "nofolder").exists(), False, f"folder made, {what}")
                if role == "output":
                    expect((here / "mail.mbox").read_bytes(), MAILBOX, f"input, {what}")


@case()
def folder_as_input_is_5_and_the_output_is_untouched(ctx):
    ctx.path("somedir").mkdir()
    ctx.write("out.mbox", b"keep me")
    expect_failure(ctx.run("somedir", "out.mbox"), 5)
    expect(ctx.read("out.mbox"), b"keep me", "output file")


@case()
def folder_as_output_is_5_and_the_input_is_untouched(ctx):
    ctx.write("in.mbox", MAILBOX)
    ctx.path("somedir").mkdir()
    expect_failure(ctx.run("in.mbox", "somedir"), 5)
    expect(ctx.read("in.mbox"), MAILBOX, "input file")
    expect(list(ctx.path("somedir").iterdir()), [], "files in the folder")


# (shell redirections, arguments, exit status, out.mbox after the run): a
# closed standard input, and a closed standard error, which fails the run
# only where the console text goes there. out.mbox holds "keep" before each
# run; the shell's > empties it first, and a failed run adds nothing.
CLOSED_STANDARD_STREAMS = [
    ("<&-", [], 6, b"keep\n"),
    ("< in.mbox 2>&-", [], 105, b"keep\n"),
    ("2>&- > out.mbox", ["in.mbox"], 105, b""),
    ("2>&-", ["in.mbox", "out.mbox"], 0, CLEANED),
]


# Under Wine a descriptor closed by the shell is reused by Wine itself.
@case("posix")
def closed_standard_input_is_6_and_closed_standard_error_for_the_console_is_105(ctx):
    for redirections, args, status, output in CLOSED_STANDARD_STREAMS:
        what = f"mboxclean {' '.join(args)} {redirections}"
        ctx.write("in.mbox", MAILBOX)
        ctx.write("out.mbox", b"keep\n")
        result = ctx.shell(redirections, *args)
        expect(result.returncode, status, f"exit status of {what}")
        printed = b"" if status else console(2)  # beside an output path, on standard output
        expect(result.stdout + result.stderr, printed, f"printed by {what}")
        expect(ctx.read("in.mbox"), MAILBOX, f"input file after {what}")
        expect(ctx.read("out.mbox"), output, f"out.mbox after {what}")


@case()
def output_naming_the_input_is_32_and_the_file_is_intact(ctx):
    ctx.write("in.mbox", MAILBOX)
    expect_failure(ctx.run("in.mbox", "in.mbox"), 32)
    expect(ctx.read("in.mbox"), MAILBOX, "input file")


@case()
def output_naming_the_input_by_another_path_is_32(ctx):
    ctx.write("in.mbox", MAILBOX)
    if ctx.platform == "windows":
        # File names are case-blind, and either slash separates folders.
        ctx.path("folder").mkdir()
        other = "FOLDER\\..\\IN.MBOX"
    else:
        other = "link.mbox"
        os.symlink("in.mbox", ctx.path(other))
    expect_failure(ctx.run("./in.mbox", other), 32)
    expect(ctx.read("in.mbox"), MAILBOX, "input file")


# On Windows the shell's handle writes the file, so the input's share mode
# refuses it (the Win32 platform tests check that); under Wine a handle a
# Linux shell opened carries no share mode to refuse it with.
@case("posix")
def standard_output_appending_to_the_input_is_32(ctx):
    ctx.write("in.mbox", MAILBOX)
    expect_failure(ctx.shell(">> in.mbox", "in.mbox"), 32)
    expect(ctx.read("in.mbox"), MAILBOX, "input file")


# (shell redirections, arguments, exit status, platforms): a standard handle
# that would receive the console text and is the input fails the run before
# the output is created or truncated; on POSIX one that receives nothing
# may be the input. In a Windows command prompt the shell's handle writes
# the file, so the share mode of a named input refuses it with 32 in every
# case; under Wine a handle a Linux shell opened carries no share mode, and
# its identity compares only with a standard input, not with a file the
# program opened itself, so only the case on standard input runs there.
CONSOLE_ON_THE_INPUT = [
    (">> in.mbox", ["in.mbox", "out.mbox"], 32, {"posix"}),
    ("2>> in.mbox", ["in.mbox"], 32, {"posix"}),
    ("< in.mbox 2>> in.mbox", [], 32, {"posix", "windows"}),
    ("< in.mbox >> in.mbox", ["", "out.mbox"], 32, {"posix"}),
    ("2>> in.mbox", ["in.mbox", "out.mbox"], 0, {"posix"}),
]


@case()
def console_text_never_lands_in_the_input(ctx):
    for redirections, args, status, platforms in CONSOLE_ON_THE_INPUT:
        if ctx.platform not in platforms:
            continue
        what = f"mboxclean {' '.join(args)} {redirections}"
        ctx.write("in.mbox", MAILBOX)
        ctx.write("out.mbox", b"keep\n")
        result = ctx.shell(redirections, *args)
        expect(result.returncode, status, f"exit status of {what}")
        printed = b"" if status else console(2)  # a complete run shows it on standard output
        expect(result.stdout + result.stderr, printed, f"printed by {what}")
        expect(ctx.read("in.mbox"), MAILBOX, f"input file after {what}")
        if "out.mbox" in args:
            expected = b"keep\n" if status else CLEANED
            expect(ctx.read("out.mbox"), expected, f"output file after {what}")


@case()
def standard_input_and_output_on_one_file_is_32(ctx):
    ctx.write("in.mbox", MAILBOX)
    expect_failure(ctx.shell("< in.mbox >> in.mbox"), 32)
    expect(ctx.read("in.mbox"), MAILBOX, "input file")


# /dev/full is a POSIX device; Windows has no always-full file.
@case("posix")
def full_disk_is_112(ctx):
    ctx.write("in.mbox", MAILBOX * 2000)
    result = ctx.run("in.mbox", "/dev/full")
    expect(result.returncode, 112, "exit status")
    expect(result.stderr, b"", "standard error")


# Under Wine a descriptor closed by the shell is reused by Wine itself and
# the program gets a standard output that fails writes with 6. A Windows
# process started without a usable standard output is checked in the Win32
# platform tests.
@case("posix")
def closed_standard_output_without_output_path_is_105_before_reading(ctx):
    ctx.write("in.mbox", MAILBOX)
    expect_failure(ctx.shell(">&-", "in.mbox"), 105)


@case("posix")
def closed_standard_output_with_output_path_is_105_at_the_first_message(ctx):
    ctx.write("in.mbox", MAILBOX)
    expect_failure(ctx.shell(">&-", "in.mbox", "out.mbox"), 105)
    expect(ctx.read("out.mbox"), b"", "output file")


@case()
def a_reader_that_goes_away_is_232(ctx):
    big = MAILBOX * 40000  # several megabytes: far more than any pipe holds
    ctx.write("in.mbox", big)
    process = subprocess.Popen(
        ctx.command("in.mbox"), cwd=ctx.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    head = process.stdout.read(100)
    process.stdout.close()
    status = process.wait(timeout=60)
    stderr = process.stderr.read()
    expect(head, (CLEANED * 2)[:100], "first bytes")
    # The Windows program passes the system's code on: ERROR_NO_DATA (232)
    # on a Windows pipe, ERROR_PIPE_NOT_CONNECTED (233) on the Linux pipe
    # Wine hands it here.
    statuses = {232, 233} if ctx.platform == "windows" else {232}
    expect(status in statuses, True, f"exit status {status} in {sorted(statuses)}")
    if b"Broken pipe" in stderr:
        raise AssertionError("an error message was printed")


# --- Standard handles set to non-blocking ------------------------------------------
# Whatever starts the program may hand it a pipe set to non-blocking; a read
# that finds no data yet, or a write that finds no room, is waited on.


@case("posix")
def a_non_blocking_input_pipe_is_waited_on(ctx):
    reader, writer = os.pipe()
    os.set_blocking(reader, False)
    process = subprocess.Popen(
        ctx.command(), cwd=ctx.folder, stdin=reader, stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    os.close(reader)
    time.sleep(0.3)
    os.write(writer, b"From a\n\nhello\n")
    os.close(writer)
    stdout, stderr = process.communicate(timeout=30)
    expect(process.returncode, 0, "exit status")
    expect(stdout, b"From a\n\nhello\n", "standard output")
    expect(stderr, console(1), "console text on standard error")


@case("posix")
def a_non_blocking_output_pipe_read_slowly_gets_every_byte(ctx):
    copies = 20_000_000 // len(MAILBOX) + 1  # a mailbox of 20 MB
    ctx.write("in.mbox", MAILBOX * copies)
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    with open(ctx.path("console.txt"), "wb") as console_file:
        process = subprocess.Popen(
            ctx.command("in.mbox"), cwd=ctx.folder, stdout=writer, stderr=console_file
        )
    os.close(writer)
    pieces = []
    with os.fdopen(reader, "rb", buffering=0) as pipe:
        while True:
            piece = pipe.read(32768)
            if not piece:
                break
            pieces.append(piece)
            time.sleep(0.001)  # slower than the program writes: the pipe fills
    status = process.wait(timeout=120)
    received = b"".join(pieces)
    expect(status, 0, "exit status")
    expect(len(received), len(CLEANED) * copies, "bytes received")
    expect(received == CLEANED * copies, True, "the output is the cleaned mailbox")
    expect(ctx.read("console.txt") == console(2 * copies), True, "console text")


# --- The two common uses in the README ---------------------------------------------
# Each runs the README's command itself, with real find, xargs, gzip and zcat.
# POSIX only: these are POSIX shell pipelines, and under Wine they would try
# Wine rather than the program.


def readme_command(ctx, line):
    """Runs one of the README's command lines under sh, with `mboxclean`
    standing for the program under test."""
    program = " ".join(shlex.quote(part) for part in ctx.command())
    return subprocess.run(
        ["sh", "-c", line.replace("mboxclean", program)],
        cwd=ctx.folder,
        capture_output=True,
        timeout=120,
    )


@case("posix")
def many_archives_at_once_with_find_and_xargs(ctx):
    second = MAILBOX.replace(b"alice", b"carol")
    inputs = {
        "archive/2023.mbox": (MAILBOX, CLEANED),
        "archive/lists/2024.mbox": (second, CLEANED.replace(b"alice", b"carol")),
        "archive/lists/empty.mbox": (b"", b""),
    }
    for name, (data, _) in inputs.items():
        ctx.write(name, data)
    result = readme_command(
        ctx, "find archive -name '*.mbox' -print0 | xargs -0 -P \"$(nproc)\" -I{} mboxclean {} {}.clean"
    )
    expect(result.returncode, 0, "exit status")
    expect(result.stderr, b"", "standard error")
    for name, (data, cleaned) in inputs.items():
        expect(ctx.read(name + ".clean"), cleaned, f"{name}.clean")
        expect(ctx.read(name), data, name)
    # The three summaries, in whatever order the processes ended.
    expect(result.stdout.count(SUMMARY_PREFIX.encode("cp866")), 3, "summary lines")
    leftovers = sorted(str(path.relative_to(ctx.folder)) for path in ctx.path("archive").rglob("*"))
    expected = sorted(
        ["archive/lists"] + list(inputs) + [name + ".clean" for name in inputs]
    )
    expect(leftovers, expected, "files in the archive")


@case("posix")
def compressed_archive_through_pipes(ctx):
    ctx.write("a.mbox.gz", gzip.compress(MAILBOX * 50))
    result = readme_command(ctx, "zcat a.mbox.gz | mboxclean | gzip > a.clean.mbox.gz")
    expect(result.returncode, 0, "exit status")
    expect(gzip.decompress(ctx.read("a.clean.mbox.gz")), CLEANED * 50, "cleaned mailbox")
    expect(result.stdout, b"", "standard output")
    expect(result.stderr, console(100), "console text on standard error")


# --- Every message whole -----------------------------------------------------------
# What mail readers and tools make of the cleaned mailbox, tried with the
# real ones: gpg, patch and Python's mailbox and email. They run natively,
# also when the program under test runs behind a runner.


def tool(name, package):
    """The path of a tool these cases need; scripts/test.sh installs it."""
    path = shutil.which(name)
    if path is None:
        raise AssertionError(f"{name} is not installed (Debian package {package})")
    return path


def cleaned_messages(ctx, data):
    """Cleans `data` (in.mbox to out.mbox); gives the cleaned mailbox read
    by Python's mailbox module, after checking the run and its summary."""
    ctx.write("in.mbox", data)
    result = ctx.run("in.mbox", "out.mbox")
    expect(result.returncode, 0, "exit status")
    box = mailbox.mbox(ctx.path("out.mbox"), create=False)
    expect(result.stdout, console(len(box)), "console: a progress line per message read back")
    return box


def without_trailing_blanks(data):
    return b"\n".join(line.rstrip(b" \t") for line in data.split(b"\n"))


# The signed part of a PGP/MIME message, with a line that ends in a space,
# indented lines and a "-- " line: every byte of it is signed.
SIGNED_PART = (
    b"Content-Type: text/plain; charset=us-ascii\n"
    b"\n"
    b"This line ends in a space \n"
    b"  indented, and ending in a TAB\t\n"
    b"\n"
    b"-- \n"
    b"Signer\n"
)


def signed_message(signature):
    return (
        b"From signer@example.org Mon Jan  1 00:00:00 2024\n"
        b"Subject: signed\n"
        b"Received: by relay\n"
        b"Content-Type: multipart/signed; boundary=\"sig\"; micalg=pgp-sha256;\n"
        b" protocol=\"application/pgp-signature\"\n"
        b"\n"
        b"--sig\n" + SIGNED_PART + b"\n--sig\n"
        b"Content-Type: application/pgp-signature\n"
        b"\n" + signature + b"\n--sig--\n"
    )


def signed_part_of(message_bytes):
    """The signed part as RFC 3156 has it checked: the bytes between the
    first two boundary lines, without the line end before the second, with
    every line end made CR LF."""
    body = message_bytes.split(b"\n--sig\n", 2)
    return body[1].replace(b"\n", b"\r\n")


def gpg(home, *args, data=None):
    return subprocess.run(
        [tool("gpg", "gnupg"), "--homedir", str(home), "--batch", "--quiet", *args],
        input=data,
        capture_output=True,
        timeout=120,
    )


@case()
def a_signed_message_still_verifies_with_gpg(ctx):
    home = ctx.path("gnupg")
    home.mkdir(mode=0o700)
    try:
        made = gpg(home, "--passphrase", "", "--quick-gen-key", "Signer <signer@example.org>",
                   "ed25519", "sign", "never")
        expect(made.returncode, 0, f"gpg --quick-gen-key ({made.stderr!r})")
        ctx.write("part", SIGNED_PART.replace(b"\n", b"\r\n"))
        signed = gpg(home, "--armor", "--detach-sign", "--output", "-", str(ctx.path("part")))
        expect(signed.returncode, 0, f"gpg --detach-sign ({signed.stderr!r})")

        def verifies(part):
            ctx.write("checked", part)
            ctx.write("checked.asc", signed.stdout)
            return gpg(home, "--verify", str(ctx.path("checked.asc")), str(ctx.path("checked")))

        message = signed_message(signed.stdout.strip())
        expect(verifies(signed_part_of(message)).returncode, 0, "gpg --verify before cleaning")
        # The check can fail: trimmed, as plain text is, the part is refused.
        trimmed = verifies(signed_part_of(without_trailing_blanks(message)))
        expect(b"BAD signature" in trimmed.stderr, True, "gpg refuses the trimmed part")

        box = cleaned_messages(ctx, message + MAILBOX)
        expect(len(box), 3, "messages read back")
        expect(box[0]["Received"], None, "the trace field")
        checked = verifies(signed_part_of(box.get_bytes(0)))
        expect(checked.returncode, 0, f"gpg --verify after cleaning ({checked.stderr!r})")
        expect(b"Good signature" in checked.stderr, True, "gpg says Good signature")
    finally:
        subprocess.run(["gpgconf", "--homedir", str(home), "--kill", "gpg-agent"],
                       capture_output=True, timeout=60)


ORIGINAL = b"first line\nremoved line that ends in a space \nlast line\n"
PATCH = (
    b"--- notes.txt\n"
    b"+++ notes.txt\n"
    b"@@ -1,3 +1,3 @@\n"
    b" first line\n"
    b"-removed line that ends in a space \n"
    b"+added line\n"
    b" last line\n"
)


def patch_message(patch):
    return (
        b"From dev@example.org Mon Jan  1 00:00:00 2024\n"
        b"Subject: [PATCH] notes\n"
        b"Content-Type: multipart/mixed; boundary=\"part\"\n"
        b"\n"
        b"--part\n"
        b"Content-Type: text/plain\n"
        b"\n"
        b"The patch is attached.  \n"
        b"--part\n"
        b"Content-Type: text/x-diff; name=\"notes.patch\"\n"
        b"Content-Disposition: attachment; filename=\"notes.patch\"\n"
        b"\n" + patch + b"\n--part--\n"
    )


def dry_run(ctx, patch):
    ctx.write("notes.txt", ORIGINAL)
    ctx.write("notes.patch", patch)
    return subprocess.run(
        [tool("patch", "patch"), "--dry-run", "-p0", "-i", "notes.patch"],
        cwd=ctx.folder,
        capture_output=True,
        timeout=60,
    )


@case()
def an_attached_patch_still_applies(ctx):
    # The check can fail: trimmed, the removed line no longer matches.
    expect(dry_run(ctx, without_trailing_blanks(PATCH)).returncode != 0, True,
           "patch --dry-run refuses the trimmed patch")
    box = cleaned_messages(ctx, patch_message(PATCH))
    expect(len(box), 1, "messages read back")
    parsed = email.message_from_bytes(box.get_bytes(0), policy=email.policy.default)
    attachments = [part for part in parsed.walk() if part.get_filename() == "notes.patch"]
    expect(len(attachments), 1, "attachments named notes.patch")
    taken = attachments[0].get_payload(decode=True)
    applied = dry_run(ctx, taken)
    expect(applied.returncode, 0, f"patch --dry-run ({applied.stdout!r})")
    expect(taken, PATCH, "the attached patch")


# A DOS text file, attached as plain text, ends in 0x1A: inside a message
# that is an ordinary byte, and the messages after it are all there.
DOS_MESSAGE = (
    b"From dos@example.org Mon Jan  1 00:00:00 2024\r\n"
    b"Subject: the old file\r\n"
    b"Content-Type: multipart/mixed; boundary=\"dos\"\r\n"
    b"\r\n"
    b"--dos\r\n"
    b"Content-Type: text/plain; name=\"README.TXT\"\r\n"
    b"Content-Disposition: attachment; filename=\"README.TXT\"\r\n"
    b"\r\n"
    b"Read me first.\r\n"
    b"\x1a\r\n"
    b"--dos--\r\n"
)


@case()
def a_dos_attachment_ending_in_0x1a_keeps_the_messages_after_it(ctx):
    box = cleaned_messages(ctx, DOS_MESSAGE + MAILBOX)
    expect(len(box), 3, "messages read back")
    expect([message["Subject"] for message in box], ["the old file", "Hello", "Re: Hello"],
           "subjects")
    parsed = email.message_from_bytes(box.get_bytes(0), policy=email.policy.default)
    attachment = next(part for part in parsed.walk() if part.get_filename() == "README.TXT")
    # The line end before the boundary belongs to the boundary.
    expect(attachment.get_payload(decode=True), b"Read me first.\n\x1a", "the attachment")
    # The same from standard input, a pipe.
    result = ctx.run(stdin=DOS_MESSAGE + MAILBOX)
    expect(result.returncode, 0, "exit status from a pipe")
    expect(result.stdout, ctx.read("out.mbox"), "the mailbox from a pipe")
    expect(result.stderr, console(3), "console text from a pipe")


@case()
def padding_of_0x1a_at_the_end_still_ends_the_input(ctx):
    padded = MAILBOX + b"\r\n\x1a\x1a\r\n" + b"\x1a" * 100000
    ctx.write("in.mbox", padded)
    result = ctx.run("in.mbox", "out.mbox")
    expect(result.returncode, 0, "exit status")
    expect(ctx.read("out.mbox"), CLEANED, "output file")
    expect(result.stdout, console(2), "console")
    result = ctx.run(stdin=padded)
    expect(result.returncode, 0, "exit status from a pipe")
    expect(result.stdout, CLEANED, "the mailbox from a pipe")


# Typed on a terminal, Ctrl-Z at the start of a line ends the input at
# once: the program must not wait for more. The terminal passes it on as a
# byte, not as the signal to stop the program; Enter is typed as CR, which
# a POSIX terminal hands on as LF and Wine's console as CR LF.
@case()
def ctrl_z_typed_on_a_terminal_ends_the_input_at_once(ctx):
    leader, follower = pty.openpty()
    attributes = termios.tcgetattr(follower)
    attributes[3] &= ~(termios.ISIG | termios.ECHO)
    termios.tcsetattr(follower, termios.TCSANOW, attributes)
    process = subprocess.Popen(
        ctx.command(), cwd=ctx.folder, stdin=follower, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE
    )
    try:
        if ctx.platform == "windows":
            # Wine's console reads the terminal in raw mode once it is set
            # up; what is typed before that is not read as typed.
            for _ in range(2400):
                if not termios.tcgetattr(follower)[3] & termios.ICANON or process.poll() is not None:
                    break
                time.sleep(0.05)
        os.write(leader, b"From a\r\rhello\r\x1a\r")
        stdout, stderr = process.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError("the program waited for more input after Ctrl-Z")
    finally:
        os.close(follower)
        os.close(leader)
    expect(process.returncode, 0, "exit status")
    expect(stdout, b"From a\n\nhello\n", "standard output")
    expect(stderr, console(1), "console text on standard error")


def content_length_message(sender, body):
    return (
        b"From " + sender + b" Mon Jan  1 00:00:00 2024\n"
        b"Subject: from " + sender + b"\n"
        b"Content-Length: " + str(len(body)).encode() + b"\n"
        b"Content-Type: text/plain\n"
        b"\n" + body
    )


@case()
def a_content_length_mailbox_is_read_back_whole(ctx):
    # Each Content-Length is true of its body as written; cleaning trims
    # the trailing spaces and cuts the footer, so it would be false after.
    bodies = [
        b"one   \nline  \n\n",
        b"two\n" + b"To unsubscribe from this group, send an email to:\n" + b"x@example.org\n\n",
        b"three\t\n",
    ]
    senders = [b"a@example.org", b"b@example.org", b"c@example.org"]
    data = b"".join(content_length_message(s, b) for s, b in zip(senders, bodies))
    box = cleaned_messages(ctx, data)
    expect(len(box), 3, "messages read back")
    expect([m["Subject"] for m in box], ["from " + s.decode() for s in senders], "subjects")
    expect([m["Content-Length"] for m in box], [None, None, None], "Content-Length fields")


# --- Fixtures --------------------------------------------------------------------


def fixture_case(folder, name):
    def run_fixture(ctx):
        source = folder / f"{name}.mbox"
        expected = (folder / f"{name}.expected.mbox").read_bytes()
        ctx.write("in.mbox", source.read_bytes())
        result = ctx.run("in.mbox", "out.mbox")
        expect(result.returncode, 0, "exit status")
        expect(ctx.read("out.mbox"), expected, f"output of {name}.mbox")

    return run_fixture


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--platform", choices=["posix", "windows"], default="posix")
    parser.add_argument("--only", default="")
    options = parser.parse_args()
    program = str(pathlib.Path(options.program).resolve())
    runner = shlex.split(options.runner)

    cases = list(CASES)
    for folder in FIXTURE_FOLDERS:
        for expected in sorted(folder.glob("*.expected.mbox")):
            name = expected.name[: -len(".expected.mbox")]
            cases.append((f"fixture_{name}", {"posix", "windows"}, fixture_case(folder, name)))

    passed = failed = skipped = 0
    for name, platforms, function in cases:
        if options.only not in name:
            continue
        if options.platform not in platforms:
            skipped += 1
            continue
        with tempfile.TemporaryDirectory(prefix="mboxclean-e2e-") as folder:
            ctx = Context(program, runner, options.platform, pathlib.Path(folder))
            if run_case(name, function, ctx):
                passed += 1
                print(f"ok   {name}")
            else:
                failed += 1
    print(f"end-to-end ({options.platform}): {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
