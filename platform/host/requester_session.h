// The resident copy's side of a request being served: its screen and file
// work goes to the requester as messages (session_wire.h), which the
// requester performs and, for a file operation, answers with the result.
// Screen work is gathered and sent with the next file operation or the
// answer. Every wait on the requester is bounded: one that takes nothing
// and sends nothing for Patience is given up, its connection closed, and
// the copy goes on sampling.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/host/screen_and_files.h"
#include "platform/host/session_wire.h"
#include "platform/host/unique_fd.h"
#include "platform/register_block.h"

namespace volka::host {

class RequesterSession final : public ScreenAndFiles {
 public:
  static constexpr int PatienceMilliseconds = 2000;

  explicit RequesterSession(int patienceMilliseconds = PatienceMilliseconds)
      : patience_(patienceMilliseconds) {}

  // At a request wake: `connection` (non-blocking) leads to the requester.
  void Begin(UniqueFd connection);
  bool Active() const { return static_cast<bool>(connection_); }

  // Without a requester (given up, or at a timer wake) screen work is lost,
  // as on a screen nobody looks at; a file operation faults (31, at its
  // function).
  void ScreenWrite(std::string_view cp437) override;
  void ScreenEndLine() override;
  void Beep() override;
  std::uint16_t CreateTextFile(std::string_view name) override;
  void WriteHandle(std::uint16_t handle, std::string_view bytes) override;
  void CloseFile(std::uint16_t handle) noexcept override;

  // Sends what is left of the work, then the answer, and ends the session.
  void HandBack(const RegisterBlock& answer) noexcept;

 private:
  bool Flush() noexcept;
  bool Send() noexcept;
  // Sends the message, which ends with a file operation, and waits for its
  // result; faults with the requester's fault, or at `location` when the
  // requester was given up.
  Reply Exchange(std::uint32_t location);
  void GiveUp() noexcept;

  int patience_;
  UniqueFd connection_;
  WorkMessage message_;
};

}  // namespace volka::host
