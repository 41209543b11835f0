#include "textutil/dos_info.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/dos_layout.h"

namespace volka {

namespace {

// Offsets are 32-bit here so that no scan can wrap round to the start of
// the segment; nothing is read past its last byte.
constexpr std::uint32_t LastOffset = 0xFFFF;
constexpr std::uint32_t SegmentSize = LastOffset + 1;

// The block is read a window at a time, not a byte a call: the program's
// path is looked for at every start, behind all the strings.
class EnvironmentBlock {
 public:
  explicit EnvironmentBlock(Platform& dos) : dos_(dos) {
    std::uint8_t word[2];
    dos.PeekBytes(PspSegment(dos), PspOffset::EnvironmentSegment, word);
    segment_ = MakeWord(word[1], word[0]);
  }

  [[gnu::always_inline]] std::uint8_t At(std::uint32_t offset) {
    if (offset - start_ >= filled_) Fill(offset);
    return window_[offset - start_];
  }

  // The offset of the first zero byte at or after `offset`, SegmentSize
  // when the segment holds none there.
  std::uint32_t ZeroFrom(std::uint32_t offset) {
    for (; offset <= LastOffset; offset = start_ + filled_) {
      if (offset - start_ >= filled_) Fill(offset);
      const std::uint8_t* const from = window_ + (offset - start_);
      if (const void* zero = std::memchr(from, 0, filled_ - (offset - start_))) {
        return offset + static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(zero) - from);
      }
    }
    return SegmentSize;
  }

  // The zero-terminated string at `offset` (cut at the segment's end);
  // `next` becomes the offset after its terminator.
  std::string StringAt(std::uint32_t offset, std::uint32_t& next) {
    const std::uint32_t end = ZeroFrom(offset);  // below `offset` only past the segment
    next = std::max(end, offset) + 1;
    if (end <= offset) return {};
    // The window holds the whole string unless it began in an earlier one;
    // then it is read again from the string's start, a window at a time.
    if (offset >= start_) return std::string(Seen(offset).data(), end - offset);
    std::string text;
    while (offset < end) {
      if (offset - start_ >= filled_) Fill(offset);
      const std::uint32_t part = std::min(end, start_ + filled_) - offset;
      text.append(Seen(offset).data(), part);
      offset += part;
    }
    return text;
  }

 private:
  static constexpr std::uint32_t WindowSize = 64;

  void Fill(std::uint32_t offset) {
    start_ = offset;
    filled_ = std::min(WindowSize, SegmentSize - offset);
    dos_.PeekBytes(segment_, static_cast<std::uint16_t>(offset),
                   std::span<std::uint8_t>(window_, filled_));
  }

  // The window's bytes from `offset` (within it) on.
  std::string_view Seen(std::uint32_t offset) const {
    return {reinterpret_cast<const char*>(window_) + (offset - start_), filled_ - (offset - start_)};
  }

  Platform& dos_;
  std::uint16_t segment_ = 0;
  std::uint32_t start_ = 0;
  std::uint32_t filled_ = 0;
  std::uint8_t window_[WindowSize];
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
  EnvironmentBlock block(dos);
  // The strings end with an empty one; with no variable at all that is the
  // first byte, and the string count follows it at once.
  std::uint32_t countWord = 1;
  if (block.At(0) != 0) {
    // The first two zero bytes in a row, the first of them before the
    // segment's last byte.
    std::uint32_t i = block.ZeroFrom(0);
    while (i < LastOffset && block.At(i + 1) != 0) i = block.ZeroFrom(i + 2);
    if (i >= LastOffset) return {};
    countWord = i + 2;
  }
  std::uint32_t next = 0;
  return block.StringAt(countWord + 2, next);
}

std::string EnvironmentValue(Platform& dos, std::string_view name) {
  name = name.substr(0, name.find_first_of(std::string_view("\0= ", 3)));
  if (name.empty()) return {};

  EnvironmentBlock block(dos);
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
