#include "resident/swap_file.h"

#include "textutil/dos_info.h"
#include "textutil/fold_upper.h"

namespace volka {

namespace {

constexpr std::int16_t DriveC = 3;

}  // namespace

void FindSwapFile(Platform& dos, std::string_view fileName, std::string& path,
                  std::uint32_t& freeBytes) {
  std::string directory = FoldUpper(EnvironmentValue(dos, "TMP"));
  if (directory.empty()) directory = FoldUpper(EnvironmentValue(dos, "TEMP"));

  std::int16_t drive = DriveC;
  if (directory.empty()) {
    directory = "C:\\";
  } else {
    if (directory.back() != '\\') directory += '\\';
    if (directory.size() >= 3 && directory[1] == ':' && directory[2] == '\\') {
      // Any first character is taken as the letter; a bad one is an
      // invalid drive, which has no free space.
      drive = static_cast<std::int16_t>(static_cast<unsigned char>(directory[0]) - 'A' + 1);
    } else {
      directory = "C:\\";  // relative, or a drive without its root
    }
  }

  path = directory;
  path += fileName;
  freeBytes = DiskFreeBytes(dos, drive);
}

std::uint32_t DiskFreeBytes(Platform& dos, std::int16_t drive) {
  RegisterBlock regs;
  regs.ax = 0x3600;
  regs.dx = static_cast<std::uint16_t>(drive & 0xFF);
  dos.Interrupt(InterruptVector::Dos, regs);
  if (regs.ax == 0xFFFF) return 0;
  // Clusters x sectors per cluster x bytes per sector, all unsigned.
  return std::uint32_t{regs.bx} * std::uint32_t{regs.ax} * std::uint32_t{regs.cx};
}

}  // namespace volka
