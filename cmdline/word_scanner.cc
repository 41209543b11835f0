#include "cmdline/word_scanner.h"

#include <vector>

#include "textutil/fold_upper.h"

namespace volka {

namespace {

constexpr char Quote = '"';

// Where a word lies in the scanned text. Only a quoted stretch can hold a
// separator, and there it reads as a blank: the word's text is its bytes
// with every separator made a blank, so the scan itself builds no string.
struct Word {
  std::size_t begin = 0;
  std::size_t end = 0;  // just after the word
};

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::vector<Word> ScanWords(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  const std::size_t begin = first == std::string_view::npos ? text.size() : first;
  const std::size_t end = last == std::string_view::npos ? text.size() : last + 1;

  enum class State { BetweenWords, InWord, InQuotes };
  State state = State::BetweenWords;
  std::vector<Word> words;
  words.reserve((end - begin + 1) / 2);  // the most words the text can hold
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    switch (state) {
      case State::BetweenWords:
        if (IsSeparator(c)) break;
        words.push_back({i, i + 1});
        state = c == Quote ? State::InQuotes : State::InWord;
        break;
      case State::InWord:
        if (IsSeparator(c)) {
          state = State::BetweenWords;
          break;
        }
        words.back().end = i + 1;
        if (c == Quote) state = State::InQuotes;
        break;
      case State::InQuotes:
        words.back().end = i + 1;
        if (c == Quote) state = State::BetweenWords;
        break;
    }
  }
  return words;
}

std::string TextOf(std::string_view text, const Word& word) {
  std::string result(text.substr(word.begin, word.end - word.begin));
  for (char& c : result) {
    if (IsSeparator(c)) c = ' ';
  }
  return result;
}

}  // namespace

std::int16_t CountWords(std::string_view text) {
  return static_cast<std::int16_t>(ScanWords(text).size());
}

std::string GetWord(std::string_view text, std::int16_t n) {
  if (n < 1) return {};
  const std::vector<Word> words = ScanWords(text);
  if (words.size() < static_cast<std::size_t>(n)) return {};
  return TextOf(text, words[static_cast<std::size_t>(n - 1)]);
}

std::string WithoutFirstWord(std::string_view text) {
  const std::vector<Word> words = ScanWords(text);
  if (words.empty()) return {};
  return std::string(text.substr(words.front().end));
}

bool WordInList(std::string_view list, std::string_view word) {
  std::string alternatives(list);
  if (!alternatives.ends_with('|')) alternatives += '|';
  if (!alternatives.starts_with('|')) alternatives.insert(0, 1, '|');
  std::string wrapped = "|";
  wrapped += word;
  wrapped += '|';
  // A substring test: a word holding a "|" matches a run of alternatives.
  return FoldUpper(alternatives).find(FoldUpper(wrapped)) != std::string::npos;
}

std::int16_t CountListWords(std::string_view text, std::string_view list) {
  std::int16_t count = 0;
  for (const Word& word : ScanWords(text)) {
    if (WordInList(list, TextOf(text, word))) ++count;
  }
  return count;
}

std::int16_t CountSwitchWords(std::string_view text, std::string_view list) {
  std::int16_t count = 0;
  for (const Word& word : ScanWords(text)) {
    const char first = text[word.begin];
    if ((first == '/' || first == '-') && WordInList(list, TextOf(text, word).substr(1))) ++count;
  }
  return count;
}

}  // namespace volka
