/*
 * Lays out the fact sections as plain text of at most 79 columns, provided that titles and single
 * words are short enough, since those are not cut. TableText pairs fixed-width cells into rows,
 * MemoryText writes one row a range, and both hand their closing text to AppendWrapped. Every line
 * ends with '\n', so sections can be joined as they are.
 */
#include "map/facts_text.h"

namespace volka::map {

namespace {

constexpr std::size_t Width = 79;
constexpr std::size_t StateWidth = 7, OwnerWidth = 25;

void Pad(std::string& text, std::size_t to) {
  if (text.size() < to) text.append(to - text.size(), ' ');
}

void DropTrailingBlanks(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

// "  15 masked  secondary IDE             ": 38 columns.
std::string Cell(int number, const FactLine& line) {
  // Digits are written over the four blanks at places 2 and 3, which leaves room for numbers up to
  // 99.
  std::string cell = "    ";
  if (number >= 10) cell[2] = static_cast<char>('0' + number / 10);
  cell[3] = static_cast<char>('0' + number % 10);
  cell += ' ';
  cell += line.state.substr(0, StateWidth);
  Pad(cell, 4 + 1 + StateWidth + 1);
  cell += line.owner.substr(0, OwnerWidth);
  Pad(cell, 4 + 1 + StateWidth + 1 + OwnerWidth + 1);
  return cell;
}

// `text` indented by two blanks, wrapped at blanks so no line passes Width.
void AppendWrapped(std::string& out, std::string_view text) {
  // One blank here and one before each word make the indent of two. A size above 1 therefore means
  // that the line already holds a word.
  std::string line = " ";
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    // The first test lets a word wider than the line stand alone, uncut, instead of leaving an
    // empty line before it.
    if (line.size() > 1 && line.size() + 1 + word.size() > Width) {
      out += line;
      out += '\n';
      line.resize(1);  // its first blank
    }
    line += ' ';
    line += word;
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  }
  // An empty text reaches this with only the first blank and adds nothing.
  if (line.size() > 1) {
    out += line;
    out += '\n';
  }
}

void AppendAddress(std::string& text, std::uint32_t address) {
  constexpr char digits[] = "0123456789ABCDEF";
  // Five hex digits, from bit 19 down, cover the first megabyte: C8000h keeps its zeros, and
  // higher bits would be dropped.
  for (int shift = 16; shift >= 0; shift -= 4) text += digits[(address >> shift) & 0xF];
  text += 'h';
}

}  // namespace

std::string TableText(std::string_view title, std::span<const FactLine> lines,
                      std::string_view legend) {
  std::string text(title);
  text += ":\n";
  // Rounded up, so an odd count puts the extra line on the left: 5 lines give 3 rows, the last
  // with one cell.
  const std::size_t half = (lines.size() + 1) / 2;
  for (std::size_t row = 0; row < half; ++row) {
    std::string line = Cell(static_cast<int>(row), lines[row]);
    if (row + half < lines.size()) {
      line += "  ";
      line += Cell(static_cast<int>(row + half), lines[row + half]);
    }
    // Two cells of 39 and the two blanks between make 80, but a cell ends in a blank, so dropping
    // it keeps the row within 79.
    DropTrailingBlanks(line);
    text += line;
    text += '\n';
  }
  AppendWrapped(text, legend);
  return text;
}

std::string UnknownText(std::string_view title, std::string_view why) {
  std::string text(title);
  text += ": unknown (";
  text += why;
  text += ")\n";
  return text;
}

std::string MemoryText(std::string_view title, std::span<const MemoryLine> lines,
                       std::string_view footer) {
  std::string text(title);
  text += ":\n";
  for (const MemoryLine& line : lines) {
    std::string row = "  ";
    AppendAddress(row, line.first);
    row += '-';
    AppendAddress(row, line.last);
    row += "  ";
    row += line.what;
    // A long description is cut, not wrapped, so each range stays on one row.
    if (row.size() > Width) row.resize(Width);
    text += row;
    text += '\n';
  }
  AppendWrapped(text, footer);
  return text;
}

}  // namespace volka::map
