// An in-process DOS machine for unit tests: everything scriptable, every
// port read and every output byte recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace volka {

class TestDouble : public Platform {
 public:
  // Thrown by Terminate, so a test regains control when the program ends.
  struct Ended {
    std::uint8_t exitCode;
  };
  // Thrown by SleepUntilWake when no scripted wake is left.
  struct NoMoreWakes {};

  // A file (or directory) of the in-memory disk. Names are DOS names; the
  // disk matches them without regard to case, from the current directory,
  // which is C:\ (C:\X, C:X and \X all name X). A name in a directory (DIR\X)
  // needs that directory on the disk.
  struct File {
    std::string content;
    std::uint8_t attributes = FileAttribute::Archive;
  };

  // Which operation an injected fault hits.
  enum class Operation { Create, Write, Delete, Rename };

  struct Wake {
    WakeKind kind;
    RegisterBlock registers;  // for a request wake
    std::optional<std::uint8_t> heldVector;  // what HeldVector answers at this wake
  };

  TestDouble();

  // --- Set-up ----------------------------------------------------------
  void SetDosVersion(std::uint8_t major, std::uint8_t minor);
  // The tail as DOS keeps it: usually with its leading blank. The PSP
  // holds its first 127 bytes.
  void SetCommandTail(std::string_view tail);
  // "NAME=value" strings, in order; the executable path follows them.
  void SetEnvironment(std::vector<std::string> strings);
  void SetExecutablePath(std::string path);
  // The whole environment block as raw bytes (overrides the two above).
  void SetEnvironmentBlock(std::string bytes);
  void SetPort(std::uint16_t port, std::uint8_t value);
  // Successive reads return these values in turn, then start again.
  void SetPortSequence(std::uint16_t port, std::vector<std::uint8_t> values);
  void SetFloatingBus(std::uint8_t value);
  // Drive number (1 = A:) to free clusters, sectors/cluster, bytes/sector
  // and the disk's clusters in all (no fewer than the free ones).
  void SetDiskFree(std::uint8_t drive, std::uint16_t clusters, std::uint16_t sectorsPerCluster,
                   std::uint16_t bytesPerSector, std::uint16_t totalClusters = 0xFFFF);
  // Free EMS pages; nullopt removes the EMS driver.
  void SetEmsPages(std::optional<std::uint16_t> freePages);
  void SetTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
               std::uint8_t hundredths);
  void AddFile(const std::string& name, std::string content = {},
               std::uint8_t attributes = FileAttribute::Archive);
  // The next `count`-th use of `operation` (1 = the next one) faults.
  void FailOperation(Operation operation, Fault fault, int count = 1);
  // A fault raised by BeginRun, as a bad profile would.
  void FailAtStart(Fault fault);
  // Each port read faults with this fault (as denied port access would).
  void FailPortReads(Fault fault);
  // Answers INT 2Fh in place of a resident copy (another program's handler,
  // or a resident copy); without one, INT 2Fh leaves the registers alone.
  void SetMultiplexHandler(std::function<void(RegisterBlock&)> handler);
  // Wakes the resident copy will see, in order.
  void ScriptWake(WakeKind kind, RegisterBlock registers = {},
                  std::optional<std::uint8_t> heldVector = std::nullopt);

  // --- What happened ---------------------------------------------------
  const std::string& Screen() const { return screen_; }      // CR LF line ends
  const std::string& StdOut() const { return stdout_; }
  const std::vector<std::string>& StdOutWrites() const { return stdoutWrites_; }
  const std::vector<std::uint16_t>& PortReads() const { return portReads_; }
  const std::map<std::string, File>& Files() const { return files_; }
  std::optional<File> FileNamed(const std::string& name) const;
  int Beeps() const { return beeps_; }
  // The ticks of each WaitTicks, in order.
  const std::vector<std::uint16_t>& Waits() const { return waits_; }
  bool WentResident() const { return wentResident_; }
  const std::string& ResidentSwapPath() const { return residentSwapPath_; }
  std::size_t ResidentImageSize() const { return residentImageSize_; }
  std::optional<std::uint32_t> TimerTicks() const { return timerTicks_; }
  std::optional<std::pair<std::uint16_t, std::uint16_t>> RequestIdentity() const {
    return requestIdentity_;
  }
  const std::vector<std::int32_t>& MemoryAdjustments() const { return memoryAdjustments_; }
  // The registers handed back to each requester, in order.
  const std::vector<RegisterBlock>& Answers() const { return answers_; }
  bool EndedResident() const { return endedResident_; }
  bool EndedResidentCompletely() const { return endedCompletely_; }
  // Files the program created and did not close itself: those open now,
  // and those a sleep or the end of the resident copy closed in its stead.
  int OpenFiles() const { return static_cast<int>(openFiles_.size()) + filesClosedForTheProgram_; }

  // --- Platform --------------------------------------------------------
  void BeginRun() override;
  [[noreturn]] void Terminate(std::uint8_t exitCode) override;
  void Interrupt(std::uint8_t vector, RegisterBlock& regs) override;
  std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) override;
  std::uint8_t PortIn(std::uint16_t port) override;
  void ScreenWrite(std::string_view text) override;
  void ScreenEndLine() override;
  void Beep() override;
  void WaitTicks(std::uint16_t ticks) override;
  void WriteHandle(std::uint16_t handle, std::string_view bytes) override;
  std::optional<DirEntry> FindFirst(std::string_view name, std::uint8_t attributes) override;
  void DeleteFile(std::string_view name) override;
  void RenameFile(std::string_view from, std::string_view to) override;
  std::uint16_t CreateTextFile(std::string_view name) override;
  void CloseFile(std::uint16_t handle) noexcept override;
  void AdjustMemory(std::int32_t bytes) override;
  void SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX) override;
  void SetTimerWake(std::uint32_t ticks) override;
  void DisarmTimerWake() override;
  void GoResident(std::string_view swapPath, std::span<const std::byte> image) override;
  void SleepUntilWake() override;
  WakeKind WakeReason() override;
  std::optional<std::uint8_t> HeldVector() override;
  void EndResident() override;
  RegisterBlock& RequestRegisters() override;

  // Memory layout of the simulated DOS.
  static constexpr std::uint16_t PspSegment = 0x1000;
  static constexpr std::uint16_t EnvironmentSegment = 0x0F00;
  static constexpr std::uint16_t EmsDriverSegment = 0xC000;

 private:
  void BuildEnvironmentBlock();
  void MaybeFail(Operation operation);
  // The end of a wake: the files it left open are closed, then the
  // requester gets its answer.
  void EndWake();
  std::string Key(std::string_view name) const;
  bool ParentExists(const std::string& key) const;

  std::uint8_t dosMajor_ = 6, dosMinor_ = 22;
  // The memory the program peeks at, built whenever a setter changes it.
  std::string psp_;
  std::vector<std::string> environment_;
  std::string executablePath_ = "C:\\VOLKA.EXE";
  bool rawEnvironmentBlock_ = false;
  std::string environmentBlock_;
  std::map<std::uint16_t, std::vector<std::uint8_t>> ports_;
  std::map<std::uint16_t, std::size_t> portPosition_;
  std::uint8_t floatingBus_ = 0xFF;
  std::optional<Fault> portFault_;
  struct DiskFree {
    std::uint16_t clusters, sectorsPerCluster, bytesPerSector, totalClusters;
  };
  std::map<std::uint8_t, DiskFree> diskFree_;
  std::optional<std::uint16_t> emsPages_ = 1024;
  std::uint8_t hour_ = 12, minute_ = 0, second_ = 0, hundredths_ = 0;
  std::map<std::string, File> files_;  // keyed by upper-cased name
  std::map<Operation, std::pair<int, Fault>> failures_;
  std::optional<Fault> startFault_;
  std::function<void(RegisterBlock&)> multiplex_;
  std::deque<Wake> wakes_;

  std::string screen_;
  std::string stdout_;
  std::vector<std::string> stdoutWrites_;
  std::vector<std::uint16_t> portReads_;
  int beeps_ = 0;
  std::vector<std::uint16_t> waits_;
  std::map<std::uint16_t, std::string> openFiles_;  // handle to file key
  int filesClosedForTheProgram_ = 0;
  static constexpr std::uint16_t FirstFileHandle = 5;  // behind the five standard ones

  bool wentResident_ = false;
  std::string residentSwapPath_;
  std::size_t residentImageSize_ = 0;
  std::optional<std::uint32_t> timerTicks_;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> requestIdentity_;
  std::vector<std::int32_t> memoryAdjustments_;
  std::optional<Wake> currentWake_;
  RegisterBlock requestRegisters_;
  std::vector<RegisterBlock> answers_;
  bool endedResident_ = false;
  bool endedCompletely_ = false;
};

}  // namespace volka
