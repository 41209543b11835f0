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
// from one scan of the text.
struct WordTally {
  std::int16_t words = 0;
  std::int16_t listWords = 0;
  std::int16_t switchWords = 0;
};
WordTally TallyWords(std::string_view text, std::string_view list);

}  // namespace volka
