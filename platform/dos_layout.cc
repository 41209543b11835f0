/*
 * Builds the PSP, the EMS driver and the environment block as plain byte strings, which a machine
 * can then serve by offset.
 */
#include "platform/dos_layout.h"

#include <algorithm>
#include <utility>

namespace volka {

std::string ProgramSegmentPrefix(std::string_view tail, std::uint16_t environmentSegment) {
  std::string psp(PspSize, '\0');
  psp[0] = '\xCD';  // INT 20h, as every PSP starts
  psp[1] = '\x20';
  psp[PspOffset::EnvironmentSegment] = static_cast<char>(environmentSegment & 0xFF);
  psp[PspOffset::EnvironmentSegment + 1] = static_cast<char>(environmentSegment >> 8);
  tail = tail.substr(0, MaxTailLength);
  psp[PspOffset::TailLength] = static_cast<char>(tail.size());
  std::copy(tail.begin(), tail.end(), psp.begin() + PspOffset::Tail);
  // A tail of 126 bytes puts its CR at FFh, the last byte; for 127 the index would be 100h, past
  // the string.
  if (tail.size() < MaxTailLength) psp[PspOffset::Tail + tail.size()] = '\r';
  return psp;
}

std::string EmsDriverImage() {
  std::string image = {'\xFF', '\xFF', '\xFF', '\xFF',  // the last driver of the chain
                       '\x00', '\xC0',                    // character device with IOCTL
                       '\x12', '\x00', '\x12', '\x00'};  // strategy and interrupt entries
  // Ten header bytes come first, so the name starts at 0Ah; it must be eight characters long for
  // the IRET to land at 12h.
  image += EmsDeviceName;
  image += '\xCF';  // IRET at EmsDriverEntry
  return image;
}

void EnvironmentBlockBuilder::Add(std::string_view variable) {
  block_ += variable;
  block_ += '\0';
}

std::string EnvironmentBlockBuilder::Finish(std::string_view programPath) && {
  block_ += '\0';
  block_ += '\x01';
  block_ += '\0';
  block_ += programPath;
  block_ += '\0';
  return std::move(block_);
}

}  // namespace volka
