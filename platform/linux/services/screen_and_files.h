// The program's screen and file work, done where it belongs: on this
// process's own console and files, or, in a resident copy that serves a
// request, by the requester (RequesterSession), so that the copy itself
// never writes to a terminal or opens a path of the world it serves.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/linux/services/console.h"
#include "platform/linux/services/dos_files.h"

namespace volka::gnulinux {

class ScreenAndFiles {
 public:
  virtual ~ScreenAndFiles() = default;
  virtual void ScreenWrite(std::string_view cp437) = 0;
  virtual void ScreenEndLine() = 0;
  virtual void Beep() = 0;
  virtual std::uint16_t CreateTextFile(std::string_view name) = 0;
  virtual void WriteHandle(std::uint16_t handle, std::string_view bytes) = 0;
  virtual void CloseFile(std::uint16_t handle) noexcept = 0;
  // Screen text was lost on the way (a console that took nothing).
  virtual bool ScreenCut() const { return false; }
};

// This process's own console and files.
class LocalScreenAndFiles final : public ScreenAndFiles {
 public:
  LocalScreenAndFiles(Console& console, DosFiles& files) : console_(console), files_(files) {}

  void ScreenWrite(std::string_view cp437) override { console_.Write(cp437); }
  void ScreenEndLine() override { console_.EndLine(); }
  void Beep() override { console_.Beep(); }
  std::uint16_t CreateTextFile(std::string_view name) override {
    return files_.CreateTextFile(name);
  }
  void WriteHandle(std::uint16_t handle, std::string_view bytes) override {
    files_.WriteHandle(handle, bytes);
  }
  void CloseFile(std::uint16_t handle) noexcept override { files_.CloseFile(handle); }
  bool ScreenCut() const override { return console_.Stalled(); }

 private:
  Console& console_;
  DosFiles& files_;
};

}  // namespace volka::gnulinux
