/*
 * Checks the memory images through Peek, as a program would read them, and the block builder once
 * directly. Most tests construct a DosMemory from given arguments or environment, check StartFault
 * where size matters, and compare the bytes found at the segment's known offsets. Expected strings
 * hold CP437 bytes, while the inputs are UTF-8.
 */
#include "platform/linux/services/dos_memory.h"

#include <gtest/gtest.h>

namespace volka::gnulinux {
namespace {

// Reads byte by byte, and the offset wraps within its segment past FFFFh.
std::string PeekBytes(const DosMemory& memory, std::uint16_t segment, std::uint16_t offset,
                      std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    bytes += static_cast<char>(memory.Peek(segment, static_cast<std::uint16_t>(offset + i)));
  }
  return bytes;
}

// The PSP holds the tail's length in the byte at 80h and its text from 81h, so this also checks
// that the two agree.
std::string TailOf(const DosMemory& memory) {
  const std::uint8_t length = memory.Peek(DosMemory::PspSegment, 0x80);
  return PeekBytes(memory, DosMemory::PspSegment, 0x81, length);
}

// The e-acute goes in as two bytes and comes out as the single byte 82h. The last case shows an
// empty argument leaving a trailing blank.
TEST(DosMemoryTest, CommandTailJoinsArgumentsInCp437) {
  const struct {
    std::vector<std::string> arguments;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"FREE"}, " FREE"},
      {{"m1", "$300", "8"}, " m1 $300 8"},
      {{"h\xC3\xA9lp"}, " h\x82lp"},
      {{"two words", ""}, " two words "},
  };
  for (const auto& c : cases) {
    const DosMemory memory(c.arguments, {}, "/bin/volka", true);
    EXPECT_FALSE(memory.StartFault());
    EXPECT_EQ(TailOf(memory), c.tail);
  }
}

// The digits keep their case and leading zeros, since only the prefix is exchanged. One stray
// character anywhere in the argument leaves all of it unchanged.
TEST(DosMemoryTest, CommandTailSpellsLinuxHabitsTheDosWay) {
  const struct {
    std::vector<std::string> arguments;
    std::string tail;
  } cases[] = {
      {{"0x3F8"}, " $3F8"},
      {{"0X3f8", "0x8"}, " $3f8 $8"},
      {{"M2", "0x0", "0x0400"}, " M2 $0 $0400"},
      {{"SAMPLE", "18", "0x378", "4"}, " SAMPLE 18 $378 4"},
      // Not a whole hexadecimal number: as typed.
      {{"0x"}, " 0x"},
      {{"0X"}, " 0X"},
      {{"0xZZ"}, " 0xZZ"},
      {{"0x3F8h"}, " 0x3F8h"},
      {{"0x 3F8"}, " 0x 3F8"},
      {{"00x3F8"}, " 00x3F8"},
      {{"x3F8"}, " x3F8"},
      {{"0x0x1"}, " 0x0x1"},
      {{"$0x10"}, " $0x10"},
      {{"--HELP"}, " --HELP"},
      {{"--help=1"}, " --help=1"},
      {{"-help"}, " -help"},
  };
  for (const auto& c : cases) {
    const DosMemory memory(c.arguments, {}, "/bin/volka", true);
    EXPECT_FALSE(memory.StartFault()) << c.tail;
    EXPECT_EQ(TailOf(memory), c.tail);
  }
}

TEST(DosMemoryTest, TailLengthIsThatOfTheDosSpelling) {
  // 0x and 125 digits would be 128 bytes as typed; as $ and the digits,
  // behind the blank, they fill the 127 exactly.
  const std::string digits(125, 'F');
  const DosMemory memory({"0x" + digits}, {}, "/v", true);
  EXPECT_FALSE(memory.StartFault());
  EXPECT_EQ(TailOf(memory), " $" + digits);
}

TEST(DosMemoryTest, TailOfMoreThan127BytesIsRefusedNotCut) {
  // One blank and 126 letters fill the tail; one more byte is too many. An
  // e-acute is two bytes of UTF-8 but one of CP437, so it still fits.
  const DosMemory full({std::string(124, 'A') + "\xC3\xA9\xC3\xA9"}, {}, "/v", true);
  EXPECT_FALSE(full.StartFault());
  EXPECT_EQ(TailOf(full).size(), 127u);

  // Two blanks and twice 63 letters make 128 bytes, which is the size expected as the fault's
  // location.
  const DosMemory over({std::string(63, 'A'), std::string(63, 'B')}, {}, "/v", true);
  ASSERT_TRUE(over.StartFault());
  EXPECT_EQ(over.StartFault()->number, FaultNumber::InvalidParameter);
  EXPECT_EQ(over.StartFault()->location, 128u);
}

TEST(DosMemoryTest, EnvironmentBlockLayout) {
  const DosMemory memory({}, {"PATH=/bin", "TMP=C:\\T\xC3\xA9"}, "/usr/bin/volka", true);
  // The word at 2Ch is stored low byte first, so segment 0300h reads as 00h, then 03h.
  EXPECT_EQ(memory.Peek(DosMemory::PspSegment, 0x2C), DosMemory::EnvironmentSegment & 0xFF);
  EXPECT_EQ(memory.Peek(DosMemory::PspSegment, 0x2D), DosMemory::EnvironmentSegment >> 8);
  // The explicit lengths are needed because the literals contain zeros, at which a plain
  // conversion would stop. The 23 bytes are two strings of 9 characters with their zeros, the
  // closing zero and the two-byte count word.
  const std::string expected = std::string("PATH=/bin\0TMP=C:\\T\x82\0\0\x01\0", 23) +
                               std::string("\\usr\\bin\\volka\0", 15);
  // Four bytes more than the block are read, to show that memory behind it is zero.
  EXPECT_EQ(PeekBytes(memory, DosMemory::EnvironmentSegment, 0, expected.size() + 4),
            expected + std::string(4, '\0'));
}

TEST(DosMemoryTest, EmptyEnvironmentStartsWithItsEnd) {
  // One closing zero, two count bytes, the eight-character path and its zero make 12.
  EXPECT_EQ(EnvironmentBlock({}, "/t/volka"), std::string("\0\x01\0\\t\\volka\0", 12));
}

TEST(DosMemoryTest, EnvironmentAbove64KiBIsRefused) {
  // The value alone is 65536 bytes, so the name and the closing bytes push the block over the
  // limit.
  const DosMemory memory({}, {"BIG=" + std::string(0x10000, 'x')}, "/v", true);
  ASSERT_TRUE(memory.StartFault());
  EXPECT_EQ(memory.StartFault()->number, FaultNumber::BadEnvironment);
}

TEST(DosMemoryTest, EmsSignatureOnlyWithADriver) {
  const DosMemory with({}, {}, "/v", true);
  EXPECT_EQ(PeekBytes(with, DosMemory::EmsDriverSegment, 0x0A, 8), "EMMXXXX0");
  const DosMemory without({}, {}, "/v", false);
  // Without a driver the same addresses still can be read, and give zeros instead of the name.
  EXPECT_EQ(PeekBytes(without, DosMemory::EmsDriverSegment, 0x0A, 8), std::string(8, '\0'));
  // Memory nobody described reads as zero: the vector table, say.
  EXPECT_EQ(with.Peek(0, 0x0A), 0);
}

}  // namespace
}  // namespace volka::gnulinux
