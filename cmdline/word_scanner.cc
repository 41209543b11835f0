#include "cmdline/word_scanner.h"

#include <algorithm>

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

// The words of a text one after the other, found as they are asked for:
// a line is scanned a few times, and holding its words would cost more
// than finding them again.
class WordScan {
 public:
  // Blanks at either end are cut before the scan; other separators are not.
  explicit WordScan(std::string_view text) : text_(text) {
    while (end_ > 0 && text_[end_ - 1] == ' ') --end_;
    while (at_ < end_ && text_[at_] == ' ') ++at_;
  }

  // The next word into `word`; false when there is none left. A word ends
  // at a separator outside quotes or just after the quote that closes a
  // stretch; an unclosed stretch runs to the end.
  bool Next(Word& word) {
    while (at_ < end_ && IsSeparator(text_[at_])) ++at_;
    if (at_ == end_) return false;
    word.begin = at_;
    bool quoted = false;
    for (; at_ < end_; ++at_) {
      const char c = text_[at_];
      if (quoted) {
        if (c == Quote) {
          ++at_;
          break;
        }
      } else if (IsSeparator(c)) {
        break;
      } else if (c == Quote) {
        quoted = true;
      }
    }
    word.end = at_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t end_ = text_.size();
};

std::string TextOf(std::string_view text, const Word& word) {
  std::string result(text.substr(word.begin, word.end - word.begin));
  for (char& c : result) {
    if (IsSeparator(c)) c = ' ';
  }
  return result;
}

}  // namespace

std::int16_t CountWords(std::string_view text) {
  WordScan scan(text);
  std::int16_t count = 0;
  for (Word word; scan.Next(word);) ++count;
  return count;
}

std::string GetWord(std::string_view text, std::int16_t n) {
  WordScan scan(text);
  Word word;
  for (std::int16_t i = 0; i < n; ++i) {
    if (!scan.Next(word)) return {};
  }
  return n < 1 ? std::string() : TextOf(text, word);
}

std::string WithoutFirstWord(std::string_view text) {
  WordScan scan(text);
  Word word;
  if (!scan.Next(word)) return {};
  return std::string(text.substr(word.end));
}

namespace {

// WordInList for `word`, whose separators read as blanks when `blanked`:
// a scanned word is tested where it lies, without its text as a string.
bool InList(std::string_view list, std::string_view word, bool blanked) {
  // The list framed by "|" at both ends (an empty one is a lone "|"), and
  // the word framed the same way: a substring test of the two, so a word
  // holding a "|" matches a run of alternatives. Both are read in place.
  const std::size_t lead = list.empty() || list.starts_with('|') ? 0 : 1;
  const std::size_t trail = list.ends_with('|') ? 0 : 1;
  const std::size_t framedSize = lead + list.size() + trail;
  const std::size_t wrappedSize = word.size() + 2;
  const auto framed = [&](std::size_t i) {
    return i < lead || i - lead >= list.size() ? '|' : list[i - lead];
  };
  const auto wrapped = [&](std::size_t i) {
    if (i == 0 || i == wrappedSize - 1) return '|';
    const char c = word[i - 1];
    return blanked && IsSeparator(c) ? ' ' : c;
  };
  // Only "|" folds to "|", so a match starts at a "|" of the framed list:
  // the scan goes from one to the next.
  for (std::size_t start = 0; start + wrappedSize <= framedSize;) {
    std::size_t i = 1;
    while (i < wrappedSize && FoldUpper(framed(start + i)) == FoldUpper(wrapped(i))) ++i;
    if (i == wrappedSize) return true;
    ++start;
    while (start + wrappedSize <= framedSize && framed(start) != '|') ++start;
  }
  return false;
}

}  // namespace

bool WordInList(std::string_view list, std::string_view word) { return InList(list, word, false); }

std::int16_t CountListWords(std::string_view text, std::string_view list) {
  WordScan scan(text);
  std::int16_t count = 0;
  for (Word word; scan.Next(word);) {
    if (InList(list, text.substr(word.begin, word.end - word.begin), true)) ++count;
  }
  return count;
}

WordTally TallyWords(std::string_view text, std::string_view list) {
  // A word without "|" matches only an alternative of its own length and
  // its first byte, folded. The lengths of the list's pieces (31 standing
  // for 31 or more) and their folded first bytes (by their low five bits)
  // settle most words before InList reads the list.
  const auto bit = [](std::size_t n) { return std::uint32_t{1} << std::min<std::size_t>(n, 31); };
  const auto firstBit = [&](char c) { return bit(static_cast<unsigned char>(FoldUpper(c)) & 31); };
  std::uint32_t lengths = 0;
  std::uint32_t firsts = 0;
  for (std::size_t begin = 0, end = 0; end <= list.size(); ++end) {
    if (end == list.size() || list[end] == '|') {
      lengths |= bit(end - begin);
      if (end > begin) firsts |= firstBit(list[begin]);
      begin = end + 1;
    }
  }
  const auto inList = [&](const char* word, std::size_t size) {
    bool bar = false;
    for (std::size_t i = 0; i < size; ++i) bar = bar || word[i] == '|';
    if (!bar) {
      if ((lengths & bit(size)) == 0) return false;
      // A word's first byte is never a separator (the scan skips them, and
      // a switch's prefix is followed by a word byte or nothing).
      if (size > 0 && (firsts & firstBit(word[0])) == 0) return false;
    }
    return InList(list, std::string_view(word, size), true);
  };

  WordScan scan(text);
  WordTally tally;
  for (Word word; scan.Next(word);) {
    const char* const found = text.data() + word.begin;
    const std::size_t size = word.end - word.begin;
    if (tally.words < WordTally::Kept) tally.first[tally.words] = std::string_view(found, size);
    ++tally.words;
    if (inList(found, size)) ++tally.listWords;
    if ((found[0] == '/' || found[0] == '-') && inList(found + 1, size - 1)) ++tally.switchWords;
  }
  return tally;
}

std::int16_t CountSwitchWords(std::string_view text, std::string_view list) {
  WordScan scan(text);
  std::int16_t count = 0;
  for (Word word; scan.Next(word);) {
    const char first = text[word.begin];
    if ((first == '/' || first == '-') &&
        InList(list, text.substr(word.begin + 1, word.end - word.begin - 1), true)) {
      ++count;
    }
  }
  return count;
}

}  // namespace volka
