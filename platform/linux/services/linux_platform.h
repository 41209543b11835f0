// The machine on Linux: wires the host's parts behind the one platform
// interface. Each part lives in its own file; this class only delegates.
#pragma once

#include "platform/linux/services/console.h"
#include "platform/linux/services/dos_files.h"
#include "platform/linux/services/dos_memory.h"
#include "platform/linux/services/dos_services.h"
#include "platform/linux/services/line_ends.h"
#include "platform/linux/resident/install_lock.h"
#include "platform/linux/services/local_time_zone.h"
#include "platform/linux/machine/machine.h"
#include "platform/linux/resident/multiplex_client.h"
#include "platform/linux/system/noted_fault.h"
#include "platform/linux/system/process_start.h"
#include "platform/linux/resident/resident_daemon.h"
#include "platform/linux/services/screen_and_files.h"
#include "platform/platform.h"

namespace volka::gnulinux {

class LinuxPlatform final : public Platform {
 public:
  // Expects SIGPIPE set aside (IgnoreBrokenPipes). `reportFile`: the one file a request has this run make for the copy.
  LinuxPlatform(Machine machine, const ProcessStart& start, RequestFile reportFile);

  void BeginRun() override;
  [[noreturn]] void Terminate(std::uint8_t exitCode) override;

  void Interrupt(std::uint8_t vector, RegisterBlock& regs) override;
  std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) override;
  // Hot, as the core's loops over ports are: the code that runs once a
  // port then shares one page, and an emulated PC pays for every page of
  // code it runs.
  [[gnu::hot]] std::uint8_t PortIn(std::uint16_t port) override;

  void ScreenWrite(std::string_view text) override { Work().ScreenWrite(text); }
  void ScreenEndLine() override { Work().ScreenEndLine(); }
  void Beep() override { Work().Beep(); }
  void WaitTicks(std::uint16_t ticks) override;
  // Straight to the files outside a resident copy: a survey writes here
  // once a port (hot, as PortIn). Standard output gets Linux line ends.
  [[gnu::hot]] void WriteHandle(std::uint16_t handle, std::string_view bytes) override {
    if (resident_.IsResidentCopy()) return resident_.Session().WriteHandle(handle, bytes);
    if (handle == StdOutHandle) bytes = WithLinuxLineEnds(bytes, stdoutText_);
    files_.WriteHandle(handle, bytes);
  }

  std::optional<DirEntry> FindFirst(std::string_view name, std::uint8_t attributes) override {
    return files_.FindFirst(name, attributes);
  }
  // A resident copy removes nothing: it opens no path of the world it
  // serves, and the file it made for a request is the requester's, which
  // removes it itself when it was not written whole (RequestedWork).
  void DeleteFile(std::string_view name) override {
    if (!resident_.IsResidentCopy()) files_.DeleteFile(name);
  }
  void RenameFile(std::string_view from, std::string_view to) override {
    files_.RenameFile(from, to);
  }
  std::uint16_t CreateTextFile(std::string_view name) override {
    return Work().CreateTextFile(name);
  }
  void CloseFile(std::uint16_t handle) noexcept override { Work().CloseFile(handle); }

  void AdjustMemory(std::int32_t bytes) override { resident_.AdjustMemory(bytes); }
  void SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX) override {
    resident_.SetRequestIdentity(signatureAX, signatureDX);
  }
  void SetTimerWake(std::uint32_t ticks) override { resident_.SetTimerWake(ticks); }
  void DisarmTimerWake() override { resident_.DisarmTimerWake(); }
  void GoResident(std::string_view swapPath, std::span<const std::byte> image) override {
    SettleLocalTimeZone();  // the copy tells the time, and opens no path once it serves
    const bool copy = Noted([&] { return resident_.GoResident(swapPath, image); });
    if (!copy) Terminate(0);  // the copy listens
  }
  void SleepUntilWake() override { resident_.SleepUntilWake(); }
  WakeKind WakeReason() override { return resident_.WakeReason(); }
  // No vector to hold: nothing a later program does keeps the copy.
  std::optional<std::uint8_t> HeldVector() override { return std::nullopt; }
  void EndResident() override { resident_.EndResident(); }
  RegisterBlock& RequestRegisters() override { return resident_.RequestRegisters(); }

 private:
  // `work`, whose fault, when it comes with a note, shows the note on the
  // console before the program's own line.
  template <typename Work>
  auto Noted(const Work& work) -> decltype(work()) {
    try {
      return work();
    } catch (const NotedFault& fault) {
      console_.Note(fault.note);
      throw;
    }
  }

  // The resident copy's screen and file work is the requester's to do.
  ScreenAndFiles& Work() {
    if (resident_.IsResidentCopy()) return resident_.Session();
    return local_;
  }

  // A port outside what the machine's capture read: says so on the console,
  // once a run, as the survey reaches it.
  [[gnu::cold]] void NoteOutsideCapture(std::uint16_t port);

  Machine machine_;
  bool outsideCaptureNoted_ = false;
  DosMemory memory_;
  DosServices services_;
  Console console_;
  DosFiles files_;
  LocalScreenAndFiles local_;
  RequestedWork requested_;
  InstallLock installLock_;  // shared: a presence check holds it for GoResident
  MultiplexClient multiplex_;
  ResidentDaemon resident_;
  std::string stdoutText_;  // a standard output write with its line ends made LF
};

}  // namespace volka::gnulinux
