/*
 * Checks console output at three levels. In-process tests put a recording console in place of the
 * real one and compare the text and attributes that the write and print calls leave in it. The
 * locale tests pass the three variables' values as plain arguments, so the process's own
 * environment plays no part. The terminal tests run a demo program with or without a terminal and
 * compare its output byte for byte, since the same writes must come out differently in each
 * setting.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/posix/locale_codeset.h"
#include "tests/support/pty_run.h"
#include "tests/support/recording_console.h"

namespace {

using ferrow::testing::InstalledConsole;
using ferrow::testing::RecordingConsole;

// `length` characters that no shifted or cut copy of itself matches.
std::string pattern(std::size_t length) {
  std::string text;
  // Steps of 7 visit all 26 letters before repeating, and i / 26 starts each run one letter later:
  // index 0 gives 'a', 1 gives 'h', and 26 gives 'b', as 182 + 1 leaves 1.
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

TEST(Console, WritesGoToTheInstalledConsoleInTheirAttributes) {
  RecordingConsole screen;
  // Declared after the screen, so it is destroyed before the object it was given.
  InstalledConsole installed(screen);
  platform::console().setAttribute(0x0B);
  platform::console().clearScreen();
  platform::consoleWrite("Ferrow\r\n");
  platform::consolePrint("%s v.%u.%02u.\r\n", "Ferrow", 1u, 1u);
  platform::console().setAttribute(0x03);
  platform::consolePrint("Moving %s => %s\r\n", "A.PKT", "OUT\\A.PKT");

  // Writes in a row under one attribute are expected as a single span, so the two calls under 0x0B
  // make one entry.
  const std::vector<RecordingConsole::Span> expected = {
      {0x0B, "Ferrow\r\nFerrow v.1.01.\r\n"},
      {0x03, "Moving A.PKT => OUT\\A.PKT\r\n"},
  };
  EXPECT_EQ(screen.spans(), expected);
  EXPECT_EQ(screen.clears(), (std::vector<RecordingConsole::Clear>{{0x0B, 0}}));
}

// Lengths on both sides of any small first buffer the formatter may use, and far beyond it.
TEST(ConsolePrint, FormatsWholeTextsOfAnyLength) {
  for (const std::size_t length : {0u, 1u, 100u, 254u, 255u, 256u, 257u, 1000u, 5000u}) {
    RecordingConsole screen;
    InstalledConsole installed(screen);
    const std::string text = pattern(length);
    platform::consolePrint("%s", text.c_str());
    EXPECT_EQ(screen.text(), text) << "length " << length;
  }
}

TEST(ConsolePrint, MarksATextCutShortWhenTheHeapRefuses) {
  RecordingConsole screen;
  InstalledConsole installed(screen);
  const std::string text = pattern(5000);
  platform::faults::reset();
  platform::faults::failNth(platform::FaultPoint::allocate, 1, ENOMEM);
  platform::consolePrint("%s", text.c_str());
  // Saved and reset ahead of the ASSERTs, whose early return would otherwise leave the fault state
  // set for later tests.
  const bool fired = platform::faults::fired();
  platform::faults::reset();

  ASSERT_TRUE(fired);
  const std::string mark = " [text cut short: out of memory]";
  const std::string& shown = screen.text();
  // Keeps the unsigned subtraction below from wrapping round when the output is shorter than the
  // mark.
  ASSERT_GT(shown.size(), mark.size());
  EXPECT_EQ(shown.substr(shown.size() - mark.size()), mark);
  const std::string part = shown.substr(0, shown.size() - mark.size());
  EXPECT_FALSE(part.empty());
  EXPECT_EQ(text.compare(0, part.size(), part), 0) << "the part shown is not the text's start";
}

TEST(ConsoleLocale, Utf8IsReadFromTheGoverningVariable) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  };
  // The codeset lies between the dot and any '@', and has to match as a whole: "utf8" passes,
  // "UTF-88" does not.
  const Case cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, "de_DE.UTF-8@euro", "C", true},
      {"", "", "fr_FR.UTF-8", true},         // empty variables do not govern
      {"C", nullptr, "en_US.UTF-8", false},  // LC_ALL overrides LANG
      {nullptr, "POSIX", "en_US.UTF-8", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "en_US", false},
      {nullptr, nullptr, "C.UTF-88", false},
      {nullptr, nullptr, "en_US@UTF-8", false},  // a modifier, not a codeset
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// Whichever of the three variables are set, and in whichever of them the UTF-8 one is, the first
// that is set and not empty governs: LC_ALL, then LC_CTYPE, then LANG.
TEST(ConsoleLocale, LcAllOverridesLcCtypeWhichOverridesLang) {
  const char* const values[] = {nullptr, "", "C", "en_US.UTF-8"};
  for (const char* lcAll : values) {
    for (const char* lcCtype : values) {
      for (const char* lang : values) {
        const char* governing = "C";
        // Runs from the weakest variable to the strongest, so the last non-empty value wins: LANG
        // "en_US.UTF-8" with LC_ALL "C" ends as "C".
        for (const char* value : {lang, lcCtype, lcAll}) {
          if (value != nullptr && value[0] != '\0') governing = value;
        }
        EXPECT_EQ(platform::localeIsUtf8(lcAll, lcCtype, lang),
                  std::string(governing) == "en_US.UTF-8")
            << (lcAll ? lcAll : "-") << " " << (lcCtype ? lcCtype : "-") << " "
            << (lang ? lang : "-");
      }
    }
  }
}

// The demo program's output: a clear in 0x0B, the banner, "café" and a lone UTF-8 lead byte in
// 0x1E, a "\r\n" split across two writes, an empty line, a 3000-character line; then exit code 3.
const std::string kDots(3000, '.');
// Two literals, because 'D' is a hex digit and would be read into the escape. ESC D moves down one
// line in the same column.
const std::string kIndex =
    "\x1b"
    "D";

ferrow::testing::RunResult runDemo(bool withTerminal, std::vector<std::string> environment) {
  ferrow::testing::RunOptions options;
  options.argv = {FERROW_CONSOLE_DEMO};
  options.withTerminal = withTerminal;
  options.environment = std::move(environment);
  return ferrow::testing::runProgram(options);
}

TEST(ConsoleOnTerminal, Utf8TerminalGetsColoursIndexAndGlyphs) {
  const auto run = runDemo(true, {"LANG=C.UTF-8"});
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.exitCode, 3);
  // Attribute 0x0B becomes 96;40 and 0x1E becomes 93;44, as ANSI swaps the red and blue bits.
  // Bytes that are not valid UTF-8 are shown as their code page 437 glyphs, 0xE1 as C3 9F and the
  // lone 0xC3 as E2 94 9C, while the valid "é" passes unchanged.
  EXPECT_EQ(run.terminal,
            "\x1b[96;40m\x1b[H\x1b[2J"
            "Ferrow v.1.01.\xC3\x9F"
            "0\r" +
                kIndex +
                "\x1b[93;44m"
                "caf\xC3\xA9 \xE2\x94\x9C\r" +
                kIndex + "next\r" + kIndex + kIndex + kDots + "|\r" + kIndex + "\x1b[0m");
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError, "");
}

TEST(ConsoleOnTerminal, TerminalOutsideUtf8GetsTheBytesAsTheyAre) {
  // LC_ALL governs here, so the UTF-8 in LANG must have no effect.
  const auto run = runDemo(true, {"LC_ALL=C", "LANG=C.UTF-8"});
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.terminal,
            "\x1b[96;40m\x1b[H\x1b[2J"
            "Ferrow v.1.01.\xE1"
            "0\r" +
                kIndex +
                "\x1b[93;44m"
                "caf\xC3\xA9 \xC3\r" +
                kIndex + "next\r" + kIndex + kIndex + kDots + "|\r" + kIndex + "\x1b[0m");
  EXPECT_EQ(run.standardOutput, "");
}

TEST(ConsoleOnTerminal, WithoutTerminalPlainUtf8LinesGoToStandardError) {
  // The plain text is UTF-8 whatever the locale.
  const auto run = runDemo(false, {"LC_ALL=C"});
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.exitCode, 3);
  // No colour or cursor sequences appear, and each "\r\n" arrives as a bare "\n", even the one
  // split across two writes.
  EXPECT_EQ(run.standardError,
            "Ferrow v.1.01.\xC3\x9F"
            "0\n"
            "caf\xC3\xA9 \xE2\x94\x9C\n"
            "next\n"
            "\n" +
                kDots + "|\n");
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.terminal, "");
}

}  // namespace
