// The header rules, applied to a header block line by line as the state
// machine applies them: which lines are written, how a subject is cut, and
// what Skipping and PlainText are left at.
#include "filter/header_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace mboxclean {
namespace {

// The outcome of one block: the lines written, each cut to the length the rules returned, and the
// two flags as the last line left them.
struct Result {
  std::string kept;  // the written lines, each ended by LF
  bool skipping;
  bool plain_text;
};

// Runs every LF-ended line of `block` through the rules, starting from the
// state a "From " line leaves.
Result ApplyToBlock(std::string_view block) {
  // InHeader set, Skipping clear and PlainText set. A case that leaves its flags at their defaults
  // (false, true) therefore shows that no line changed them.
  FilterState state;
  state.InHeader = true;
  state.Skipping = false;
  state.PlainText = true;
  std::string kept;
  // Each pass takes the line up to its LF and passes it without the LF. Every block here ends with
  // LF, so the last pass empties the block.
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    // The result is either kDroppedLine or how many leading bytes of the line to keep. For a
    // subject it can be shorter than the line: "Subject: Hello - fido7.ru.general" keeps 14 bytes,
    // "Subject: Hello".
    if (const std::size_t length = ApplyHeaderRules(line, state); length != kDroppedLine) {
      kept.append(line.substr(0, length));
      // The LF is added back here because the length counts only bytes of the line, which was
      // passed without it.
      kept.push_back('\n');
    }
    // end + 1 also removes the LF, so the next pass starts at the next line.
    block.remove_prefix(end + 1);
  }
  return {kept, state.Skipping, state.PlainText};
}

// The expected flags default to the state ApplyToBlock starts from, so a case names only flags its
// lines must change.
struct Case {
  const char* name;
  std::string_view input;
  std::string_view expected;
  bool skipping = false;
  bool plain_text = true;
};

// Flags carry from line to line, so a case's lines depend on those before them. In "Content-Length
// is matched like every prefix", the last field "Content-Length:" is dropped with its "\t5" line,
// and Skipping stays set at the end of the block.
const Case kCases[] = {
    // Dropped fields and their continuation lines.
    {"a trace field goes with every continuation line, up to the next field",
     "Received: from host\n\tby relay\n  id 42\nTo: bob\n", "To: bob\n"},
    {"a dropped field at the end of the block leaves Skipping set",
     "To: bob\nReceived: from host\n\tby relay\n", "To: bob\n", true},
    {"a kept field's continuation lines are written",
     "Received: a\nSubject: Hello\n\tworld\n more\n", "Subject: Hello\n\tworld\n more\n"},
    {"a field right after a dropped one is judged afresh",
     "Received: a\n\tb\nSender: c\n d\nTo: e\n\tf\n", "To: e\n\tf\n"},
    {"a line that begins with a space is written when no field was dropped",
     " stray\n\tline\nTo: a\n", " stray\n\tline\nTo: a\n"},
    {"the prefixes are case-sensitive",
     "received: by host\nRETURN-PATH: <a@b>\nsender: c\nx-mailer: tool\nx-spam: yes\n",
     "received: by host\nRETURN-PATH: <a@b>\nsender: c\nx-mailer: tool\nx-spam: yes\n"},
    {"the prefixes include the colon",
     "Received by host\nSenders: a\nList-Unsubscribe-Post: b\nDelivered-To-Box: c\n",
     "Received by host\nSenders: a\nList-Unsubscribe-Post: b\nDelivered-To-Box: c\n"},
    {"a prefix counts only at the start of the line", "To: Received: x\nCc: X-Spam: y\n",
     "To: Received: x\nCc: X-Spam: y\n"},
    {"Content-Length goes, as cleaning changes the body it counts",
     "Content-Type: text/html\nContent-Length: 1234\nLines: 40\n",
     "Content-Type: text/html\nLines: 40\n", false, false},
    {"Content-Length is matched like every prefix: case and colon",
     "content-length: 5\nContent-Length 5\nContent-Lengths: 5\nContent-Length:\n\t5\n",
     "content-length: 5\nContent-Length 5\nContent-Lengths: 5\n", true},

    // Extension fields.
    {"X-Mailer and X-Priority are kept, also with a longer name",
     "X-Mailer: tool\nX-Priority: 3\nX-Mailer-Version: 2.1\nX-PriorityFlag: 1\n",
     "X-Mailer: tool\nX-Priority: 3\nX-Mailer-Version: 2.1\nX-PriorityFlag: 1\n"},
    {"other X- fields go with their continuation lines",
     "X-Spam-Level: *****\n\t*****\nX-Mail: a\nX-Original-Mailer: b\nX-\nX-priority: 1\nTo: c\n",
     "To: c\n"},
    {"a kept X- field after a dropped one", "X-Spam: yes\n\tmore\nX-Mailer: tool\n\tv2\n",
     "X-Mailer: tool\n\tv2\n"},

    // The subject tag.
    {"the tag and the space before it are cut", "Subject: Hello - fido7.ru.general\n",
     "Subject: Hello\n"},
    {"only the byte before the tag goes", "Subject: Hello  - fido7.x\n", "Subject: Hello \n"},
    {"the byte before may be a TAB", "Subject: Hello\t- fido7.x\n", "Subject: Hello\n"},
    {"everything after the first tag goes", "Subject: Re: a - fido7.b (was: c - fido7.d)\n",
     "Subject: Re: a\n"},
    {"a tag right after the colon leaves the field name whole", "Subject:- fido7.x\n",
     "Subject:\n"},
    {"a tag after the colon and one byte leaves the field name whole",
     "Subject: - fido7.x\nSubject:x- fido7.y\n", "Subject:\nSubject:\n"},
    {"no cut without the whole tag",
     "Subject: Hello - fido7\nSubject: a -fido7.x\nSubject: a - Fido7.x\n",
     "Subject: Hello - fido7\nSubject: a -fido7.x\nSubject: a - Fido7.x\n"},
    {"the tag is cut only from a Subject: line",
     "To: Hello - fido7.x\nsubject: a - fido7.x\nSubject: a\n b - fido7.c\n",
     "To: Hello - fido7.x\nsubject: a - fido7.x\nSubject: a\n b - fido7.c\n"},

    // The plain-text test.
    {"no Content-Type: line leaves PlainText on", "Subject: x\n", "Subject: x\n"},
    {"text/plain", "Content-Type: text/plain; charset=koi8-r\n",
     "Content-Type: text/plain; charset=koi8-r\n"},
    {"multipart", "Content-Type: multipart/alternative;\n\tboundary=\"b\"\n",
     "Content-Type: multipart/alternative;\n\tboundary=\"b\"\n", false, false},
    {"the type is compared case-sensitively", "Content-Type: Text/Plain\n",
     "Content-Type: Text/Plain\n", false, false},
    {"text/plain anywhere in the first line counts",
     "Content-Type: multipart/mixed; type=\"text/plain\"\n",
     "Content-Type: multipart/mixed; type=\"text/plain\"\n"},
    {"a type on a continuation line is not read", "Content-Type:\n\ttext/plain\n",
     "Content-Type:\n\ttext/plain\n", false, false},
    {"the last Content-Type: line decides, plain last",
     "Content-Type: text/html\nContent-Type: text/plain\n",
     "Content-Type: text/html\nContent-Type: text/plain\n"},
    {"the last Content-Type: line decides, plain first",
     "Content-Type: text/plain\nContent-Type: text/html\n",
     "Content-Type: text/plain\nContent-Type: text/html\n", false, false},
    {"a field name in lower case is no Content-Type: line", "content-type: text/html\n",
     "content-type: text/html\n"},
    {"a dropped field never sets PlainText", "X-Content-Type: text/html\n", "", true},
};

// All cases run in one test, so the trace names the case whose expectation failed.
TEST(HeaderRules, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result result = ApplyToBlock(c.input);
    EXPECT_EQ(result.kept, c.expected);
    EXPECT_EQ(result.skipping, c.skipping);
    EXPECT_EQ(result.plain_text, c.plain_text);
  }
}

// Each prefix appears three times: bare, with a value, and with TAB and space continuation lines.
// "To: a" before and "Cc: b" after show that the drop starts and stops at field boundaries.
TEST(HeaderRules, EveryDropListFieldGoesWithItsContinuationLines) {
  for (const char* name : {"Received:", "Return-Path:", "Delivered-To:", "FL-Build:", "Sender:",
                           "Distribution:", "List-Unsubscribe:", "Content-Length:"}) {
    SCOPED_TRACE(name);
    // A std::string, so that + can join it with the literals below.
    const std::string field(name);
    // The field name alone, with a value, and with continuation lines.
    EXPECT_EQ(
        ApplyToBlock("To: a\n" + field + "\n" + field + " value\n\tmore\n more\nCc: b\n").kept,
        "To: a\nCc: b\n");
  }
}

// The inline test of the first byte only shortens the way to a result the
// full rules give too: for lines that begin with every byte and go on as
// every rule's prefix does, in both states of Skipping.
TEST(HeaderRules, FirstByteShortcutAgreesWithTheFullRules) {
  // Each tail goes after every first byte. With the right byte it completes a rule's prefix, as
  // 'R' + "eceived: a" or 'X' + "-Spam: a". With the other 255 bytes it is a near miss. The empty
  // tail gives one-byte lines.
  const std::string_view tails[] = {"",
                                    "eceived: a",
                                    "eturn-Path: a",
                                    "elivered-To: a",
                                    "L-Build: a",
                                    "ender: a",
                                    "istribution: a",
                                    "ist-Unsubscribe: a",
                                    "-Spam: a",
                                    "-Priority: 1",
                                    "-Mailer: a",
                                    "ubject: a - fido7.b",
                                    "ontent-Type: text/html",
                                    "ontent-Length: 12",
                                    "\tcontinued"};
  // Every byte value, including NUL and bytes above 0x7F, cast to char as the first byte of the
  // line.
  for (int byte = 0; byte < 256; ++byte) {
    for (const std::string_view tail : tails) {
      for (const bool skipping : {false, true}) {
        const std::string line = static_cast<char>(byte) + std::string(tail);
        SCOPED_TRACE(testing::Message()
                     << "line " << testing::PrintToString(line) << (skipping ? ", skipping" : ""));
        FilterState inline_state;
        // The chained assignment sets both InHeader and PlainText.
        inline_state.InHeader = inline_state.PlainText = true;
        inline_state.Skipping = skipping;
        // A copy, so that both functions start from the same state and each changes only its own.
        FilterState full_state = inline_state;
        // The two must agree on the kept length and on both flags afterwards. Either could differ
        // even when the other matches.
        EXPECT_EQ(ApplyHeaderRules(line, inline_state),
                  internal::ApplyHeaderRulesSlowly(line, full_state));
        EXPECT_EQ(inline_state.Skipping, full_state.Skipping);
        EXPECT_EQ(inline_state.PlainText, full_state.PlainText);
      }
    }
  }
}

}  // namespace
}  // namespace mboxclean
