// Reading lines: terminators, the end of the input, and lines that span
// refills, at several buffer sizes and read sizes so that every boundary
// falls somewhere inside a line.
#include <gtest/gtest.h>

#include <algorithm>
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
using Lines = std::vector<std::string>;
using namespace std::string_literals;

// What ReadAll saw: the lines in order, and the stream layer's error code taken after the last
// line.
struct Reading {
  Lines lines;
  int io_error;
};

// Runs a TextStream of `blocks` blocks over `input`, stored as the file "in", with no read giving
// more than `read_limit` bytes. With `crlf` set, the cases below show that CR bytes vanish and
// trailing 0x1A padding is dropped. With it clear, 0x1A is an ordinary byte.
Reading ReadAll(const std::string& input, std::size_t blocks, std::size_t read_limit,
                bool crlf = true) {
  MemoryPlatform platform;
  platform.files["in"] = input;
  platform.read_limit = read_limit;
  Reading reading{};
  // Stream calls must run inside RunAsProcess, which installs the platform and resets the stream
  // layer's state before the body and after it.
  RunAsProcess(platform, [&] {
    TextStream stream(blocks);
    stream.Assign("in");
    stream.SetCrlf(crlf);
    stream.OpenForInput();
    while (!stream.AtEnd()) reading.lines.emplace_back(stream.ReadLine());
    // Taken inside the body, because RunAsProcess resets the stream layer's state once the body
    // ends.
    reading.io_error = IoError();
  });
  return reading;
}

struct Case {
  const char* name;
  std::string input;
  Lines expected;
};

// Sized against a 128-byte block (the read size checked below). With one block, k127 + "\r\n" puts
// the CR as the buffer's last byte and the LF in the next refill. k128 + "\n" puts the LF first in
// the next refill.
const std::string k127(127, 'x');
const std::string k128(128, 'x');

// Joins `times` copies of `text`; used for padding longer than the buffer.
std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// Joins expected line lists, so a case can write a long run of equal lines as Lines(n, line).
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A 0x1A where a line begins ends the input only when nothing but 0x1A, CR and LF follows to the
// end. Otherwise it starts an ordinary line. For example, "a\r\n\x1a\r\n\r\nFrom b\r\n" gives "a",
// "\x1a", "" and "From b", because text comes after the 0x1A.
const Case kCases[] = {
    {"empty input", "", {}},
    {"single LF", "\n", {""}},
    {"no terminator", "abc", {"abc"}},
    {"LF after the last line adds no line", "abc\n", {"abc"}},
    {"CR LF", "a\r\nb\r\n", {"a", "b"}},
    {"lone CR vanishes", "a\rb\n", {"ab"}},
    {"CR CR LF", "a\r\r\n", {"a"}},
    {"CR at the end of the input", "a\r", {"a"}},
    {"empty lines", "\n\r\n\n", {"", "", ""}},
    {"CR LF across a block boundary", k127 + "\r\nnext\n", {k127, "next"}},
    {"LF as the first byte of a block", k128 + "\nnext", {k128, "next"}},
    {"line of 255", std::string(255, 'a') + "\nb\n", {std::string(255, 'a'), "b"}},
    {"line of 256", std::string(256, 'a') + "\n", {std::string(256, 'a')}},
    {"line of 510", std::string(510, 'a') + "\n", {std::string(510, 'a')}},
    {"line of 100000 without terminator", std::string(100000, 'q'), {std::string(100000, 'q')}},
    {"NUL bytes are line bytes", "a\0b\n\0\n"s, {"a\0b"s, "\0"s}},
    {"0x1A alone is padding: no line", "\x1a", {}},
    {"0x1A after CR LF at the end is padding", "a\r\n\x1a", {"a"}},
    {"padding of 0x1A, CR and LF", "a\r\n\x1a\r\n\x1a\x1a\n\r\x1a", {"a"}},
    {"0x1A as the first byte, then text, begins a line", "\x1a" "abc\n", {"\x1a" "abc"}},
    {"0x1A after a terminator, then text, begins a line", "a\n\x1a" "b\nc\n",
     {"a", "\x1a" "b", "c"}},
    {"a DOS file's 0x1A, then the next message", "a\r\n\x1a\r\n\r\nFrom b\r\n",
     {"a", "\x1a", "", "From b"}},
    {"lines of 0x1A, then text", "a\n\x1a\n\x1a\x1a\r\n\rb", {"a", "\x1a", "\x1a\x1a", "b"}},
    {"0x1A inside a line is a byte", "a\x1a" "b\nc", {"a\x1a" "b", "c"}},
    {"0x1A ending the last line is a byte", "a\n\x1a\x1a" "b\x1a", {"a", "\x1a\x1a" "b\x1a"}},
    {"0x1A after a lone CR is a byte", "a\r\x1a\n", {"a\x1a"}},
    {"0x1A at a block boundary inside a line", k128 + "\x1a" "y\n", {k128 + "\x1a" "y"}},
    {"0x1A beginning a block, then text", k127 + "\n\x1a" "y\n", {k127, "\x1a" "y"}},
    {"0x1A beginning a block, padding to the end", k127 + "\n\x1a\r\n\x1a", {k127}},
    {"padding longer than the buffer, then text", "a\n" + Repeat("\x1a\x1a\r\n", 100) + "z\n",
     Lines{"a"} + Lines(100, "\x1a\x1a") + Lines{"z"}},
    {"padding longer than the buffer to the end", "a\n" + Repeat("\x1a\x1a\r\n", 100), {"a"}},
    {"a run of 0x1A longer than the buffer ends in text", "a\n" + std::string(300, '\x1a') + "z",
     {"a", std::string(300, '\x1a') + "z"}},
};

TEST(LineReader, SplitsLinesAtEveryBufferAndReadSize) {
  for (const Case& c : kCases) {
    // One and two blocks give buffers shorter than the long cases, so lines cross refills. 512
    // blocks holds most inputs in one fill.
    for (std::size_t blocks : {1, 2, 512}) {
      // A limit of 1 makes every byte its own refill, 7 splits reads unevenly, and the largest
      // size_t leaves only the buffer's capacity as the limit.
      for (std::size_t read_limit : {std::size_t{1}, std::size_t{7}, static_cast<std::size_t>(-1)}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", blocks " << blocks << ", reads of "
                                          << read_limit);
        const Reading reading = ReadAll(c.input, blocks, read_limit);
        EXPECT_EQ(reading.lines, c.expected);
        // No case is an error, including input that ends inside a line or inside padding.
        EXPECT_EQ(reading.io_error, 0);
      }
    }
  }
}

// A 0x1A where a line begins, at every offset against the one- and
// two-block buffers and the short reads, so that it falls at the end of a
// buffer, at the start of one and at the end of a refill, with the
// padding alone after it and with text after it.
TEST(LineReader, EndByteAtEveryOffsetEndsTheInputOnlyAsPadding) {
  // One ending placed after a line of x and its LF, with the lines it must add.
  struct Tail {
    std::string bytes;
    Lines lines;  // after the line of x
  };
  // The first, second and fifth tails are padding to the end and add no line. The others have text
  // after a 0x1A, so each of their 0x1A lines is kept.
  const Tail tails[] = {
      {"\x1a", {}},
      {"\x1a\r\n\x1a\n", {}},
      {"\x1a" "y\n", {"\x1a" "y"}},
      {"\x1a\r\ny", {"\x1a", "y"}},
      {"\x1a\n\x1a\x1a", {}},
      {"\x1a\n\x1a\x1a" "From z\n", {"\x1a", "\x1a\x1a" "From z"}},
  };
  // 0 to 258 bytes of x: past two 128-byte buffers and a few more. The LF and the 0x1A then fall
  // at every position against both buffer sizes and against the 5-byte reads.
  for (std::size_t offset = 0; offset < 2 * 128 + 3; ++offset) {
    for (const Tail& tail : tails) {
      const std::string line(offset, 'x');
      Lines expected{line};
      expected.insert(expected.end(), tail.lines.begin(), tail.lines.end());
      for (std::size_t blocks : {1, 2}) {
        for (std::size_t read_limit : {std::size_t{5}, static_cast<std::size_t>(-1)}) {
          SCOPED_TRACE(::testing::Message()
                       << "offset " << offset << ", tail " << ::testing::PrintToString(tail.bytes)
                       << ", blocks " << blocks << ", reads of " << read_limit);
          // The tail begins right after the LF, so its 0x1A is where a line begins.
          const Reading reading = ReadAll(line + "\n" + tail.bytes, blocks, read_limit);
          EXPECT_EQ(reading.lines, expected);
          EXPECT_EQ(reading.io_error, 0);
        }
      }
    }
  }
}

// How many Read calls the platform logged; opens and closes are left out.
std::size_t Reads(const MemoryPlatform& platform) {
  return std::count_if(platform.calls.begin(), platform.calls.end(),
                       [](const auto& call) { return call.kind == CallKind::kRead; });
}

// Typed on a terminal, Ctrl-Z ends the input at once: the program must not
// wait for the person to type more.
TEST(LineReader, OnATerminalTheEndByteEndsTheInputAtOnce) {
  // A character device here stands for a terminal.
  MemoryPlatform platform;
  platform.standard_input.kind = HandleKind::kCharacterDevice;
  platform.standard_input.data = "a\n\x1a\nmore typed later\n";
  platform.read_limit = 3;  // "a", LF and the 0x1A: one line as typed
  Lines lines;
  RunAsProcess(platform, [&] {
    TextStream stream;
    // An empty name makes the stream read standard input, as the lines read from
    // standard_input.data show.
    stream.Assign("");
    stream.OpenForInput();
    while (!stream.AtEnd()) lines.emplace_back(stream.ReadLine());
    EXPECT_TRUE(stream.AtEnd());
  });
  EXPECT_EQ(lines, Lines{"a"});
  // One read only: the stream stopped at the 0x1A without asking for "more typed later".
  EXPECT_EQ(Reads(platform), 1u);
}

// Once the padding is found to reach the end of the data, the end holds for
// every later request, without another read.
TEST(LineReader, EndAfterPaddingIsFinal) {
  MemoryPlatform platform;
  platform.files["in"] = "one\n\x1a\r\n";
  // Reads of 5 bytes end on the 0x1A, so the stream must read again to find the padding reaches
  // the end.
  platform.read_limit = 5;
  RunAsProcess(platform, [&] {
    TextStream stream(1);
    stream.Assign("in");
    stream.OpenForInput();
    EXPECT_EQ(stream.ReadLine(), "one");
    ASSERT_TRUE(stream.AtEnd());
    // Counted after the end is first known, so any later read would show up as a difference.
    const std::size_t reads = Reads(platform);
    EXPECT_TRUE(stream.AtEnd());
    // At the end, ReadLine gives an empty string.
    EXPECT_EQ(stream.ReadLine(), "");
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(Reads(platform), reads);
  });
}

// The buffer grows to hold a run of padding longer than itself, and is its
// own size again once the run is read: later reads ask for that size.
TEST(LineReader, AfterALongRunOfPaddingReadsAreTheirOwnSizeAgain) {
  MemoryPlatform platform;
  // 1000 0x1A bytes followed by text: longer than a 128-byte buffer, and not padding, so the
  // buffer has to grow to decide. The 2000-byte line then needs many reads after the run.
  platform.files["in"] = "a\n" + std::string(1000, '\x1a') + "b\n" + std::string(2000, 'c') + "\n";
  Lines lines;
  RunAsProcess(platform, [&] {
    TextStream stream(1);
    stream.Assign("in");
    stream.OpenForInput();
    while (!stream.AtEnd()) lines.emplace_back(stream.ReadLine());
  });
  EXPECT_EQ(lines, (Lines{"a", std::string(1000, '\x1a') + "b", std::string(2000, 'c')}));
  std::vector<std::size_t> sizes;
  for (const auto& call : platform.calls) {
    if (call.kind == CallKind::kRead) sizes.push_back(call.size);
  }
  // The 2000-byte line alone takes at least 16 reads of 128 bytes.
  ASSERT_GE(sizes.size(), 10u);
  // At least one read asked for more than 128 bytes: the grown buffer.
  EXPECT_GT(*std::max_element(sizes.begin(), sizes.end()), 128u);
  // The last five reads ask for 128 bytes again: the buffer is back to its own size.
  EXPECT_EQ(std::vector<std::size_t>(sizes.end() - 5, sizes.end()),
            std::vector<std::size_t>(5, 128));
}

// A failed read while looking past a 0x1A ends the input with its code.
TEST(LineReader, AReadFailureBehindTheEndByteEndsTheInputWithItsCode) {
  MemoryPlatform platform;
  platform.files["in"] = "a\n\x1a\nb\n";
  // The first read gets "a\n\x1a". The stream needs a second read to see what follows the 0x1A.
  platform.read_limit = 3;
  // Call 0 is the open, so call 2 is the second read.
  platform.FailCall(2, 30);  // the second read, behind the 0x1A
  Reading reading{};
  RunAsProcess(platform, [&] {
    TextStream stream;
    stream.Assign("in");
    stream.OpenForInput();
    EXPECT_EQ(stream.ReadLine(), "a");
    // The failed read ends the input, instead of giving the 0x1A as a line.
    EXPECT_TRUE(stream.AtEnd());
    reading.io_error = IoError();
  });
  EXPECT_EQ(reading.io_error, 30);
}

TEST(LineReader, WithoutLineBreakStyle0x1AIsAnOrdinaryByte) {
  // With crlf clear, a leading 0x1A starts a line and a lone 0x1A is a line of its own.
  EXPECT_EQ(ReadAll("\x1a" "a\n\x1a\n", 1, -1, false).lines, (Lines{"\x1a" "a", "\x1a"}));
}

TEST(LineReader, EndIsFinalAndNeedsNoFurtherRead) {
  MemoryPlatform platform;
  platform.files["in"] = "one\n";
  RunAsProcess(platform, [&] {
    TextStream stream(1);
    stream.Assign("in");
    stream.OpenForInput();
    ASSERT_FALSE(stream.AtEnd());
    EXPECT_EQ(stream.ReadLine(), "one");
    ASSERT_TRUE(stream.AtEnd());
    // The same count Reads gives, taken once the end is known.
    const auto reads = std::count_if(platform.calls.begin(), platform.calls.end(),
                                     [](const auto& call) { return call.kind == CallKind::kRead; });
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(stream.ReadLine(), "");
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(std::count_if(platform.calls.begin(), platform.calls.end(),
                            [](const auto& call) { return call.kind == CallKind::kRead; }),
              reads);
  });
}

TEST(LineReader, ReadsAFileInBufferSizedRequests) {
  MemoryPlatform platform;
  // Three times 65536 bytes without a terminator, read by a stream of the default size.
  platform.files["in"] = std::string(3 * 65536, 'z');
  RunAsProcess(platform, [&] {
    TextStream stream;
    stream.Assign("in");
    stream.OpenForInput();
    EXPECT_EQ(stream.ReadLine().size(), 3u * 65536);
  });
  for (const auto& call : platform.calls) {
    if (call.kind == CallKind::kRead) {
      // Every read asks for the default buffer's full 65536 bytes, the last one included.
      EXPECT_EQ(call.size, 65536u);
    }
  }
}

TEST(LineReader, AReadFailureEndsTheInputWithItsCode) {
  MemoryPlatform platform;
  platform.files["in"] = "a\nb\n";
  // Call 0 is the open, so the failure hits the first read.
  platform.FailCall(1, 30);  // the first read, after the open
  Reading reading{};
  RunAsProcess(platform, [&] {
    TextStream stream;
    stream.Assign("in");
    stream.OpenForInput();
    // A failed first read makes AtEnd true, with the read's code kept for IoError.
    EXPECT_TRUE(stream.AtEnd());
    reading.io_error = IoError();
  });
  EXPECT_EQ(reading.io_error, 30);
}

TEST(LineReader, StreamNotOpenForInputFailsWith104) {
  MemoryPlatform platform;
  int code = 0;
  RunAsProcess(platform, [&] {
    TextStream stream;
    stream.Assign("in");
    // Without OpenForInput, AtEnd still answers true, and the error code is set to
    // kNotOpenForInput.
    EXPECT_TRUE(stream.AtEnd());
    code = IoError();
  });
  EXPECT_EQ(code, error_code::kNotOpenForInput);
}

}  // namespace
}  // namespace mboxclean
