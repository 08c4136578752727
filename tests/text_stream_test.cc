// Writing: when bytes reach a file, a terminal or the console, what a failed
// write leaves behind, and opening, closing and the stream layer's own codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/memory_platform.h"
#include "textio/error_codes.h"
#include "textio/failure_exit.h"
#include "textio/text_stream.h"

namespace mboxclean {
namespace {

using testing::CallKind;
using testing::MemoryPlatform;
using testing::RunAsProcess;
using testing::RunProgram;
using Sizes = std::vector<std::size_t>;

// One block of 128 bytes, traced: 100 a's stay buffered; adding 100 b's makes 200, so one full
// 128-byte write goes out and 72 bytes stay behind. The 300 c's top those 72 up to a second full
// block, send a third 128 straight on, and leave 116 for Close, which gives the write sizes 128,
// 128, 128 and 116 for all 500 bytes.
TEST(TextStreamOutput, FileGetsWholeBuffersThenTheRestAtClose) {
  MemoryPlatform platform;
  RunAsProcess(platform, [&] {
    TextStream out(1);  // one 128-byte block
    out.Assign("out");
    out.OpenForOutput();
    out.WriteText(std::string(100, 'a'));
    out.EndStatement();
    EXPECT_EQ(platform.files["out"], "") << "a file waits for a full buffer";
    out.WriteText(std::string(100, 'b'));
    out.EndStatement();
    EXPECT_EQ(platform.files["out"].size(), 128u);
    out.WriteText(std::string(300, 'c'));  // fills one buffer, then one more straight through
    EXPECT_EQ(platform.files["out"].size(), 384u);
    out.Close();
    EXPECT_EQ(IoError(), 0);
  });
  EXPECT_EQ(platform.files["out"], std::string(100, 'a') + std::string(100, 'b') +
                                       std::string(300, 'c'));
  EXPECT_EQ(platform.WriteSizes("out"), (Sizes{128, 128, 128, 116}));
}

// A character-device standard output is flushed at the end of each statement and at each line end,
// not when its buffer fills.
TEST(TextStreamOutput, TerminalGetsEveryStatementAtOnce) {
  MemoryPlatform platform;
  platform.standard_output.kind = HandleKind::kCharacterDevice;
  RunAsProcess(platform, [&] {
    TextStream out;
    out.Assign("");
    out.OpenForOutput();
    out.WriteText("one");
    out.WriteChar(' ');
    EXPECT_EQ(platform.standard_output.data, "");
    out.EndStatement();
    EXPECT_EQ(platform.standard_output.data, "one ");
    out.WriteInt(2);
    out.WriteLineEnd();
    // WriteLineEnd pushed "2\r\n" out by itself, so the second write is 3 bytes and no
    // EndStatement was needed.
    EXPECT_EQ(platform.standard_output.data, "one 2\r\n");
  });
  EXPECT_EQ(platform.WriteSizes("<stdout>"), (Sizes{4, 3}));
}

// The extremes matter most: the int64 minimum has no positive int64 counterpart, so its digits
// cannot come from first negating the value.
TEST(TextStreamOutput, WriteIntWritesPlainDecimal) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {12345, "12345"},
               {-7, "-7"},
               {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
               {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}};
  for (const auto& c : cases) {
    // A new platform for each case, so that "out" holds only that case's digits.
    MemoryPlatform platform;
    RunAsProcess(platform, [&] {
      TextStream out;
      out.Assign("out");
      out.OpenForOutput();
      out.WriteInt(c.value);
      out.Close();
    });
    EXPECT_EQ(platform.files["out"], c.text);
  }
}

// A new stream ends lines with "\r\n"; SetCrlf(false) switches the next line ends to "\n" alone.
TEST(TextStreamOutput, LineEndFollowsTheLineBreakStyle) {
  MemoryPlatform platform;
  RunAsProcess(platform, [&] {
    TextStream out;
    out.Assign("out");
    out.OpenForOutput();
    out.WriteLineEnd();
    out.SetCrlf(false);
    out.WriteLineEnd();
    out.Close();
  });
  EXPECT_EQ(platform.files["out"], "\r\n\n");
}

TEST(TextStreamOutput, AFailedWriteLosesItsBytesAndNothingFollowsIt) {
  MemoryPlatform platform;
  int code = 0;
  RunAsProcess(platform, [&] {
    TextStream out(1);
    out.Assign("out");
    out.OpenForOutput();
    out.WriteText(std::string(128, 'a'));  // first write: fine
    // Fails the call whose index equals the number of calls recorded so far, which is the next
    // one, the write of the b's, with code 112.
    platform.FailCall(platform.calls.size(), 112);
    out.WriteText(std::string(128, 'b'));  // second write: fails
    // After a failed write, later bytes must be dropped so that the file never has data beyond a
    // gap; only the 128 a's may remain.
    out.WriteText(std::string(200, 'c'));  // must not reach the file after the gap
    out.Close();
    // Close does not replace the pending 112 with a code of its own.
    code = IoError();
  });
  EXPECT_EQ(code, 112);
  EXPECT_EQ(platform.files["out"], std::string(128, 'a'));
}

TEST(TextStreamOutput, CloseKeepsAStreamOpenWhenItsLastWriteFails) {
  MemoryPlatform platform;
  // Every write to "out" fails with 29, so the only write, the flush inside Close, fails.
  platform.FailWritesTo("out", 29);
  RunAsProcess(platform, [&] {
    TextStream out;
    out.Assign("out");
    out.OpenForOutput();
    out.WriteText("x");
    out.Close();
    EXPECT_EQ(IoError(), 29);
  });
  // No close reaches the platform: the stream stays open after its final flush failed.
  EXPECT_EQ(std::count_if(platform.calls.begin(), platform.calls.end(),
                          [](const auto& call) { return call.kind == CallKind::kClose; }),
            0);
}

// An output handle of undetermined kind is closed as soon as it is opened, so the last recorded
// call is a close, and the stream stays unusable: a later write fails with 105 too.
TEST(TextStreamOutput, UndeterminedHandleIsReleasedAndFailsWith105) {
  MemoryPlatform platform;
  platform.standard_output.kind = HandleKind::kUndetermined;
  int code = 0;
  RunAsProcess(platform, [&] {
    TextStream out;
    out.Assign("");
    out.OpenForOutput();
    code = IoError();
    ClearIoError();
    out.WriteText("x");
    EXPECT_EQ(IoError(), error_code::kNotOpenForOutput);
  });
  EXPECT_EQ(code, error_code::kNotOpenForOutput);
  ASSERT_FALSE(platform.calls.empty());
  EXPECT_EQ(platform.calls.back().kind, CallKind::kClose);
}

// The output names the file already open for input, so the open fails with 32 before anything
// truncates it.
TEST(TextStreamOutput, OutputThatIsTheOpenInputFailsWith32AndLeavesItIntact) {
  MemoryPlatform platform;
  platform.files["box"] = "From a\n";
  int code = 0;
  RunAsProcess(platform, [&] {
    TextStream in, out;
    in.Assign("box");
    in.OpenForInput();
    out.Assign("box");
    out.OpenForOutput();
    code = IoError();
  });
  EXPECT_EQ(code, error_code::kSharingViolation);
  EXPECT_EQ(platform.files["box"], "From a\n");
}

// Closing a stream on standard output flushes it but leaves the handle open, so the second write
// still arrives and neither Close reports an error.
TEST(TextStreamLifecycle, StandardHandleStaysOpenAfterClose) {
  MemoryPlatform platform;
  RunAsProcess(platform, [&] {
    TextStream out;
    out.Assign("");
    out.OpenForOutput();
    out.WriteText("a");
    out.Close();
    out.WriteText("b");
    out.Close();
    EXPECT_EQ(IoError(), 0);
  });
  EXPECT_EQ(platform.standard_output.data, "ab");
}

// Closing or ending a statement on a stream that was never opened gives 103, writing to it gives
// 105, and the console before its first write has nothing to flush and gives 0.
TEST(TextStreamLifecycle, ClosedStreamCodes) {
  MemoryPlatform platform;
  std::vector<int> codes;
  RunAsProcess(platform, [&] {
    TextStream stream;
    stream.Assign("f");
    stream.Close();
    codes.push_back(IoError());
    ClearIoError();
    stream.EndStatement();
    codes.push_back(IoError());
    ClearIoError();
    stream.WriteChar('x');
    codes.push_back(IoError());
    ClearIoError();
    ConsoleOut().EndStatement();  // the console before its first write: nothing
    codes.push_back(IoError());
  });
  EXPECT_EQ(codes, (std::vector<int>{103, 103, 105, 0}));
}

TEST(ConsoleStream, OpensOnStandardOutputAtItsFirstWrite) {
  MemoryPlatform platform;
  platform.standard_output.kind = HandleKind::kCharacterDevice;
  RunAsProcess(platform, [&] {
    // The console makes no platform call until it is first written to.
    EXPECT_TRUE(platform.calls.empty());
    ConsoleOut().WriteText("hi");
    ConsoleOut().EndStatement();
  });
  EXPECT_EQ(platform.standard_output.data, "hi");
}

// The mailbox stream is on standard output, so the console text goes to standard error and the two
// outputs stay apart.
TEST(ConsoleStream, MovesToStandardErrorWhenStandardOutputCarriesTheMailbox) {
  MemoryPlatform platform;
  RunAsProcess(platform, [&] {
    TextStream mailbox;
    mailbox.Assign("");
    mailbox.OpenForOutput();
    mailbox.WriteText("data");
    ConsoleOut().WriteText("progress");
    ConsoleOut().Flush();
    mailbox.Close();
  });
  EXPECT_EQ(platform.standard_output.data, "data");
  EXPECT_EQ(platform.standard_error.data, "progress");
}

// A shell's `>> in.mbox` or `2>> in.mbox` makes a standard handle the very
// file being read. Where the console text would go there, the run fails
// with 32 before the output is created or truncated; a standard handle
// that receives nothing may be the input.
TEST(ConsoleStream, ConsoleTextNeverLandsInTheInput) {
  const std::string mailbox = "From a\n\nhello\n";
  const struct {
    const char* name;
    const char* input_path;
    const char* output_path;
    const char* stdin_file;  // "": standard input is a pipe of its own
    const char* stdout_file;
    const char* stderr_file;
    HandleKind stdout_kind;
    int status;
  } cases[] = {
      {"named output, standard output appends to the input", "in", "out", "", "in", "",
       HandleKind::kDiskOrPipe, 32},
      {"mailbox on a pipe, standard error appends to the input", "in", "", "", "", "in",
       HandleKind::kDiskOrPipe, 32},
      {"standard input, mailbox on a pipe, standard error appends to the input", "", "", "in", "",
       "in", HandleKind::kDiskOrPipe, 32},
      {"standard input, named output, standard output appends to the input", "", "out", "in", "in",
       "", HandleKind::kDiskOrPipe, 32},
      {"mailbox on standard output appending to the input", "in", "", "", "in", "",
       HandleKind::kDiskOrPipe, 32},
      // Standard error gets nothing beside a named output, or beside a
      // mailbox on a terminal, which takes the console text itself.
      {"named output, standard error is the input", "in", "out", "", "", "in",
       HandleKind::kDiskOrPipe, 0},
      {"mailbox on a terminal, standard error is the input", "in", "", "", "", "in",
       HandleKind::kCharacterDevice, 0},
      {"named output, standard output appends to another file", "in", "out", "", "log", "",
       HandleKind::kDiskOrPipe, 0},
  };
  // Each case gets a fresh platform, so files and recorded calls never carry over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform platform;
    platform.files["in"] = mailbox;
    platform.files["out"] = "keep\n";
    platform.standard_input.file = c.stdin_file;
    platform.standard_output.file = c.stdout_file;
    platform.standard_output.kind = c.stdout_kind;
    platform.standard_error.file = c.stderr_file;
    EXPECT_EQ(RunProgram(platform, c.input_path, c.output_path), c.status);
    EXPECT_EQ(platform.files["in"], mailbox) << "the input was changed";
    // An empty output path means the mailbox goes to standard output.
    const bool named_output = c.output_path[0] != '\0';
    // A failing run must not create or truncate any output, so "out" keeps its old contents, no
    // open for output is recorded and neither standard handle gets a byte.
    if (c.status != 0) {
      EXPECT_EQ(platform.files["out"], "keep\n");
      for (const auto& call : platform.calls) EXPECT_NE(call.kind, CallKind::kOpenOutput);
      EXPECT_EQ(platform.standard_output.data + platform.standard_error.data, "");
    } else if (named_output) {
      EXPECT_EQ(platform.files["out"], mailbox);
    }
  }
}

TEST(ConsoleStream, AFailedOpenGives105AndTheNextWriteTriesAgain) {
  MemoryPlatform platform;
  platform.standard_output.kind = HandleKind::kCharacterDevice;
  // Fails the first platform call, the console's open of standard output, with 6.
  platform.FailCall(0, 6);
  std::vector<int> codes;
  RunAsProcess(platform, [&] {
    // A failed open leaves the console closed, drops "lost" and reports 105; the next write opens
    // it again and gets through.
    ConsoleOut().WriteText("lost");
    codes.push_back(IoError());
    ClearIoError();
    ConsoleOut().WriteText("shown");
    ConsoleOut().EndStatement();
    codes.push_back(IoError());
  });
  EXPECT_EQ(codes, (std::vector<int>{105, 0}));
  EXPECT_EQ(platform.standard_output.data, "shown");
}

// Worked: 300 gives 300 − 256 = 44; 256 and 0x10000 are multiples of 256 and would give 0, which
// is replaced by 31 so that a failure never looks like success; −1 gives 255.
TEST(FailureExit, StatusIsTheCodeModulo256AndNeverZero) {
  const struct {
    int code, status;
  } cases[] = {{2, 2}, {112, 112}, {232, 232}, {300, 44}, {256, 31}, {0x10000, 31}, {-1, 255}};
  for (const auto& c : cases) EXPECT_EQ(ExitStatusForCode(c.code), c.status) << c.code;
}

TEST(FailureExit, CheckIoEndsTheProcessOnlyWithAnErrorPending) {
  MemoryPlatform platform;
  // With no error pending, CheckIo returns and the body ends on its own, which RunAsProcess
  // reports as −1; with 5 pending, the process ends with status 5.
  EXPECT_EQ(RunAsProcess(platform, [] { CheckIo(); }), -1);
  EXPECT_EQ(RunAsProcess(platform, [] {
              SetIoError(5);
              CheckIo();
            }),
            5);
}

}  // namespace
}  // namespace mboxclean
