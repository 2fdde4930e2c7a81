#include "platform/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/code_page_437.h"

namespace {

using platform::RenderStyle;
using platform::TerminalRenderer;

struct StringSink final : platform::ByteSink {
  void put(const char* bytes, std::size_t length) override { bytes_.append(bytes, length); }
  std::string bytes_;
};

// Renders `writes`, one write() each, and returns the bytes the sink got (finish not called).
std::string render(RenderStyle style, const std::vector<std::string>& writes) {
  StringSink sink;
  {
    TerminalRenderer renderer(style, sink);
    for (const std::string& text : writes) renderer.write(text.data(), text.size());
  }
  return sink.bytes_;
}

const char kIndex[] =
    "\x1b"
    "D";

TEST(TerminalRenderer, AttributesBecomeSgrSequences) {
  struct Case {
    unsigned char attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x0B, "\x1b[96;40m"},   // bright cyan on black: the banner
      {0x03, "\x1b[36;40m"},   // cyan on black: the run
      {0x07, "\x1b[37;40m"},   // light grey on black: the usage screen
      {0x1E, "\x1b[93;44m"},   // yellow (bright brown) on blue
      {0x4F, "\x1b[97;41m"},   // white on red
      {0x62, "\x1b[32;43m"},   // green on brown
      {0x51, "\x1b[34;45m"},   // blue on magenta
      {0x70, "\x1b[30;47m"},   // black on light grey
      {0x8C, "\x1b[91;100m"},  // bright red on dark grey
      {0xF0, "\x1b[30;107m"},  // black on white
  };
  for (const Case& c : cases) {
    StringSink sink;
    TerminalRenderer renderer(RenderStyle::terminalUtf8, sink);
    renderer.setAttribute(c.attribute);
    EXPECT_EQ(sink.bytes_, "") << "a colour alone goes with the line that follows";
    renderer.handOn();
    EXPECT_EQ(sink.bytes_, c.sgr) << "attribute " << int{c.attribute};
  }
}

TEST(TerminalRenderer, ClearKeepsScrollbackAndFinishResets) {
  StringSink sink;
  TerminalRenderer renderer(RenderStyle::terminalUtf8, sink);
  renderer.setAttribute(0x0B);
  renderer.clearScreen();
  renderer.write("x", 1);
  renderer.finish();
  // The clear comes after the colour, so it fills the screen in it; no ESC [ 3 J.
  EXPECT_EQ(sink.bytes_, "\x1b[96;40m\x1b[H\x1b[2Jx\x1b[0m");
}

TEST(TerminalRenderer, TerminalTextTable) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"line ends", "a\r\nb\n\nc\r", std::string("a\r") + kIndex + "b" + kIndex + kIndex + "c\r"},
      {"banner beta sign",
       "v.1.01.\xE1"
       "0",
       "v.1.01.\xC3\x9F"
       "0"},
      {"valid two-byte UTF-8 passes", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"valid four-byte UTF-8 passes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lone lead byte at the end", "x\xC3", "x\xE2\x94\x9C"},  // ├
      {"lead byte cut short by a line end", "\xC3\r", "\xE2\x94\x9C\r"},
      {"three-byte sequence cut short", "\xE2\x82", "\xCE\x93\xC3\xA9"},         // Γé
      {"overlong form", "\xC0\xAF", "\xE2\x94\x94\xC2\xBB"},                     // └»
      {"overlong three-byte form", "\xE0\x80\x80", "\xCE\xB1\xC3\x87\xC3\x87"},  // αÇÇ
      {"highest overlong three-byte form", "\xE0\x9F\xBF", "\xCE\xB1\xC6\x92\xE2\x94\x90"},  // αƒ┐
      {"lowest three-byte form passes", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"four-byte form above the first plane passes", "\xF1\x80\x80\x80", "\xF1\x80\x80\x80"},
      {"surrogate", "\xED\xA0\x80", "\xCF\x86\xC3\xA1\xC3\x87"},                       // φáÇ
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xE2\x8C\xA0\xC3\x89\xC3\x87\xC3\x87"},  // ⌠ÉÇÇ
      {"lone continuation byte", "\x80", "\xC3\x87"},                                  // Ç
      {"UTF-8 C1 control shows byte by byte", "\xC2\x9B", "\xE2\x94\xAC\xC2\xA2"},     // ┬¢
      {"escape shows as its glyph", "\x1b[2J", "\xE2\x86\x90[2J"},                     // ←[2J
      {"other controls show as glyphs", std::string("\x01\t\x7F\0", 4),
       "\xE2\x98\xBA\xE2\x97\x8B\xE2\x8C\x82 "},  // ☺○⌂ and a space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(RenderStyle::terminalUtf8, {c.input}), c.expected) << c.name;
  }
}

TEST(TerminalRenderer, BytesTerminalWritesHighBytesAsTheyAre) {
  EXPECT_EQ(render(RenderStyle::terminalBytes, {"v\xE1"
                                                "0 caf\xC3\xA9\r\n"}),
            std::string("v\xE1"
                        "0 caf\xC3\xA9\r") +
                kIndex);
  EXPECT_EQ(render(RenderStyle::terminalBytes, {"\x1b[2J\x07"}), "?[2J?");
  // Such a terminal may take 0x80-0x9F for C1 controls: 0x9B would start a sequence.
  EXPECT_EQ(render(RenderStyle::terminalBytes, {"a\x9B"
                                                "2J\x80\x9F\xA0\xC2\x9B"}),
            "a?2J??\xA0\xC2?");
}

// A name is data: none of its bytes may move the cursor, start a line, or send a sequence, on a
// terminal of either kind or in the plain text of a log.
TEST(TerminalRenderer, NamesCannotSteerTheTerminalOrTheLog) {
  const std::string name("a\rb\nc\x1b[2Jd\x7F\x9B", 12);
  const struct {
    RenderStyle style;
    std::string expected;
  } cases[] = {
      {RenderStyle::terminalUtf8,
       "a\xE2\x99\xAA"
       "b\xE2\x97\x99"
       "c\xE2\x86\x90[2Jd\xE2\x8C\x82\xC2\xA2"},  // ♪◙←⌂¢
      {RenderStyle::terminalBytes, "a?b?c?[2Jd??"},
      {RenderStyle::plainText, "a\\rb\\nc\\x1b[2Jd\\x7f\xC2\xA2"},
  };
  for (const auto& c : cases) {
    StringSink sink;
    {
      TerminalRenderer renderer(c.style, sink);
      renderer.writeName(name.data(), name.size());
    }
    EXPECT_EQ(sink.bytes_, c.expected) << static_cast<int>(c.style);
  }
}

// The code-page-437 glyph of each byte, as UTF-8.
std::string glyphs(const std::string& bytes) {
  std::string out;
  for (const char byte : bytes) {
    char glyph[platform::kCp437Utf8MaxBytes];
    out.append(glyph, platform::cp437ToUtf8(static_cast<unsigned char>(byte), glyph));
  }
  return out;
}

// The control bytes: every byte below 0x20, and 0x7F.
std::vector<char> controlBytes() {
  std::vector<char> bytes;
  for (int byte = 0; byte < 0x20; ++byte) bytes.push_back(static_cast<char>(byte));
  bytes.push_back('\x7F');
  return bytes;
}

bool holdsAControlByte(const std::string& bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') return true;
  }
  return false;
}

// Renders `text` as one name and returns the bytes the sink got.
std::string renderName(RenderStyle style, const std::string& text) {
  StringSink sink;
  {
    TerminalRenderer renderer(style, sink);
    renderer.writeName(text.data(), text.size());
  }
  return sink.bytes_;
}

// Every control byte shows as its glyph on a UTF-8 terminal (0x1F too: ▼), as '?' on another, as
// an escape in the log; none reaches the host as a control.
TEST(TerminalRenderer, EveryControlByteInANameShowsAsAGlyphAndNeverActs) {
  for (const char control : controlBytes()) {
    const std::string byte(1, control);
    SCOPED_TRACE(::testing::Message() << "byte " << static_cast<int>(control));
    EXPECT_EQ(renderName(RenderStyle::terminalUtf8, byte), glyphs(byte));
    EXPECT_EQ(renderName(RenderStyle::terminalBytes, byte), "?");
    const std::string logged = renderName(RenderStyle::plainText, byte);
    EXPECT_FALSE(holdsAControlByte(logged)) << logged;
    EXPECT_EQ(logged[0], '\\');
    if (control != '\r' && control != '\n') {
      EXPECT_EQ(render(RenderStyle::terminalUtf8, {byte}), glyphs(byte)) << "as text";
    }
  }
  EXPECT_EQ(glyphs("\x1F"), "\xE2\x96\xBC");  // ▼
}

// A control byte in any position of a UTF-8 sequence ends it: the bytes before it show as glyphs
// and the control as its own, so "E2 82 1B [2J" in a name cannot clear the screen.
TEST(TerminalRenderer, AControlByteInsideAUtf8SequenceNeverActs) {
  for (const std::string sequence : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    for (std::size_t position = 1; position < sequence.size(); ++position) {
      for (const char control : controlBytes()) {
        std::string name = sequence;
        name[position] = control;
        name += "[2J";
        SCOPED_TRACE(::testing::Message() << sequence.size() << "-byte sequence, byte "
                                          << static_cast<int>(control) << " at " << position);
        const std::string before = name.substr(0, sequence.size());
        EXPECT_EQ(renderName(RenderStyle::terminalUtf8, name), glyphs(before) + "[2J");
        for (const RenderStyle style : {RenderStyle::terminalBytes, RenderStyle::plainText}) {
          EXPECT_FALSE(holdsAControlByte(renderName(style, name))) << static_cast<int>(style);
        }
      }
    }
  }
}

// A line is handed on as soon as it ends, so that a line of a run that then waits (a long copy)
// is on the screen and in the log meanwhile; text without a line end waits for the rest of it.
TEST(TerminalRenderer, AnEndedLineIsHandedOnAtOnce) {
  const struct {
    RenderStyle style;
    std::string line;
  } cases[] = {
      {RenderStyle::terminalUtf8, std::string("Moving A.PKT\r") + kIndex},
      {RenderStyle::terminalBytes, std::string("Moving A.PKT\r") + kIndex},
      {RenderStyle::plainText, "Moving A.PKT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    StringSink sink;
    TerminalRenderer renderer(c.style, sink);
    renderer.write("Moving ", 7);
    renderer.writeName("A.PKT", 5);
    EXPECT_EQ(sink.bytes_, "") << "an unfinished line waits";
    renderer.write("\r\n", 2);
    EXPECT_EQ(sink.bytes_, c.line);
  }
}

// Long texts pass the renderer's buffer many times over, with glyphs and sequences of every length
// landing on its boundaries.
TEST(TerminalRenderer, LongTextArrivesWhole) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    input +=
        "\xE1\xC3\xA9\xF0\x9F\x98\x80" + std::string(static_cast<std::size_t>(i % 7), 'x') + "\r\n";
    expected += "\xC3\x9F\xC3\xA9\xF0\x9F\x98\x80" +
                std::string(static_cast<std::size_t>(i % 7), 'x') + "\r" + kIndex;
  }
  EXPECT_EQ(render(RenderStyle::terminalUtf8, {input}), expected);
}

TEST(TerminalRendererPlain, LineEndsTable) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"CR LF and lone LF each end a line", {"Usage:\r\n\n", "Where:\r\n"}, "Usage:\n\nWhere:\n"},
      {"CR LF split across writes", {"a\r", "\nb\r\n"}, "a\nb\n"},
      {"CR LF split by empty write", {"a\r", "", "\n"}, "a\n"},
      {"lone CR dropped", {"a\rb"}, "ab"},
      {"lone CR at end of a write dropped", {"a\r", "b"}, "ab"},
      {"CR CR LF is one line end", {"a\r\r\n"}, "a\n"},
      {"beta sign and valid UTF-8",
       {"v\xE1"
        "0 caf\xC3\xA9 \xC3"},
       "v\xC3\x9F"
       "0 caf\xC3\xA9 \xE2\x94\x9C"},
      {"escape shows as its glyph", {"\x1b[0m"}, "\xE2\x86\x90[0m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(RenderStyle::plainText, c.writes), c.expected) << c.name;
  }
}

TEST(TerminalRendererPlain, NoEscapesNoClearing) {
  StringSink sink;
  TerminalRenderer renderer(RenderStyle::plainText, sink);
  renderer.setAttribute(0x0B);
  renderer.clearScreen();
  renderer.write("one\r", 4);
  renderer.setAttribute(0x03);
  renderer.write("\ntwo\r", 5);
  renderer.finish();
  // The attribute change between "\r" and "\n" leaves them one line end; the "\r" left at the
  // finish is dropped.
  EXPECT_EQ(sink.bytes_, "one\ntwo");
}

TEST(TerminalRendererCodePage, SampleGlyphs) {
  struct Case {
    unsigned char byte;
    char32_t point;
  };
  const Case cases[] = {
      {0x41, U'A'},      {0x00, U' '},      {0x01, U'\u263A'}, {0x1B, U'\u2190'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'}, {0xC9, U'\u2554'},
      {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::cp437CodePoint(c.byte), c.point) << "byte " << int{c.byte};
  }
}

// A slip in the table (a repeated row, a shifted entry) shows as a duplicate or an ASCII value.
TEST(TerminalRendererCodePage, UpperHalfIsDistinctNonAsciiAndEncodesAsUtf8) {
  std::set<char32_t> seen;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char32_t point = platform::cp437CodePoint(static_cast<unsigned char>(byte));
    EXPECT_GE(point, 0xA0u) << "byte " << byte;
    EXPECT_TRUE(seen.insert(point).second) << "byte " << byte << " repeats a glyph";

    char utf8[platform::kCp437Utf8MaxBytes];
    const std::size_t length = platform::cp437ToUtf8(static_cast<unsigned char>(byte), utf8);
    auto bits = [&](std::size_t i, unsigned mask) {
      return static_cast<char32_t>(static_cast<unsigned char>(utf8[i]) & mask);
    };
    char32_t decoded = 0;
    if (length == 2) decoded = bits(0, 0x1F) << 6 | bits(1, 0x3F);
    if (length == 3) decoded = bits(0, 0x0F) << 12 | bits(1, 0x3F) << 6 | bits(2, 0x3F);
    EXPECT_EQ(decoded, point) << "byte " << byte;
  }
}

// Where nobody watches the lines live, they are held in blocks: whole lines only, in order, at
// most the buffer's worth, and everything handed on before a wait for the disk and at the end.
TEST(TerminalRenderer, InBlocksWholeLinesWaitUntilTheBufferFillsOrTheyAreHandedOn) {
  struct CountingSink final : platform::ByteSink {
    std::vector<std::string> puts;
    void put(const char* bytes, std::size_t length) override { puts.emplace_back(bytes, length); }
  };
  CountingSink sink;
  std::string all;
  {
    TerminalRenderer renderer(RenderStyle::plainText, sink, platform::Holding::blocks);
    renderer.write("Moving A.PKT\r\n", 14);
    EXPECT_TRUE(sink.puts.empty()) << "an ended line waits in blocks";
    renderer.handOn();
    ASSERT_EQ(1u, sink.puts.size());
    EXPECT_EQ("Moving A.PKT\n", sink.puts[0]);
    all += sink.puts[0];
    // 1,000 lines of 43 bytes: a handful of writes, each of whole lines, none over 4 KiB.
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
      char line[64];
      const int length = std::snprintf(line, sizeof line, "Moving /VAR/SPOOL/OUT/%08d.PKT => IN\r\n", i);
      renderer.write(line, static_cast<std::size_t>(length));
      expected += std::string(line, static_cast<std::size_t>(length - 2)) + "\n";
    }
    renderer.write("no end yet", 10);
    const std::size_t before = sink.puts.size();
    EXPECT_LE(before - 1, 12u);
    for (std::size_t i = 1; i < before; ++i) {
      EXPECT_LE(sink.puts[i].size(), 4096u);
      EXPECT_EQ('\n', sink.puts[i].back()) << "whole lines only";
      all += sink.puts[i];
    }
    renderer.finish();
    for (std::size_t i = before; i < sink.puts.size(); ++i) all += sink.puts[i];
    EXPECT_EQ("Moving A.PKT\n" + expected + "no end yet", all) << "in order, nothing lost";
  }
  // Held in lines (a terminal, a log), each ended line goes at once.
  CountingSink lines;
  TerminalRenderer renderer(RenderStyle::plainText, lines, platform::Holding::lines);
  renderer.write("one\r\ntwo\r\n", 10);
  EXPECT_EQ(1u, lines.puts.size());
  renderer.write("three\r\n", 7);
  EXPECT_EQ(2u, lines.puts.size());
}


// A line longer than the buffer goes out in parts, each as full as the buffer allows, after the
// whole lines held before it: a long run of plain text is held as byte by byte.
TEST(TerminalRenderer, ALineLongerThanTheBufferIsHandedOnWhereTheBufferFills) {
  struct CountingSink final : platform::ByteSink {
    std::vector<std::size_t> sizes;
    std::string bytes;
    void put(const char* data, std::size_t length) override {
      sizes.push_back(length);
      bytes.append(data, length);
    }
  };
  const std::string longRun(9000, 'x');
  for (const platform::Holding holding : {platform::Holding::lines, platform::Holding::blocks}) {
    SCOPED_TRACE(holding == platform::Holding::lines ? "in lines" : "in blocks");
    CountingSink sink;
    {
      TerminalRenderer renderer(RenderStyle::plainText, sink, holding);
      renderer.write("A.PKT\r\n", 7);
      renderer.write("\xE1", 1);  // a glyph of two bytes just before the run
      renderer.write(longRun.data(), longRun.size());
      renderer.write("\r\n", 2);
    }
    // In lines, "A.PKT\n" goes at its end; in blocks, when the run fills the buffer behind it.
    const std::vector<std::size_t> expected{6, 4096, 4096, 811};
    EXPECT_EQ(sink.sizes, expected);
    EXPECT_EQ(sink.bytes, "A.PKT\n\xC3\x9F" + longRun + "\n");
  }
}
}  // namespace
