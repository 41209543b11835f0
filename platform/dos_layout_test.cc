/*
 * Checks the DOS memory layout three times over: as the builders return it, as the test double
 * shows it and as the Linux host shows it. One table of starts feeds these checks, and a Peek
 * function hides where the bytes come from, so the same expectations apply to a string and to both
 * machines. The expected bytes are written out here instead of being taken from the builders,
 * except for the EMS driver, where the image itself is the reference.
 */
#include "platform/dos_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "platform/double/test_double.h"
#include "platform/linux/services/dos_memory.h"
#include "platform/linux/services/dos_services.h"

namespace volka {
namespace {

constexpr std::uint16_t TestEnvironmentSegment = 0x0F00;
const std::string Path = "C:\\VOLKA.EXE";

// A start both machines can present: ASCII arguments, so the host's tail
// is the blank-joined arguments as they are.
struct Start {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string block;  // the environment block it gives
};

// A blank goes before every argument, the first included: FREE gives a tail of five bytes, and no
// arguments give an empty one.
std::string Tail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const auto& argument : arguments) tail += ' ' + argument;
  return tail;
}

// The lengths are spelled out because the literals contain zeros, which would otherwise end them
// early. The two long arguments sit at the limit: 125 characters make a tail of 126 bytes, the
// longest with a CR, and 126 make one of 127, which has none.
const std::vector<Start>& Starts() {
  static const std::vector<Start> starts = {
      {{}, {}, std::string("\0\x01\0C:\\VOLKA.EXE\0", 16)},
      {{"FREE"}, {"PATH=C:\\DOS"}, std::string("PATH=C:\\DOS\0\0\x01\0C:\\VOLKA.EXE\0", 28)},
      {{std::string(125, 'A')}, {"A=1", "B=", "TMP=C:\\T"},
       std::string("A=1\0B=\0TMP=C:\\T\0\0\x01\0C:\\VOLKA.EXE\0", 32)},
      {{std::string(126, 'B')}, {}, std::string("\0\x01\0C:\\VOLKA.EXE\0", 16)},
  };
  return starts;
}

using Peek = std::function<std::uint8_t(std::uint16_t offset)>;

std::string Bytes(const Peek& peek, std::uint16_t from, std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    bytes += static_cast<char>(peek(static_cast<std::uint16_t>(from + i)));
  }
  return bytes;
}

// The PSP of `tail` (at most 127 bytes) that points at `environment`.
void ExpectPsp(const Peek& psp, const std::string& tail, std::uint16_t environment) {
  SCOPED_TRACE("tail of " + std::to_string(tail.size()) + " bytes");
  EXPECT_EQ(Bytes(psp, 0, 2), "\xCD\x20");
  // The segment is stored low byte first.
  EXPECT_EQ(psp(0x2C) | psp(0x2D) << 8, environment);
  EXPECT_EQ(psp(0x80), tail.size());
  EXPECT_EQ(Bytes(psp, 0x81, tail.size()), tail);
  // A CR ends the tail where there is room; the rest of the PSP is zero.
  const std::string after = tail.size() < 127 ? "\r" : "";
  // Reads from the tail's end up to FFh. For a tail of 5 bytes that is 122 bytes from 86h, a CR
  // and 121 zeros; for 127 bytes it is nothing.
  EXPECT_EQ(Bytes(psp, static_cast<std::uint16_t>(0x81 + tail.size()), 127 - tail.size()),
            after + std::string(127 - tail.size() - after.size(), '\0'));
}

TEST(DosLayoutTest, ProgramSegmentPrefixOfEachTail) {
  for (const Start& start : Starts()) {
    const std::string psp = ProgramSegmentPrefix(Tail(start.arguments), TestEnvironmentSegment);
    ASSERT_EQ(psp.size(), PspSize);
    ExpectPsp([&](std::uint16_t at) { return static_cast<std::uint8_t>(psp[at]); },
              Tail(start.arguments), TestEnvironmentSegment);
  }
}

TEST(DosLayoutTest, EnvironmentBlockOfEachStart) {
  for (const Start& start : Starts()) {
    EnvironmentBlockBuilder block;
    for (const auto& variable : start.environment) block.Add(variable);
    EXPECT_EQ(std::move(block).Finish(Path), start.block);
  }
}

// (The host refuses such a start: see DosMemoryTest.)
TEST(DosLayoutTest, ATailOverTheLimitKeepsItsFirst127Bytes) {
  // 128 bytes with the blank, so one C has to go.
  const std::string tail = " " + std::string(127, 'C');
  const std::string psp = ProgramSegmentPrefix(tail, TestEnvironmentSegment);
  ExpectPsp([&](std::uint16_t at) { return static_cast<std::uint8_t>(psp[at]); },
            tail.substr(0, 127), TestEnvironmentSegment);
  TestDouble dos;
  dos.SetCommandTail(tail);
  ExpectPsp([&](std::uint16_t at) { return dos.PeekByte(TestDouble::PspSegment, at); },
            tail.substr(0, 127), TestDouble::EnvironmentSegment);
}

TEST(DosLayoutTest, TheTestDoubleShowsTheLayout) {
  for (const Start& start : Starts()) {
    TestDouble dos;
    dos.SetCommandTail(Tail(start.arguments));
    dos.SetEnvironment(start.environment);
    dos.SetExecutablePath(Path);
    ExpectPsp([&](std::uint16_t at) { return dos.PeekByte(TestDouble::PspSegment, at); },
              Tail(start.arguments), TestDouble::EnvironmentSegment);
    const Peek environment = [&](std::uint16_t at) {
      return dos.PeekByte(TestDouble::EnvironmentSegment, at);
    };
    // The two bytes read beyond the block must be zero, which shows that the machine presents
    // nothing behind the path.
    EXPECT_EQ(Bytes(environment, 0, start.block.size() + 2), start.block + std::string(2, '\0'));
  }
}

TEST(DosLayoutTest, TheHostShowsTheLayout) {
  using gnulinux::DosMemory;
  for (const Start& start : Starts()) {
    const DosMemory memory(start.arguments, start.environment, Path, false);
    // Even the longest tail of the table, 127 bytes, must be accepted by the host.
    EXPECT_FALSE(memory.StartFault());
    ExpectPsp([&](std::uint16_t at) { return memory.Peek(DosMemory::PspSegment, at); },
              Tail(start.arguments), DosMemory::EnvironmentSegment);
    const Peek environment = [&](std::uint16_t at) {
      return memory.Peek(DosMemory::EnvironmentSegment, at);
    };
    EXPECT_EQ(Bytes(environment, 0, start.block.size() + 2), start.block + std::string(2, '\0'));
  }
}

// INT 21h 3567h leads both machines to the same driver: its name at 0Ah
// and, at the offset in BX, its entry behind the header.
TEST(DosLayoutTest, BothMachinesPresentOneEmsDriver) {
  const std::string image = EmsDriverImage();
  EXPECT_EQ(image.substr(EmsDeviceNameOffset, EmsDeviceName.size()), EmsDeviceName);
  ASSERT_GT(image.size(), EmsDriverEntry);
  EXPECT_EQ(image[EmsDriverEntry], '\xCF');

  TestDouble dos;
  // AH is 35h, get vector, and AL is 67h, the vector asked for. The double is not told to have
  // EMS, so this relies on its having it by default.
  RegisterBlock doubleVector{.ax = 0x3567};
  dos.Interrupt(InterruptVector::Dos, doubleVector);

  const gnulinux::DosMemory memory({}, {}, Path, true);
  const gnulinux::DosPersonality personality;
  RegisterBlock hostVector{.ax = 0x3567};
  gnulinux::DosServices(personality, memory).Int21(hostVector);

  // The register blocks are copied into the tuples after both calls, so they hold the answers. ES
  // is used only to peek and is not compared, as each machine may choose its own segment.
  for (const auto& [machine, vector, peek] :
       {std::tuple{"double", doubleVector, Peek([&](std::uint16_t at) {
                     return dos.PeekByte(doubleVector.es, at);
                   })},
        std::tuple{"host", hostVector, Peek([&](std::uint16_t at) {
                     return memory.Peek(hostVector.es, at);
                   })}}) {
    EXPECT_EQ(vector.bx, EmsDriverEntry) << machine;
    EXPECT_EQ(Bytes(peek, 0, image.size() + 2), image + std::string(2, '\0')) << machine;
  }
}

}  // namespace
}  // namespace volka
