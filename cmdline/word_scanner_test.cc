/*
 * Pins down how a command line is cut into words, how a word is fetched by number or dropped from
 * the front, and how words are matched against a list of alternatives split by bars. Most tests
 * walk a table of lines, and the Words helper turns a line into a vector so that a row compares
 * whole. The single-pass tally has no table of its own: it is held to the answers of the separate
 * counting and fetching functions.
 */
#include "cmdline/word_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace volka {
namespace {

using namespace std::string_literals;

// Counts first, then fetches by number from 1, so the two functions check each other: a count too
// high adds empty words, one too low loses the last.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  const std::int16_t count = CountWords(text);
  for (std::int16_t n = 1; n <= count; ++n) words.push_back(GetWord(text, n));
  return words;
}

TEST(WordScannerTest, CutsWordsByTheThreeStates) {
  const struct {
    const char* name;
    // A std::string, not a char pointer, so that the row with a zero byte keeps what follows it.
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"empty", "", {}},
      {"blanks only", "    ", {}},
      {"controls only", "\t\x01\r", {}},
      {"blanks and controls separate", "  FREE\t300\x01 4  ", {"FREE", "300", "4"}},
      {"quotes stay in the word", "\"A B\" C", {"\"A B\"", "C"}},
      {"closing quote ends the word", "\"AB\"CD", {"\"AB\"", "CD"}},
      {"quote inside a word", "A\"B C\"D E", {"A\"B C\"", "D", "E"}},
      {"controls inside quotes become blanks", "\"A\tB\rC\"", {"\"A B C\""}},
      {"unclosed quote runs to the end", "X \"A B\tC", {"X", "\"A B C"}},
      {"trailing blanks go before the scan", "\"AB   ", {"\"AB"}},
      {"but not trailing controls", "\"AB\t ", {"\"AB "}},
      {"empty quotes", "\"\" \"", {"\"\"", "\""}},
      {"bytes from 7Fh up are word bytes", "\x7F\xFF \x82", {"\x7F\xFF", "\x82"}},
      {"zero byte separates", "A\0B"s, {"A", "B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Words(c.text), c.words) << c.name;
}

TEST(WordScannerTest, GetWordOutsideTheLine) {
  EXPECT_EQ(GetWord("A B", 0), "");
  EXPECT_EQ(GetWord("A B", -1), "");
  EXPECT_EQ(GetWord("A B", 3), "");
  EXPECT_EQ(GetWord("", 1), "");
}

TEST(WordScannerTest, WithoutFirstWordKeepsTheOthers) {
  const struct {
    std::string text;
    std::vector<std::string> rest;
  } cases[] = {
      {"M1 SAMPLE 18 $300", {"SAMPLE", "18", "$300"}},
      {"\tM2\tFREE", {"FREE"}},
      {"M3", {}},
      {"", {}},
      {"\"A B\"C \"D\tE\"", {"C", "\"D E\""}},
  };
  // Compares words, not raw text, so blanks left in front of the rest do not matter.
  for (const auto& c : cases) EXPECT_EQ(Words(WithoutFirstWord(c.text)), c.rest) << c.text;
}

// A match starts and ends at a bar or at an end of the list, which is why HELP|SOS is found but
// H|SOS is not: HELP follows H. The empty word is found only where two bars touch.
TEST(WordScannerTest, WordInListMatchesWholeAlternatives) {
  const struct {
    const char* list;
    const char* word;
    bool found;
  } cases[] = {
      {"?|H|HELP|SOS", "HELP", true},  {"?|H|HELP|SOS", "?", true},
      {"?|H|HELP|SOS", "SOS", true},   {"?|H|HELP|SOS", "HEL", false},
      {"?|H|HELP|SOS", "HELPS", false}, {"?|H|HELP|SOS", "", false},
      {"?|H|HELP|SOS", "help", true},  {"?|H|HELP|SOS", "h\x82lp", true},  // both sides folded
      {"?|H|HELP|SOS", "HELP|SOS", true},  // a run of alternatives
      {"?|H|HELP|SOS", "H|SOS", false},
      {"|A|", "a", true},              {"A", "A", true},
      {"A||B", "", true},              {"", "", false},
      {"A|", "A", true},               {"A|", "", false},   // a bar that ends the list
      {"|", "", false},                {"||", "", true},
      {"A|B", "b", true},              {"A|B", "A|B", true},
      {"SOS|", "SO", false},           {"?|H", "H\t", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WordInList(c.list, c.word), c.found) << c.list << " " << c.word;
}

TEST(WordScannerTest, CountsListAndSwitchWords) {
  const struct {
    const char* text;
    // Bare words count as list, words behind a single / or - as switches: in the second row HELP
    // and h make 2, /? and -SOS the other 2.
    std::int16_t list, switches;
  } cases[] = {
      {"FREE ? 300", 1, 0},
      {"/? -SOS HELP h X", 2, 2},
      {"//H --H / - -X", 0, 0},  // one prefix only, and something after it
      {"\"?\" /\"H\"", 0, 0},    // quoted words are no help words
      {"HELP|SOS", 1, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountListWords(c.text, "?|H|HELP|SOS"), c.list) << c.text;
    EXPECT_EQ(CountSwitchWords(c.text, "?|H|HELP|SOS"), c.switches) << c.text;
  }
}

TEST(WordScannerTest, TallyCountsWhatTheThreeCountsDo) {
  const char* const list = "?|H|HELP|SOS";
  for (const std::string& text :
       {"FREE ? 300"s, "/? -SOS HELP h X"s, "//H --H / - -X"s, "\"?\" /\"H\""s, "HELP|SOS"s, ""s,
        "  M2 $3F8 1  "s, "\t/HELP\x01?\"H X"s, "-\"A B\" /h\x82lp"s, "A\0?"s}) {
    const WordTally tally = TallyWords(text, list);
    EXPECT_EQ(tally.words, CountWords(text)) << text;
    EXPECT_EQ(tally.listWords, CountListWords(text, list)) << text;
    EXPECT_EQ(tally.switchWords, CountSwitchWords(text, list)) << text;
    // Runs from 0 to one past the last word, so both ends outside the line are compared too, as
    // far as the tally keeps words.
    for (std::int16_t n = 0; n <= tally.words + 1 && n <= WordTally::Kept; ++n) {
      std::string word(tally.Word(n));
      // GetWord gives controls inside quotes as blanks, so the tally's word is brought to that
      // form first. Without the unsigned cast, 82h would be negative where char is signed and turn
      // blank too.
      for (char& c : word) c = static_cast<unsigned char>(c) <= ' ' ? ' ' : c;
      EXPECT_EQ(word, GetWord(text, n)) << text << " word " << n;
    }
  }
  // An empty answer from Word therefore does not prove that the line has ended; the words count
  // does.
  EXPECT_EQ(TallyWords("A B C D E F G", list).Word(6), "F");
  EXPECT_EQ(TallyWords("A B C D E F G", list).Word(7), "");  // counted, not kept
}

}  // namespace
}  // namespace volka
