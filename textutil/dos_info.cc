#include "textutil/dos_info.h"

#include "platform/dos_layout.h"

namespace volka {

namespace {

// Offsets are 32-bit here so that no scan can wrap round to the start of
// the segment; nothing is read past its last byte.
constexpr std::uint32_t LastOffset = 0xFFFF;

class EnvironmentBlock {
 public:
  explicit EnvironmentBlock(Platform& dos) : dos_(dos) {
    const std::uint16_t psp = PspSegment(dos);
    segment_ = MakeWord(dos.PeekByte(psp, PspOffset::EnvironmentSegment + 1),
                        dos.PeekByte(psp, PspOffset::EnvironmentSegment));
  }

  std::uint8_t At(std::uint32_t offset) const {
    return dos_.PeekByte(segment_, static_cast<std::uint16_t>(offset));
  }

  // The zero-terminated string at `offset` (cut at the segment's end);
  // `next` becomes the offset after its terminator.
  std::string StringAt(std::uint32_t offset, std::uint32_t& next) const {
    std::string text;
    for (; offset <= LastOffset; ++offset) {
      const std::uint8_t byte = At(offset);
      if (byte == 0) break;
      text += static_cast<char>(byte);
    }
    next = offset + 1;
    return text;
  }

 private:
  Platform& dos_;
  std::uint16_t segment_ = 0;
};

}  // namespace

std::int16_t DosVersion(Platform& dos) {
  RegisterBlock regs;
  regs.ax = 0x3000;
  dos.Interrupt(InterruptVector::Dos, regs);
  return static_cast<std::int16_t>(100 * LowByte(regs.ax) + HighByte(regs.ax));
}

std::uint16_t PspSegment(Platform& dos) {
  RegisterBlock regs;
  regs.ax = 0x6200;
  dos.Interrupt(InterruptVector::Dos, regs);
  return regs.bx;
}

std::string OwnExecutablePath(Platform& dos) {
  const EnvironmentBlock block(dos);
  // The strings end with an empty one; with no variable at all that is the
  // first byte, and the string count follows it at once.
  std::uint32_t countWord = 1;
  if (block.At(0) != 0) {
    std::uint32_t i = 0;
    while (i < LastOffset && !(block.At(i) == 0 && block.At(i + 1) == 0)) ++i;
    if (i == LastOffset) return {};
    countWord = i + 2;
  }
  std::uint32_t next = 0;
  return block.StringAt(countWord + 2, next);
}

std::string EnvironmentValue(Platform& dos, std::string_view name) {
  name = name.substr(0, name.find_first_of(std::string_view("\0= ", 3)));
  if (name.empty()) return {};

  const EnvironmentBlock block(dos);
  std::uint32_t offset = 0;
  while (offset <= LastOffset) {
    std::uint32_t next = 0;
    const std::string entry = block.StringAt(offset, next);
    if (entry.empty()) break;  // the empty string ends the list
    if (entry.starts_with(name)) {
      if (entry.size() == name.size()) return {};
      const char delimiter = entry[name.size()];
      if (delimiter == '=' || delimiter == ' ') return entry.substr(name.size() + 1);
    }
    offset = next;
  }
  return {};
}

}  // namespace volka
