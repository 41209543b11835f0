// The exit codes that README.md, the manual page and the DOS guide list, and
// the fault numbers that the manual page and the DOS guide list, are the
// program's own: every one the program can end with is listed with a
// meaning, and none that it cannot.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "probe/probe_methods.h"
#include "shell/command_table.h"
#include "shell/error_handler.h"
#include "shell/raise_error.h"

namespace volka {
namespace {

// One row of a document's table: a number or a range of them, and its text.
struct Row {
  int first;
  int last;
  std::string meaning;
};

std::string ReadSource(const std::string& path) {
  std::ifstream file(std::string(VOLKA_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The lines of `text` from the line `from` (exclusive) to the first line
// after it that matches `to`. Empty when `from` is not there.
std::vector<std::string> Section(const std::string& text, const std::string& from,
                                 const std::regex& to) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inside) {
      inside = line == from;
      continue;
    }
    // The underline of the section's own heading does not end it.
    if (std::regex_search(line, to) && !(lines.empty() && line.find_first_not_of('-') == std::string::npos))
      break;
    lines.push_back(line);
  }
  return lines;
}

// "12", "157..243", "3, 5, 8 at 2Fh": each number, or the range, as rows.
void AddNumbers(std::string key, const std::string& meaning, std::vector<Row>& rows) {
  if (const auto at = key.find(" at "); at != std::string::npos) key.resize(at);
  static const std::regex range(R"((\d+)\.\.(\d+)|(\d+))");
  for (auto it = std::sregex_iterator(key.begin(), key.end(), range); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      rows.push_back({std::stoi(m[1]), std::stoi(m[2]), meaning});
    } else {
      rows.push_back({std::stoi(m[3]), std::stoi(m[3]), meaning});
    }
  }
}

// A Markdown table: | key | meaning |...
std::vector<Row> MarkdownRows(const std::vector<std::string>& lines) {
  std::vector<Row> rows;
  static const std::regex row(R"(^\| *([^|]*?) *\| *([^|]*?) *\|)");
  for (const std::string& line : lines) {
    std::smatch m;
    if (!std::regex_search(line, m, row) || !std::isdigit(static_cast<unsigned char>(m[1].str()[0])))
      continue;
    AddNumbers(m[1], m[2], rows);
  }
  return rows;
}

// A man page's .TP list: .TP, then .B key, then the meaning up to the next .TP.
std::vector<Row> ManRows(const std::vector<std::string>& lines) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP" || lines[i + 1].rfind(".B ", 0) != 0) continue;
    std::string meaning;
    for (std::size_t j = i + 2; j < lines.size() && lines[j] != ".TP"; ++j) meaning += lines[j];
    AddNumbers(lines[i + 1].substr(3), meaning, rows);
  }
  return rows;
}

// The DOS guide's lists: an indented key, two blanks, the meaning.
std::vector<Row> GuideRows(const std::vector<std::string>& lines, const std::regex& entry) {
  std::vector<Row> rows;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) AddNumbers(m[1], m[2], rows);
  }
  return rows;
}

std::set<int> ProgramExitCodes(bool dos) {
  std::set<int> codes = {0};
  for (const std::int16_t number : Error::All) codes.insert(ExitCodeFor(number));
  for (const FaultNumber::Entry& fault : FaultNumber::All) {
    if (dos && !fault.onDos) continue;
    codes.insert(ExitCodeFor(fault.number));
  }
  return codes;
}

std::set<int> ProgramFaults(bool dos) {
  std::set<int> numbers;
  for (const FaultNumber::Entry& fault : FaultNumber::All) {
    if (!dos || fault.onDos) numbers.insert(fault.number);
  }
  return numbers;
}

// Every number of `program` is in a row with a meaning; every single number
// and both ends of each range are the program's.
void ExpectSame(const std::vector<Row>& rows, const std::set<int>& program, const char* what) {
  ASSERT_FALSE(rows.empty()) << what << ": no table found";
  std::set<int> covered;
  for (const Row& row : rows) {
    EXPECT_TRUE(program.contains(row.first)) << what << ": " << row.first << " is not the program's";
    EXPECT_TRUE(program.contains(row.last)) << what << ": " << row.last << " is not the program's";
    EXPECT_NE(row.meaning.find_first_not_of(" \t"), std::string::npos)
        << what << ": " << row.first << " has no meaning";
    for (int n = row.first; n <= row.last; ++n) covered.insert(n);
  }
  for (const int number : program) {
    EXPECT_TRUE(covered.contains(number)) << what << ": " << number << " is not listed";
  }
}

struct Document {
  const char* name;
  const char* path;
  const char* exitFrom;   // the line the exit code table follows
  const char* faultFrom;  // the line the fault table follows (none: no fault table)
  bool dos;               // the DOS edition's: no fault of the Linux host
  std::vector<Row> (*rows)(const std::vector<std::string>&, bool exitTable);
  const char* sectionEnd;  // a line that ends either table
};

std::vector<Row> ReadmeRows(const std::vector<std::string>& lines, bool) { return MarkdownRows(lines); }
std::vector<Row> ManPageRows(const std::vector<std::string>& lines, bool) { return ManRows(lines); }
std::vector<Row> DosGuideRows(const std::vector<std::string>& lines, bool exitTable) {
  static const std::regex exitEntry(R"(^ {2,}([0-9][0-9.]*) {2,}(\S.*)$)");
  static const std::regex faultEntry(R"(^ {2,}Error #([0-9]+) +(\S.*)$)");
  return GuideRows(lines, exitTable ? exitEntry : faultEntry);
}

// The README keeps the exit code table for the technician; the fault table
// is the manual page's and the DOS guide's.
const Document Readme = {"Readme", "README.md", "### Exit codes", nullptr, false, ReadmeRows, "^##"};
const Document ManPage = {"ManPage", "man/volka.1", ".SH \"EXIT STATUS\"", ".SH FAULTS", false,
                          ManPageRows, "^\\.SH"};
const Document DosGuide = {"DosGuide", "packaging/dos/VOLKA.TXT", "Exit codes", "Error lines", true,
                           DosGuideRows, "^-{3,}$"};

const Document WithExitCodes[] = {Readme, ManPage, DosGuide};
const Document WithFaults[] = {ManPage, DosGuide};

void PrintTo(const Document& doc, std::ostream* os) { *os << doc.path; }

std::string NameOf(const testing::TestParamInfo<Document>& param) { return param.param.name; }

class DocumentedExitCodes : public testing::TestWithParam<Document> {};
class DocumentedFaults : public testing::TestWithParam<Document> {};

TEST_P(DocumentedExitCodes, ListTheProgramsExitCodes) {
  const Document& doc = GetParam();
  const auto lines = Section(ReadSource(doc.path), doc.exitFrom, std::regex(doc.sectionEnd));
  ExpectSame(doc.rows(lines, true), ProgramExitCodes(doc.dos), doc.path);
}

TEST_P(DocumentedFaults, ListTheProgramsFaults) {
  const Document& doc = GetParam();
  const auto lines = Section(ReadSource(doc.path), doc.faultFrom, std::regex(doc.sectionEnd));
  ExpectSame(doc.rows(lines, false), ProgramFaults(doc.dos), doc.path);
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentedExitCodes, testing::ValuesIn(WithExitCodes), NameOf);
INSTANTIATE_TEST_SUITE_P(Documents, DocumentedFaults, testing::ValuesIn(WithFaults), NameOf);

// The README sends the technician to the fault table: it names where it is.
TEST(Readme, PointsToTheFaultTable) {
  const std::string text = ReadSource("README.md");
  EXPECT_NE(text.find("man volka"), std::string::npos);
  EXPECT_NE(text.find("FAULTS"), std::string::npos);
  EXPECT_NE(text.find("VOLKA.TXT"), std::string::npos);
}

// The DOS guide is read on an 80-column DOS screen, in any code page.
TEST(DosGuide, IsPrintableAsciiInEightyColumns) {
  // The source is kept with LF ends; dos_text.cmake gives it CR LF, so the
  // source may hold no CR of its own.
  const std::string text = ReadSource("packaging/dos/VOLKA.TXT");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::size_t lineNumber = 1, column = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      ++lineNumber;
      column = 0;
      continue;
    }
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "line " << lineNumber << ": byte " << int{byte};
    ++column;
    EXPECT_LE(column, 80u) << "line " << lineNumber << " is wider than 80 columns";
  }
}

bool HasWord(const std::string& text, std::string_view word) {
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9])" + std::string(word) + "([^A-Za-z0-9]|$)"));
}

// Every command and alias the program takes, and every method, is in it.
TEST(DosGuide, NamesEveryCommandAliasAndMethod) {
  const std::string text = ReadSource("packaging/dos/VOLKA.TXT");
  for (const CommandRow& row : Commands) {
    for (const std::string_view word : {row.keyword, row.aliases[0], row.aliases[1]}) {
      if (!word.empty()) {
        EXPECT_TRUE(HasWord(text, word)) << word;
      }
    }
  }
  for (std::size_t method = 0; method < std::size(ProbeMethodHelp); ++method) {
    EXPECT_TRUE(HasWord(text, "M" + std::to_string(method))) << method;
  }
}

// What a DOS user meets and has to act on, with the program's own words.
TEST(DosGuide, AnswersWhatTheUserMeets) {
  const std::string text = ReadSource("packaging/dos/VOLKA.TXT");
  const struct {
    const char* what;
    std::string words;
  } cases[] = {
      {"a TMP folder that does not exist", "SET TMP=C:\\TEMP"},
      {"its fault line", ErrorLine(FaultNumber::PathNotFound, FaultLocation::CreateFile)},
      {"a refused request", ErrorLine(FaultNumber::LockViolation, FaultLocation::Multiplex)},
      {"its exit code", "exit code " + std::to_string(ExitCodeFor(FaultNumber::LockViolation))},
      {"a SAMPLE range past 03FFh", "exit code " + std::to_string(ExitCodeFor(Error::BadInterval))},
      {"a copy held by another TSR", "exit code " + std::to_string(ExitCodeFor(Error::UnloadFailed))},
      {"the memory kept for a short range", "2,752 bytes"},
      {"the memory kept for all ports", "3,008"},
      {"the swap file", "~VOLKA.TMP"},
      {"the swap file's size", "about 86 KB"},
      {"expanded memory", "EMS"},
      {"a survey line's bytes", "($C100)"},
  };
  for (const auto& c : cases) {
    // The guide folds its lines: compare with blanks and line ends as one.
    const std::string folded = std::regex_replace(text, std::regex("\\s+"), " ");
    std::string words = c.words;
    if (words.rfind("Z&O Volkaport: ", 0) == 0) words.erase(0, 15);
    EXPECT_NE(folded.find(words), std::string::npos) << c.what << ": " << words;
  }
}

}  // namespace
}  // namespace volka
