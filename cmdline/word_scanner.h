// Cutting a command line into words. Blanks and control characters
// separate words; a double quote opens a stretch in which they do not, and
// the quotes stay part of the word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace volka {

// The number of words in `text`.
std::int16_t CountWords(std::string_view text);

// Word `n` of `text` (counted from 1), or the empty string when there is none.
std::string GetWord(std::string_view text, std::int16_t n);

// `text` without its first word; the other words keep their text and order.
std::string WithoutFirstWord(std::string_view text);

// True when `word` is one of the "|"-separated alternatives of `list`,
// compared after folding both to capitals.
bool WordInList(std::string_view list, std::string_view word);

// How many words of `text` are alternatives of `list`.
std::int16_t CountListWords(std::string_view text, std::string_view list);

// How many words of `text` are "/" or "-" followed by an alternative of `list`.
std::int16_t CountSwitchWords(std::string_view text, std::string_view list);

// CountWords, CountListWords and CountSwitchWords of `text` and `list`,
// and the first words, from one scan of the text.
struct WordTally {
  static constexpr std::int16_t Kept = 6;

  std::int16_t words = 0;
  std::int16_t listWords = 0;
  std::int16_t switchWords = 0;
  // The first Kept words as they lie in the text: a quoted stretch keeps
  // its separators, where GetWord makes them blanks. Enough for a word
  // that is compared with a keyword or read as a number, which no word
  // with a quote in it is.
  std::string_view first[Kept];

  // Word `n` (counted from 1) in place, empty when there is none or it
  // was not kept.
  [[gnu::always_inline]] std::string_view Word(std::int16_t n) const { return n >= 1 && n <= Kept ? first[n - 1] : ""; }
};
WordTally TallyWords(std::string_view text, std::string_view list);

}  // namespace volka
