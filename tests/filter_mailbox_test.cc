// The message state machine, run as the whole program over in-memory files:
// separators, empty lines, held-back signature separators, lines before the
// first message, the console lines, and failures.
#include <gtest/gtest.h>

#include <string>

#include "filter/console_texts.h"
#include "filter/filter_mailbox.h"
#include "tests/memory_platform.h"
#include "textio/error_codes.h"

namespace mboxclean {
namespace {

using testing::MemoryPlatform;
using testing::RunProgram;
using namespace std::string_literals;

// One row of the table: the name shown in a failure's trace, the bytes of the input file, and the
// exact bytes the output file must hold.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// Concatenates `times` copies of `text`; a count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// Each row is run as the whole program from "in" to "out". The expected texts pin down the
// empty-line rules. For example, "From a\nH\n\nA\n\nFrom b\n" keeps one trailing empty line and
// adds a second before "From b". The last message's trailing empty lines and held "-- " vanish. In
// "many messages", 300 copies of "From x\nH\n\nbody\n\n" give the first message plain, then 299
// copies with two empty lines before each "From x". The final copy's empty line is dropped.
const Case kCases[] = {
    {"empty input", "", ""},
    {"header then three empty lines: one empty line",
     "From a\nH: 1\n\n\n\nbody\n", "From a\nH: 1\n\nbody\n"},
    {"spaces and TABs make an empty line", "From a\nH: 1\n \t \nbody\n", "From a\nH: 1\n\nbody\n"},
    {"trailing bytes are trimmed, CR LF becomes LF", "From a \r\nH: 1\t\r\n\r\nbody  \x01\r\n",
     "From a\nH: 1\n\nbody\n"},
    {"\"From\" without its space is no separator", "From a\nH\n\nx\nFrom\nFrom   \ny\n",
     "From a\nH\n\nx\nFrom\nFrom\ny\n"},
    {"separator anywhere, even in a header", "From a\nH\nFrom b\nH2\n", "From a\nH\nFrom b\nH2\n"},
    {"empty lines inside a body are kept", "From a\nH\n\nA\n\n\nB\n", "From a\nH\n\nA\n\n\nB\n"},
    {"held separator is written after the empty lines that follow it",
     "From a\nH\n\nA\n-- \n\nS\n", "From a\nH\n\nA\n\n-- \nS\n"},
    {"two held separators give one", "From a\nH\n\nA\n-- \n-- \nS\n", "From a\nH\n\nA\n-- \nS\n"},
    {"held separators with empty lines between give one, after the empty lines",
     "From a\nH\n\nA\n-- \n\n-- \nS\n", "From a\nH\n\nA\n\n-- \nS\n"},
    {"\"-- \" with more spaces is an ordinary line", "From a\nH\n\nA\n--   \n", "From a\nH\n\nA\n--   \n"},
    {"\"--\" is trimmed and ordinary", "From a\nH\n\nA\n-- \t\n--\n", "From a\nH\n\nA\n-- \t\n--\n"},
    {"dangling separator before the next message is dropped",
     "From a\nH\n\nA\n-- \nFrom b\n", "From a\nH\n\nA\nFrom b\n"},
    {"trailing empty lines give two empty lines before the next message",
     "From a\nH\n\nA\n\n\n\n\n-- \n\nFrom b\n", "From a\nH\n\nA\n\n\nFrom b\n"},
    {"one trailing empty line gives two as well", "From a\nH\n\nA\n\nFrom b\n",
     "From a\nH\n\nA\n\n\nFrom b\n"},
    {"text line right before the separator: no empty line", "From a\nH\n\nA\nFrom b\n",
     "From a\nH\n\nA\nFrom b\n"},
    {"header block then empty lines then the next message", "From a\nH\n\n\nFrom b\n",
     "From a\nH\n\n\nFrom b\n"},
    {"the last message's trailing empty lines and separator vanish",
     "From a\nH\n\nA\n\n-- \n\n", "From a\nH\n\nA\n"},
    {"NUL bytes pass through, and trail as control bytes", "From a\nH\0x\n\nb\0c\0\n"s,
     "From a\nH\0x\n\nb\0c\n"s},
    {"256 empty lines in a body are 256 empty lines",
     "From a\nH\n\nA\n" + std::string(256, '\n') + "B\n",
     "From a\nH\n\nA\n" + std::string(256, '\n') + "B\n"},
    {"256 empty lines end a header block", "From a\nH\n" + std::string(256, '\n') + "B\n",
     "From a\nH\n\nB\n"},
    {"lines before the first message are written with the body rules",
     "junk\n\n\n-- \nsig\n\n-- \nFrom a\nH\n", "junk\n\n\n-- \nsig\n\n\nFrom a\nH\n"},
    {"last line without terminator", "From a\nH\n\nlast", "From a\nH\n\nlast\n"},
    {"0x1A padding ends the input", "From a\nH\n\nA\r\n\x1a\r\n\x1a", "From a\nH\n\nA\n"},
    {"a DOS attachment's 0x1A is a byte of its line, and the next message follows",
     "From a\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nDOS text\r\n\x1a\n--b--\n"
     "From b\nH\n\nB\n",
     "From a\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nDOS text\n\x1a\n--b--\n"
     "From b\nH\n\nB\n"},
    {"a line of 0x1A in a plain-text body trims to an empty line, and the next message follows",
     "From a\nH\n\nA\n\x1a\nB\n\x1a" "From b\n", "From a\nH\n\nA\n\nB\n\x1a" "From b\n"},

    // A message that is not plain text: its body is written as read.
    {"body lines keep their trailing bytes, only CR LF becomes LF",
     "From a\nContent-Type: multipart/signed; x\n\nfirst  \r\n--b\nsigned \t\n\x01 \nend\x1a\n",
     "From a\nContent-Type: multipart/signed; x\n\nfirst  \n--b\nsigned \t\n\x01 \nend\x1a\n"},
    {"a line of spaces is text; empty lines are held as ever",
     "From a\nContent-Type: text/html\n\nA\n \n\n\t\n\n\nFrom b\n",
     "From a\nContent-Type: text/html\n\nA\n \n\n\t\n\n\nFrom b\n"},
    {"\"-- \" is held as ever, and a longer one is text",
     "From a\nContent-Type: text/html\n\nA\n-- \n\nS \n--  \n-- \n\n",
     "From a\nContent-Type: text/html\n\nA\n\n-- \nS \n--  \n"},
    {"header lines are trimmed, the first body line is written as read",
     "From a\nContent-Type: text/html \t\nSubject: s  \n\n \n\n  first  \n",
     "From a\nContent-Type: text/html\nSubject: s\n\n  first  \n"},
    {"a \"From \" line with trailing bytes starts a message, written trimmed",
     "From a\nContent-Type: text/html\n\nA \nFrom b \t\nH \n\nB \n",
     "From a\nContent-Type: text/html\n\nA \nFrom b\nH\n\nB\n"},
    {"\"From \" and blanks is no separator, written trimmed so as not to read as one",
     "From a\nContent-Type: text/html\n\nFrom \t\nFrom\t\n", "From a\nContent-Type: text/html\n\nFrom\nFrom\t\n"},
    {"text/plain in a parameter makes a plain-text message, trimmed",
     "From a\nContent-Type: multipart/related; type=\"text/plain\"\n\nA  \n",
     "From a\nContent-Type: multipart/related; type=\"text/plain\"\n\nA\n"},
    {"lines before the first message are trimmed", "junk \t\n \nFrom a\n", "junk\n\n\nFrom a\n"},
    {"Content-Length goes with its continuation lines",
     "From a\nContent-Length: 12\n\t3\nSubject: s\n\nbody\n", "From a\nSubject: s\n\nbody\n"},
    {"many messages", Repeat("From x\nH\n\nbody\n\n", 300),
     "From x\nH\n\nbody\n" + Repeat("\n\nFrom x\nH\n\nbody\n", 299)},
};

// Every row runs once with each line loop, each time on a fresh MemoryPlatform so no file carries
// over. The trace adds ", line by line" so a failure names the loop. Each run must exit 0, write
// exactly the expected bytes and leave the input file as it was.
TEST(FilterMailbox, Cases) {
  for (const Case& c : kCases) {
    for (const LineLoop loop : {LineLoop::kBulk, LineLoop::kLineByLine}) {
      SCOPED_TRACE(::testing::Message() << c.name << (loop == LineLoop::kBulk ? "" : ", line by line"));
      MemoryPlatform platform;
      platform.files["in"] = c.input;
      EXPECT_EQ(RunProgram(platform, "in", "out", loop), 0);
      EXPECT_EQ(platform.files["out"], c.expected);
      EXPECT_EQ(platform.files["in"], c.input);
    }
  }
}

// A progress line ends with a bare CR, unlike the summary, which ends with CR LF.
std::string Progress(int n) { return std::string(kProgressText) + std::to_string(n) + "\r"; }
std::string Summary(int n) {
  return std::string(kSummaryPrefix) + std::to_string(n) + std::string(kSummarySuffix) + "\r\n";
}

// "pre" stands before the first separator and counts as no message. So three "From " lines give
// exactly three progress lines, numbered from 1, and a summary of 3. With the mailbox in a named
// file, the console goes to standard output and standard error stays empty.
TEST(FilterMailbox, ConsoleShowsAProgressLinePerMessageAndTheSummary) {
  MemoryPlatform platform;
  platform.files["in"] = "pre\nFrom a\n\nFrom b\nFrom c\n";
  EXPECT_EQ(RunProgram(platform, "in", "out"), 0);
  EXPECT_EQ(platform.standard_output.data, Progress(1) + Progress(2) + Progress(3) + Summary(3));
  EXPECT_EQ(platform.standard_error.data, "");
}

// With no separators, no progress line is shown, the summary reports 0, and the output file still
// comes to exist, empty.
TEST(FilterMailbox, EmptyInputShowsOnlyTheSummary) {
  MemoryPlatform platform;
  platform.files["in"] = "";
  EXPECT_EQ(RunProgram(platform, "in", "out"), 0);
  EXPECT_EQ(platform.files["out"], "");
  EXPECT_EQ(platform.standard_output.data, Summary(0));
}

// Empty paths mean standard input and standard output. The mailbox then takes standard output, so
// the console text moves to standard error.
TEST(FilterMailbox, MailboxOnStandardOutputSendsConsoleTextToStandardError) {
  MemoryPlatform platform;
  platform.standard_input.data = "From a\nH\n\nbody\n";
  EXPECT_EQ(RunProgram(platform, "", ""), 0);
  EXPECT_EQ(platform.standard_output.data, "From a\nH\n\nbody\n");
  EXPECT_EQ(platform.standard_error.data, Progress(1) + Summary(1));
}

// When standard output is a character device and the mailbox is written to it too, the progress
// line for message 1 comes before that message's text. The summary comes after all of it.
TEST(FilterMailbox, OnATerminalMailboxAndConsoleInterleaveByStatement) {
  MemoryPlatform platform;
  platform.standard_output.kind = HandleKind::kCharacterDevice;
  platform.files["in"] = "From a\nbody\n";
  EXPECT_EQ(RunProgram(platform, "in", ""), 0);
  EXPECT_EQ(platform.standard_output.data, Progress(1) + "From a\nbody\n" + Summary(1));
}

// The UTF-8 counterparts of Progress and Summary, built the same way from the UTF-8 texts.
std::string ProgressUtf8(int n) {
  return std::string(kProgressTextUtf8) + std::to_string(n) + "\r";
}
std::string SummaryUtf8(int n) {
  return std::string(kSummaryPrefixUtf8) + std::to_string(n) + std::string(kSummarySuffixUtf8) +
         "\r\n";
}

// The console's encoding follows the handle it opens on, and nothing else:
// the mailbox's bytes are never converted, and a UTF-8 terminal that the
// console does not write to changes nothing.
TEST(FilterMailbox, ConsoleTextIsUtf8OnlyOnAUtf8Terminal) {
  // `output_kind` and the two `*_utf8` flags set what the platform reports for standard output and
  // standard error. An empty `output_path` sends the mailbox to standard output. The expected
  // texts are the exact bytes each stream must end with.
  struct Case {
    const char* name;
    HandleKind output_kind;
    bool output_utf8;
    bool error_utf8;
    const char* output_path;
    std::string expected_output;
    std::string expected_error;
  };
  // The body holds two bytes above 0x7F. Every row expects them back unchanged, whatever encoding
  // the console uses.
  const std::string mailbox = "From a\nH\n\n\x8e\xa1\n";
  // Reading across the rows: UTF-8 text appears only when the handle the console writes to is a
  // character device that reports a UTF-8 terminal. A device that is no terminal, or a disk or
  // pipe that claims UTF-8, gets the plain texts. In the last row the flag on standard output is
  // irrelevant because the console is on standard error.
  const Case cases[] = {
      {"console on a UTF-8 terminal", HandleKind::kCharacterDevice, true, false, "out",
       ProgressUtf8(1) + SummaryUtf8(1), ""},
      {"console on a device that is no terminal, such as /dev/null", HandleKind::kCharacterDevice,
       false, true, "out", Progress(1) + Summary(1), ""},
      {"console on a file whatever the platform says", HandleKind::kDiskOrPipe, true, true, "out",
       Progress(1) + Summary(1), ""},
      {"mailbox and console on one UTF-8 terminal", HandleKind::kCharacterDevice, true, false, "",
       ProgressUtf8(1) + mailbox + SummaryUtf8(1), ""},
      {"mailbox down a pipe, console on a UTF-8 terminal", HandleKind::kDiskOrPipe, false, true, "",
       mailbox, ProgressUtf8(1) + SummaryUtf8(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform platform;
    platform.standard_output.kind = c.output_kind;
    platform.standard_output.utf8_terminal = c.output_utf8;
    platform.standard_error.utf8_terminal = c.error_utf8;
    platform.files["in"] = mailbox;
    EXPECT_EQ(RunProgram(platform, "in", c.output_path), 0);
    EXPECT_EQ(platform.standard_output.data, c.expected_output);
    EXPECT_EQ(platform.standard_error.data, c.expected_error);
    // The output file is checked only in rows that name one; otherwise the mailbox was already
    // compared as part of standard output.
    if (*c.output_path != '\0') {
      EXPECT_EQ(platform.files["out"], mailbox);
    }
  }
}

// Opening a missing input fails with kFileNotFound before anything is written. The existing output
// keeps its bytes, and no console text appears.
TEST(FilterMailbox, MissingInputLeavesTheOutputUntouched) {
  MemoryPlatform platform;
  platform.files["out"] = "precious";
  EXPECT_EQ(RunProgram(platform, "missing", "out"), error_code::kFileNotFound);
  EXPECT_EQ(platform.files["out"], "precious");
  EXPECT_EQ(platform.standard_output.data, "");
}

// Naming the input as the output fails with kSharingViolation, and the mailbox keeps its contents.
TEST(FilterMailbox, OutputNamingTheInputFailsWith32BeforeWriting) {
  MemoryPlatform platform;
  platform.files["box"] = "From a\nH\n\nbody\n";
  EXPECT_EQ(RunProgram(platform, "box", "box"), error_code::kSharingViolation);
  EXPECT_EQ(platform.files["box"], "From a\nH\n\nbody\n");
}

// The platform gives a new output the permissions of the file it is asked
// to model it on: the named input, or none for standard input.
TEST(FilterMailbox, ANewOutputIsModelledOnTheNamedInput) {
  // Both runs share one platform. `created_like` maps each new output to the path it was modelled
  // on: "in" for the named input, and an empty string when reading standard input.
  MemoryPlatform platform;
  platform.files["in"] = "From a\n";
  platform.standard_input.data = "From a\n";
  ASSERT_EQ(RunProgram(platform, "in", "from file"), 0);
  ASSERT_EQ(RunProgram(platform, "", "from standard input"), 0);
  EXPECT_EQ(platform.created_like["from file"], "in");
  EXPECT_EQ(platform.created_like["from standard input"], "");
  EXPECT_EQ(platform.files["from file"], "From a\n");
}

// An undetermined kind of standard output keeps the console from opening. The run ends with
// kNotOpenForOutput both when the mailbox goes to a file and when it shares standard output.
TEST(FilterMailbox, ConsoleThatCannotOpenEndsTheRunWith105) {
  MemoryPlatform platform;
  platform.standard_output.kind = HandleKind::kUndetermined;
  platform.files["in"] = "From a\n";
  EXPECT_EQ(RunProgram(platform, "in", "out"), error_code::kNotOpenForOutput);
  EXPECT_EQ(RunProgram(platform, "in", ""), error_code::kNotOpenForOutput);
}

// Every write to standard output fails with 112, so only the console text is hit. The output file
// is complete, yet the run still exits with 112 rather than 0.
TEST(FilterMailbox, SummaryFailureAfterACompleteRunIsStillAFailure) {
  MemoryPlatform platform;
  platform.files["in"] = "From a\n";
  platform.FailWritesTo("<stdout>", 112);
  EXPECT_EQ(RunProgram(platform, "in", "out"), 112);
  EXPECT_EQ(platform.files["out"], "From a\n");
}

}  // namespace
}  // namespace mboxclean
