#include "platform/dos/services/dos_files.h"

#include <array>
#include <cstring>

#include "platform/dos/services/dos_calls.h"

namespace volka::dos {

namespace {

// DOS error codes a search answers when nothing matches.
constexpr std::uint16_t FileNotFound = 2;
constexpr std::uint16_t PathNotFound = 3;
constexpr std::uint16_t NoMoreFiles = 18;

// A DOS name with its terminating zero; DOS takes no longer path.
constexpr std::size_t PathCapacity = 128;

class AsciizName {
 public:
  AsciizName(std::string_view name, std::uint32_t location) {
    if (name.size() >= text_.size() || name.find('\0') != std::string_view::npos) {
      RaiseFault(Fault{FaultNumber::PathNotFound, location});
    }
    std::memcpy(text_.data(), name.data(), name.size());
    text_[name.size()] = '\0';
  }
  std::uint16_t Offset() const { return OffsetOf(text_.data()); }

 private:
  std::array<char, PathCapacity> text_;
};

RegisterBlock Request(std::uint16_t ax) {
  RegisterBlock regs;
  regs.ax = ax;
  regs.ds = regs.es = ProgramSegment();
  return regs;
}

[[noreturn]] void Refused(const RegisterBlock& regs, std::uint32_t location) {
  RaiseFault(Fault{LowByte(regs.ax), location});
}

// The Disk Transfer Area that 4Eh fills: the program's own, as the one DOS
// starts it with (PSP:80h) holds the command tail.
struct [[gnu::packed]] FoundEntry {
  std::uint8_t reserved[21];
  std::uint8_t attributes;
  std::uint16_t time, date;
  std::uint32_t size;
  char name[13];
};
static_assert(sizeof(FoundEntry) == 43);
FoundEntry searchArea;

}  // namespace

void WriteToHandle(std::uint16_t handle, std::string_view bytes) {
  if (bytes.empty()) return;
  RegisterBlock regs = Request(0x4000);
  regs.bx = handle;
  regs.cx = static_cast<std::uint16_t>(bytes.size());
  regs.dx = OffsetOf(bytes.data());
  if (CallDos(regs)) Refused(regs, FaultLocation::WriteHandle);
  if (regs.ax < bytes.size()) RaiseFault(Fault{FaultNumber::DiskFull, FaultLocation::WriteHandle});
}

std::optional<DirEntry> FindFirstEntry(std::string_view name, std::uint8_t attributes) {
  const AsciizName path(name, FaultLocation::FindFirst);
  RegisterBlock regs = Request(0x1A00);
  regs.dx = OffsetOf(&searchArea);
  CallDos(regs);
  regs = Request(0x4E00);
  regs.cx = attributes;
  regs.dx = path.Offset();
  if (CallDos(regs)) {
    if (regs.ax == FileNotFound || regs.ax == PathNotFound || regs.ax == NoMoreFiles) {
      return std::nullopt;
    }
    Refused(regs, FaultLocation::FindFirst);
  }
  std::size_t length = 0;
  while (length < sizeof searchArea.name && searchArea.name[length] != '\0') ++length;
  return DirEntry{searchArea.attributes, std::string(searchArea.name, length)};
}

void DeleteNamedFile(std::string_view name) {
  const AsciizName path(name, FaultLocation::DeleteFile);
  RegisterBlock regs = Request(0x4100);
  regs.dx = path.Offset();
  if (CallDos(regs)) Refused(regs, FaultLocation::DeleteFile);
}

void RenameNamedFile(std::string_view from, std::string_view to) {
  const AsciizName source(from, FaultLocation::RenameFile);
  const AsciizName target(to, FaultLocation::RenameFile);
  RegisterBlock regs = Request(0x5600);
  regs.dx = source.Offset();
  regs.di = target.Offset();
  if (CallDos(regs)) Refused(regs, FaultLocation::RenameFile);
}

std::uint16_t CreateFileForWriting(std::string_view name) {
  const AsciizName path(name, FaultLocation::CreateFile);
  RegisterBlock regs = Request(0x3C00);
  regs.cx = 0;  // ordinary attributes
  regs.dx = path.Offset();
  if (CallDos(regs)) Refused(regs, FaultLocation::CreateFile);
  return regs.ax;
}

void CloseHandle(std::uint16_t handle) noexcept {
  RegisterBlock regs = Request(0x3E00);
  regs.bx = handle;
  CallDos(regs);  // nothing can be lost here: every byte went out at its write
}

}  // namespace volka::dos
