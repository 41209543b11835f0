// The resident copy's side of a request being served: its screen and file
// work goes to the requester as messages (session_wire.h), which the
// requester performs. Work is gathered into messages and sent when one is
// full, at a create, and with the answer; writes are not waited for one by
// one, and the failure of one is raised at the next write or create (or by
// the requester itself, when none follows). Every wait on the requester is
// bounded: one that takes nothing and sends nothing for the patience is
// given up, its connection closed, and the copy goes on sampling.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/services/screen_and_files.h"
#include "platform/linux/resident/session_wire.h"
#include "platform/linux/system/unique_fd.h"
#include "platform/register_block.h"

namespace volka::gnulinux {

class RequesterSession final : public ScreenAndFiles {
 public:
  static constexpr int PatienceMilliseconds = 2000;
  // Messages sent and not replied to, at most: what the requester has yet
  // to do stays within what a socket holds.
  static constexpr int Window = 4;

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

  // Closes the files the session made and did not close, sends what is
  // left of the work, then the answer, and ends the session once the
  // requester has replied to all of it. So no handle outlives the wake
  // that made it.
  void HandBack(const RegisterBlock& answer) noexcept;

 private:
  // Sends the message, after waiting for room in the window.
  bool Flush() noexcept;
  bool Send() noexcept;
  // Takes the replies that came (or, with `until`, waits while more than
  // `until` are awaited); false when the requester was given up.
  bool TakeReplies(std::optional<int> until) noexcept;
  // Raises a failed write the requester reported, once it has been told
  // to go on.
  void RaiseFailedWrite();
  void GiveUp() noexcept;

  int patience_;
  UniqueFd connection_;
  WorkMessage message_;
  int awaited_ = 0;   // messages sent whose reply has not come
  int ignored_ = 0;   // of these, sent before the failure was seen
  std::optional<Fault> failedWrite_;
  std::uint16_t created_ = 0;  // the handle of the last reply
  std::vector<std::uint16_t> open_;  // made in this session, not closed yet
};

}  // namespace volka::gnulinux
