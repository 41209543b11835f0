/*
 * Checks the DOS version, PSP, executable path and environment lookups by setting up a TestDouble
 * and calling the function under test on it. Path and variable lookups share one layout:
 * zero-terminated strings, an empty string that ends them, a two-byte count word, then the path.
 * FullSegment puts 64 KB of plain bytes in place of that block, to reach the segment's last
 * offsets.
 */
#include "textutil/dos_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/double/test_double.h"

namespace volka {
namespace {

using namespace std::string_literals;

TEST(DosInfoTest, VersionIsMajorTimesHundredPlusMinor) {
  const struct {
    std::uint8_t major, minor;
    std::int16_t version;
  } cases[] = {{3, 0, 300}, {3, 10, 310}, {3, 30, 330}, {6, 22, 622}, {10, 0, 1000}};
  for (const auto& c : cases) {
    TestDouble dos;
    dos.SetDosVersion(c.major, c.minor);
    // The braces turn the bytes into int, which would otherwise print as characters.
    EXPECT_EQ(DosVersion(dos), c.version) << int{c.major} << "." << int{c.minor};
  }
}

TEST(DosInfoTest, PspSegmentComesFromDos) {
  TestDouble dos;
  EXPECT_EQ(PspSegment(dos), TestDouble::PspSegment);
}

TEST(OwnExecutablePathTest, FollowsTheEnvironmentStrings) {
  TestDouble withVariables;
  withVariables.SetEnvironment({"PATH=C:\\DOS", "TMP=C:\\TEMP"});
  withVariables.SetExecutablePath("C:\\UTIL\\VOLKA.EXE");
  EXPECT_EQ(OwnExecutablePath(withVariables), "C:\\UTIL\\VOLKA.EXE");

  TestDouble noVariable;  // the block starts with the zero that ends the list
  noVariable.SetEnvironment({});
  noVariable.SetExecutablePath("A:\\VOLKA.COM");
  EXPECT_EQ(OwnExecutablePath(noVariable), "A:\\VOLKA.COM");
}

TEST(OwnExecutablePathTest, RawBlocks) {
  // The `s` suffix keeps the zeros inside each block. The first literal is split because "\x00D"
  // would read the D as a hex digit. There the double zero is at 3 and 4, the count word at 5 and
  // the path at 7.
  const struct {
    const char* name;
    std::string block;
    std::string path;
  } cases[] = {
      {"count word is skipped, not read", "A=1\0\0\x07\x00" "D:\\V.EXE\0"s, "D:\\V.EXE"},
      {"count word with a zero high byte", "\0\x01\x00X.EXE\0"s, "X.EXE"},
      {"count word of zero", "A\0\0\0\0X.EXE\0"s, "X.EXE"},
      {"no path behind the count", "A=1\0\0\x01\x00\0"s, ""},
  };
  for (const auto& c : cases) {
    TestDouble dos;
    dos.SetEnvironmentBlock(c.block);
    EXPECT_EQ(OwnExecutablePath(dos), c.path) << c.name;
  }
}

// Long enough that the path and a value lie across the runs the block is
// read in, whatever their length.
TEST(OwnExecutablePathTest, LongEnvironments) {
  for (const std::size_t padding : {250u, 253u, 254u, 255u, 256u, 509u, 1000u, 4000u}) {
    TestDouble dos;
    dos.SetEnvironment({"PAD=" + std::string(padding, 'p'), "LONG=" + std::string(300, 'x')});
    dos.SetExecutablePath("C:\\UTIL\\VOLKA.EXE");
    EXPECT_EQ(OwnExecutablePath(dos), "C:\\UTIL\\VOLKA.EXE") << padding;
    EXPECT_EQ(EnvironmentValue(dos, "LONG"), std::string(300, 'x')) << padding;
    EXPECT_EQ(EnvironmentValue(dos, "PAD"), std::string(padding, 'p')) << padding;
  }
}

// A whole 64 KB environment segment, to see that no scan runs past its end.
class FullSegment : public TestDouble {
 public:
  FullSegment() : bytes(0x10000, 'A') {}
  std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) override {
    // Other segments still go to TestDouble, because the lookup first reads the environment's
    // segment from the PSP.
    if (segment == EnvironmentSegment) return bytes[offset];
    return TestDouble::PeekByte(segment, offset);
  }
  std::vector<std::uint8_t> bytes;
};

TEST(OwnExecutablePathTest, StopsAtTheEndOfTheSegment) {
  FullSegment noDoubleZero;
  EXPECT_EQ(OwnExecutablePath(noDoubleZero), "");

  FullSegment pathToTheLastByte;
  // The count word is then at FFF2h and the path at FFF4h, which leaves 12 bytes up to FFFFh.
  pathToTheLastByte.bytes[0xFFF0] = pathToTheLastByte.bytes[0xFFF1] = 0;
  EXPECT_EQ(OwnExecutablePath(pathToTheLastByte), std::string(12, 'A'));

  FullSegment countPastTheEnd;
  // The path would start at 10002h, past the segment; an offset cut to 16 bits would wrap to 2 and
  // return A's.
  countPastTheEnd.bytes[0xFFFE] = countPastTheEnd.bytes[0xFFFF] = 0;
  EXPECT_EQ(OwnExecutablePath(countPastTheEnd), "");

  FullSegment variableToTheEnd;
  // The whole segment is one string whose second byte is no delimiter, so the name does not match.
  EXPECT_EQ(EnvironmentValue(variableToTheEnd, "A"), "");
  variableToTheEnd.bytes[1] = '=';
  // The value runs from offset 2 to FFFFh, which is FFFEh bytes without a terminator.
  EXPECT_EQ(EnvironmentValue(variableToTheEnd, "A"), std::string(0xFFFE, 'A'));
}

TEST(EnvironmentValueTest, FirstStringThatStartsWithTheName) {
  TestDouble dos;
  // TMP comes twice to show that the first one wins, and TMPX shows that a longer name is no match
  // for TMP: the byte after the name must be "=" or a blank.
  dos.SetEnvironment({"PATH=C:\\DOS", "TMP=C:\\TEMP", "TMPX=1", "TEMP", "LIB =x", "TMP=second",
                      "EMPTY="});
  dos.SetExecutablePath("C:\\VOLKA.EXE");
  const struct {
    std::string name;
    std::string value;
  } cases[] = {
      {"TMP", "C:\\TEMP"},       {"TMPX", "1"},
      {"TEMP", ""},              // set without "=": empty
      {"LIB", "=x"},             // a blank ends the name too
      {"EMPTY", ""},             {"tmp", ""},  // case counts
      {"TM", ""},                {"PATHS", ""},
      {"TMP=junk", "C:\\TEMP"},  // the name ends at "="
      {"TMP more", "C:\\TEMP"},  // ... or at a blank
      {"TMP\0X"s, "C:\\TEMP"},   // ... or at a zero byte
      {"", ""},                  {"=", ""},
      {"C:\\VOLKA.EXE", ""},     // the path behind the list is no variable
  };
  for (const auto& c : cases) EXPECT_EQ(EnvironmentValue(dos, c.name), c.value) << c.name;
}

TEST(EnvironmentValueTest, EmptyBlockHasNoVariable) {
  TestDouble dos;
  dos.SetEnvironment({});
  // The path looks like a setting of TMP, so a lookup that went on past the empty first string
  // could take it for one.
  dos.SetExecutablePath("TMP=C:\\VOLKA.EXE");
  EXPECT_EQ(EnvironmentValue(dos, "TMP"), "");
}

}  // namespace
}  // namespace volka
