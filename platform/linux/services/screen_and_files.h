// The program's screen and file work, done where it belongs: on this
// process's own console and files, or, in a resident copy that serves a
// request, by the requester (RequesterSession), so that the copy itself
// never writes to a terminal or opens a path of the world it serves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// The copy's file work as this run does it for a request: on its own
// console and files, and a file it made whose write failed, or that was
// still open when the request failed, is removed once closed. The copy cannot remove it
// (it opens no path of the world it serves), and a cut report left at
// VOLKA.RPT would be moved over the last whole one, VOLKA.BAK, by the next
// REPORT.
class RequestedWork final : public ScreenAndFiles {
 public:
  RequestedWork(ScreenAndFiles& local, DosFiles& files) : local_(local), files_(files) {}

  void ScreenWrite(std::string_view cp437) override { local_.ScreenWrite(cp437); }
  void ScreenEndLine() override { local_.ScreenEndLine(); }
  void Beep() override { local_.Beep(); }
  std::uint16_t CreateTextFile(std::string_view name) override {
    const std::uint16_t handle = local_.CreateTextFile(name);
    made_ = Made{std::string(name), handle};
    return handle;
  }
  void WriteHandle(std::uint16_t handle, std::string_view bytes) override {
    try {
      local_.WriteHandle(handle, bytes);
    } catch (...) {
      if (made_ && made_->handle == handle) made_->cut = true;
      throw;
    }
  }
  void CloseFile(std::uint16_t handle) noexcept override {
    local_.CloseFile(handle);
    if (!made_ || made_->handle != handle) return;
    made_->open = false;
    if (made_->cut) Remove();
  }
  bool ScreenCut() const override { return local_.ScreenCut(); }

  // A request that ended with a fault: a file it made and had not closed
  // yet is not whole. One the copy closed it had finished, as the program
  // finishes a report before anything else of the request.
  void RequestFailed() noexcept {
    if (!made_ || !made_->open) return;
    made_->cut = true;
    CloseFile(made_->handle);
  }
  // Before a request: nothing of an earlier one is this one's.
  void Forget() noexcept { made_.reset(); }

 private:
  struct Made {
    std::string name;
    std::uint16_t handle = 0;
    bool open = true;
    bool cut = false;
  };

  // The request's own fault is the one to tell: a removal that fails (the
  // file taken away meanwhile) adds nothing to it.
  void Remove() noexcept {
    try {
      files_.DeleteFile(made_->name);
    } catch (...) {
    }
    made_.reset();
  }

  ScreenAndFiles& local_;
  DosFiles& files_;
  std::optional<Made> made_;
};

}  // namespace volka::gnulinux
