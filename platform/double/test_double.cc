/*
 * Plays a DOS machine in memory. Setters fill the maps, the PSP, the environment block and the
 * queue of wakes; the platform methods answer from these and record what the program did for a
 * test to read afterwards. File names pass through Key before they touch files_, and an open
 * handle maps to such a key. Faults, the program's end and the lack of further wakes all reach the
 * test as exceptions. A sleep finishes the current wake before it takes the next from the queue.
 */
#include "platform/double/test_double.h"

#include <algorithm>

#include "platform/ascii_case.h"
#include "platform/dos_layout.h"

namespace volka {

namespace {

// DOS shows a search match only when every special attribute it has was asked for.
bool SearchAllows(std::uint8_t entry, std::uint8_t wanted) {
  constexpr std::uint8_t special =
      FileAttribute::Hidden | FileAttribute::System | FileAttribute::Directory;
  return (entry & special & ~wanted) == 0;
}

}  // namespace

// Builds both memory blocks at once, so PeekByte has a PSP and an environment to read even if a
// test sets neither.
TestDouble::TestDouble() {
  SetCommandTail(" ");
  BuildEnvironmentBlock();
}

void TestDouble::SetDosVersion(std::uint8_t major, std::uint8_t minor) {
  dosMajor_ = major;
  dosMinor_ = minor;
}
void TestDouble::SetCommandTail(std::string_view tail) {
  psp_ = ProgramSegmentPrefix(tail, EnvironmentSegment);
}
void TestDouble::SetEnvironment(std::vector<std::string> strings) {
  environment_ = std::move(strings);
  BuildEnvironmentBlock();
}
void TestDouble::SetExecutablePath(std::string path) {
  executablePath_ = std::move(path);
  BuildEnvironmentBlock();
}
void TestDouble::SetEnvironmentBlock(std::string bytes) {
  environmentBlock_ = std::move(bytes);
  rawEnvironmentBlock_ = true;
}

// After SetEnvironmentBlock the raw bytes stay for good: later calls of SetEnvironment or
// SetExecutablePath store their values but no longer change the block.
void TestDouble::BuildEnvironmentBlock() {
  if (rawEnvironmentBlock_) return;
  EnvironmentBlockBuilder block;
  for (const std::string& variable : environment_) block.Add(variable);
  environmentBlock_ = std::move(block).Finish(executablePath_);
}
void TestDouble::SetPort(std::uint16_t port, std::uint8_t value) { ports_[port] = {value}; }
// The position goes back to 0 so that a new sequence starts at its first value. SetPort needs no
// such step, as any position modulo 1 is 0.
void TestDouble::SetPortSequence(std::uint16_t port, std::vector<std::uint8_t> values) {
  ports_[port] = std::move(values);
  portPosition_[port] = 0;
}
void TestDouble::SetFloatingBus(std::uint8_t value) { floatingBus_ = value; }
void TestDouble::SetDiskFree(std::uint8_t drive, std::uint16_t clusters,
                             std::uint16_t sectorsPerCluster, std::uint16_t bytesPerSector,
                             std::uint16_t totalClusters) {
  diskFree_[drive] = {clusters, sectorsPerCluster, bytesPerSector, totalClusters};
}
void TestDouble::SetEmsPages(std::optional<std::uint16_t> freePages) { emsPages_ = freePages; }
void TestDouble::SetTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                         std::uint8_t hundredths) {
  hour_ = hour;
  minute_ = minute;
  second_ = second;
  hundredths_ = hundredths;
}
// Replaces a file of the same key and does not look for its directory; a test that uses DIR\X adds
// DIR itself, with the Directory attribute.
void TestDouble::AddFile(const std::string& name, std::string content, std::uint8_t attributes) {
  files_[Key(name)] = File{std::move(content), attributes};
}
// One failure is pending per operation; a second call for the same operation replaces the first.
void TestDouble::FailOperation(Operation operation, Fault fault, int count) {
  failures_[operation] = {count, fault};
}
void TestDouble::FailAtStart(Fault fault) { startFault_ = fault; }
void TestDouble::FailPortReads(Fault fault) { portFault_ = fault; }
void TestDouble::SetMultiplexHandler(std::function<void(RegisterBlock&)> handler) {
  multiplex_ = std::move(handler);
}
void TestDouble::ScriptWake(WakeKind kind, RegisterBlock registers,
                            std::optional<std::uint8_t> heldVector) {
  wakes_.push_back(Wake{kind, registers, heldVector});
}

std::optional<TestDouble::File> TestDouble::FileNamed(const std::string& name) const {
  auto it = files_.find(Key(name));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

// Steps run in this order so that c:\dir\x becomes C:\DIR\X, then \DIR\X, then DIR\X. Another
// drive's letter is kept, so D:\X stays a name of its own.
std::string TestDouble::Key(std::string_view name) const {
  std::string key = AsciiUpper(name);
  if (key.starts_with("C:")) key.erase(0, 2);
  if (key.starts_with("\\")) key.erase(0, 1);
  return key;
}

// Takes a key, not a raw name. X and D:\X lie in a root and need no entry; for A\B\X only A\B is
// looked up, not A.
bool TestDouble::ParentExists(const std::string& key) const {
  const std::size_t cut = key.find_last_of('\\');
  if (cut == std::string::npos || (cut == 2 && key[1] == ':')) return true;
  const auto parent = files_.find(key.substr(0, cut));
  return parent != files_.end() && (parent->second.attributes & FileAttribute::Directory) != 0;
}

// Counts down one use. With a count of 2 the first use leaves 1 and passes, the second reaches 0
// and throws. Callers run this before their own checks, so a use that would fail anyway is counted
// too.
void TestDouble::MaybeFail(Operation operation) {
  auto it = failures_.find(operation);
  if (it == failures_.end()) return;
  if (--it->second.first > 0) return;
  // Copied out because the erase destroys the stored pair; with the entry gone, later uses work
  // again.
  Fault fault = it->second.second;
  failures_.erase(it);
  throw fault;
}

// --- The run -----------------------------------------------------------

void TestDouble::BeginRun() {
  if (startFault_) throw *startFault_;
}

// Ending the resident copy first records the answer to a request still being served. If the
// program has already called EndResident, the second call does nothing.
void TestDouble::Terminate(std::uint8_t exitCode) {
  if (wentResident_) EndResident();
  throw Ended{exitCode};
}

// --- Interrupts and memory ---------------------------------------------

void TestDouble::Interrupt(std::uint8_t vector, RegisterBlock& regs) {
  if (vector == InterruptVector::Dos) {
    switch (HighByte(regs.ax)) {
      case 0x2C:
        regs.cx = MakeWord(hour_, minute_);
        regs.dx = MakeWord(second_, hundredths_);
        return;
      case 0x30:
        // Major goes in AL and minor in AH, so the default 6.22 gives 1606h.
        regs.ax = MakeWord(dosMinor_, dosMajor_);
        return;
      case 0x35:
        // Only the EMS vector leads anywhere: to its driver's entry.
        if (LowByte(regs.ax) == InterruptVector::ExpandedMemory && emsPages_) {
          // Only the segment matters to a search for the driver's name: PeekByte serves the
          // driver's image from offset 0 of it.
          regs.es = EmsDriverSegment;
          regs.bx = EmsDriverEntry;
        } else {
          regs.es = 0;
          regs.bx = 0;
        }
        return;
      case 0x36: {
        // DL 0 means the current drive, which is C: here, number 3.
        std::uint8_t drive = LowByte(regs.dx) == 0 ? 3 : LowByte(regs.dx);
        auto it = diskFree_.find(drive);
        if (it == diskFree_.end()) {
          // DOS's sign for an invalid drive; the other registers keep their values.
          regs.ax = 0xFFFF;
          return;
        }
        regs.ax = it->second.sectorsPerCluster;
        regs.bx = it->second.clusters;
        regs.cx = it->second.bytesPerSector;
        regs.dx = it->second.totalClusters;
        return;
      }
      case 0x62:
        regs.bx = PspSegment;
        return;
      default:
        return;
    }
  }
  if (vector == InterruptVector::ExpandedMemory) {
    if (!emsPages_) return;  // no driver: the vector leads nowhere useful
    // The whole of AX is compared, so AL must be 0 as well. A zero AH in the result means success.
    if (regs.ax == 0x4000) {
      regs.ax = 0x0000;
    } else if (regs.ax == 0x4200) {
      regs.ax = 0x0000;
      // Free pages in BX and all pages in DX are the same number: nothing is ever in use.
      regs.bx = *emsPages_;
      regs.dx = *emsPages_;
    }
    return;
  }
  if (vector == InterruptVector::Multiplex && multiplex_) multiplex_(regs);
}

// Compares segments as they stand and does no address arithmetic: 0F00h:1000h and 1000h:0000h are
// one place on a PC, but here the first is looked for in the environment block. Whatever lies
// outside the three areas reads as 0.
std::uint8_t TestDouble::PeekByte(std::uint16_t segment, std::uint16_t offset) {
  if (segment == PspSegment && offset < psp_.size()) {
    return static_cast<std::uint8_t>(psp_[offset]);
  }
  if (segment == EnvironmentSegment && offset < environmentBlock_.size()) {
    return static_cast<std::uint8_t>(environmentBlock_[offset]);
  }
  if (segment == EmsDriverSegment && emsPages_) {
    static const std::string driver = EmsDriverImage();
    if (offset < driver.size()) return static_cast<std::uint8_t>(driver[offset]);
  }
  return 0;
}

// --- Ports -------------------------------------------------------------

std::uint8_t TestDouble::PortIn(std::uint16_t port) {
  // The fault keeps its number but takes the port as its location. It comes before the recording,
  // so a denied read does not appear in PortReads.
  if (portFault_) throw Fault{portFault_->number, port};
  portReads_.push_back(port);
  auto it = ports_.find(port);
  if (it == ports_.end() || it->second.empty()) return floatingBus_;
  std::size_t& position = portPosition_[port];
  // With three values, reads 0, 1 and 2 take them in turn and read 3 gives the first again, as 3 %
  // 3 is 0.
  std::uint8_t value = it->second[position % it->second.size()];
  ++position;
  return value;
}

// --- Console and handles -----------------------------------------------

void TestDouble::ScreenWrite(std::string_view text) { screen_ += text; }
void TestDouble::ScreenEndLine() { screen_ += "\r\n"; }
void TestDouble::Beep() { ++beeps_; }
void TestDouble::WaitTicks(std::uint16_t ticks) { waits_.push_back(ticks); }

// Output to the standard handle is kept twice, as one text and as separate writes, so a test can
// check how it was split up. Any other handle must come from CreateTextFile, or the write is a
// fault.
void TestDouble::WriteHandle(std::uint16_t handle, std::string_view bytes) {
  MaybeFail(Operation::Write);
  if (handle == StdOutHandle) {
    stdout_ += bytes;
    stdoutWrites_.emplace_back(bytes);
    return;
  }
  auto it = openFiles_.find(handle);
  if (it == openFiles_.end()) throw Fault{FaultNumber::InvalidHandle, FaultLocation::WriteHandle};
  files_[it->second].content += bytes;
}

// --- Files -------------------------------------------------------------

std::optional<DirEntry> TestDouble::FindFirst(std::string_view name, std::uint8_t attributes) {
  auto it = files_.find(Key(name));
  if (it == files_.end() || !SearchAllows(it->second.attributes, attributes)) return std::nullopt;
  const std::size_t cut = it->first.find_last_of('\\');
  return DirEntry{it->second.attributes,
                  cut == std::string::npos ? it->first : it->first.substr(cut + 1)};
}

void TestDouble::DeleteFile(std::string_view name) {
  MaybeFail(Operation::Delete);
  const std::string key = Key(name);
  auto it = files_.find(key);
  if (it == files_.end()) {
    // The two errors differ as on DOS: a missing directory gives PathNotFound, a missing file in
    // an existing one FileNotFound.
    throw Fault{ParentExists(key) ? FaultNumber::FileNotFound : FaultNumber::PathNotFound,
                FaultLocation::DeleteFile};
  }
  if (it->second.attributes & (FileAttribute::ReadOnly | FileAttribute::Directory))
    throw Fault{FaultNumber::AccessDenied, FaultLocation::DeleteFile};
  files_.erase(it);
}

// The target is checked before the source, so a name already taken gives AccessDenied even when
// the source does not exist, and so does renaming a file to itself.
void TestDouble::RenameFile(std::string_view from, std::string_view to) {
  MaybeFail(Operation::Rename);
  const std::string target = Key(to);
  if (!ParentExists(target)) throw Fault{FaultNumber::PathNotFound, FaultLocation::RenameFile};
  if (files_.count(target)) throw Fault{FaultNumber::AccessDenied, FaultLocation::RenameFile};
  const std::string key = Key(from);
  auto source = files_.find(key);
  if (source == files_.end()) {
    throw Fault{ParentExists(key) ? FaultNumber::FileNotFound : FaultNumber::PathNotFound,
                FaultLocation::RenameFile};
  }
  // Taken out before the erase, which ends the iterator's life; content and attributes move to the
  // new key together.
  File file = source->second;
  files_.erase(source);
  files_[target] = std::move(file);
}

std::uint16_t TestDouble::CreateTextFile(std::string_view name) {
  MaybeFail(Operation::Create);
  std::string key = Key(name);
  if (!ParentExists(key)) throw Fault{FaultNumber::PathNotFound, FaultLocation::CreateFile};
  auto it = files_.find(key);
  if (it != files_.end() &&
      (it->second.attributes & (FileAttribute::ReadOnly | FileAttribute::Directory)))
    throw Fault{FaultNumber::AccessDenied, FaultLocation::CreateFile};
  // An existing file loses its content and gets the default attributes.
  files_[key] = File{};
  std::uint16_t handle = FirstFileHandle;  // the lowest free one, as DOS hands them out
  while (openFiles_.contains(handle)) ++handle;
  openFiles_[handle] = key;
  return handle;
}

// An unknown handle is ignored, which suits a call that may not throw.
void TestDouble::CloseFile(std::uint16_t handle) noexcept { openFiles_.erase(handle); }

// --- Resident service --------------------------------------------------

void TestDouble::AdjustMemory(std::int32_t bytes) { memoryAdjustments_.push_back(bytes); }

void TestDouble::SetRequestIdentity(std::uint16_t signatureAX, std::uint16_t signatureDX) {
  requestIdentity_ = {signatureAX, signatureDX};
}

void TestDouble::SetTimerWake(std::uint32_t ticks) { timerTicks_ = ticks; }
void TestDouble::DisarmTimerWake() { timerTicks_.reset(); }

// The records are made before the sleep, because with no wake scripted SleepUntilWake throws
// NoMoreWakes out of this call and a test still wants to read them.
void TestDouble::GoResident(std::string_view swapPath, std::span<const std::byte> image) {
  wentResident_ = true;
  residentSwapPath_ = swapPath;
  residentImageSize_ = image.size();
  SleepUntilWake();  // the call returns, in the resident copy, at its first wake
}

// Only a request wake adds an answer, a copy of the registers as the program left them. Before the
// first wake there is none to answer, and only the files are closed.
void TestDouble::EndWake() {
  filesClosedForTheProgram_ += static_cast<int>(openFiles_.size());
  openFiles_.clear();
  if (currentWake_ && currentWake_->kind == WakeKind::Request) answers_.push_back(requestRegisters_);
}

// EndWake must see the old wake, so it runs before the reset. The reset comes before the throw, so
// that a later EndResident does not record the same answer twice.
void TestDouble::SleepUntilWake() {
  EndWake();
  currentWake_.reset();
  if (wakes_.empty()) throw NoMoreWakes{};
  currentWake_ = wakes_.front();
  wakes_.pop_front();
  // A timer wake leaves the registers of the last request in place.
  if (currentWake_->kind == WakeKind::Request) requestRegisters_ = currentWake_->registers;
}

WakeKind TestDouble::WakeReason() {
  return currentWake_ ? currentWake_->kind : WakeKind::Timer;
}

std::optional<std::uint8_t> TestDouble::HeldVector() {
  return currentWake_ ? currentWake_->heldVector : std::nullopt;
}

void TestDouble::EndResident() {
  if (endedResident_) return;
  endedResident_ = true;
  // Asked before currentWake_ is cleared, while HeldVector still answers for this wake.
  endedCompletely_ = CanRemoveNow();
  EndWake();
  currentWake_.reset();
  // With timer and identity cleared, TimerTicks and RequestIdentity show a test that nothing is
  // armed any more.
  timerTicks_.reset();
  requestIdentity_.reset();
}

// Hands out the block itself: what the program writes here is what EndWake stores as the answer.
RegisterBlock& TestDouble::RequestRegisters() { return requestRegisters_; }

}  // namespace volka
