// What travels on a request connection while the resident copy serves the
// request: the copy's screen and file work, which the requester performs
// on its own console and in its own current directory, with its own
// credentials, and at last the answer.
//
// Copy to requester: messages of records, each a tag byte and its fields
// (words little-endian), performed in their order:
//   'T' n:u16 text[n]                 screen text (CP437)
//   'L'                               end of the screen line
//   'B'                               beep
//   'W' handle:u16 n:u16 bytes[n]     write to a handle
//   'X' handle:u16                    close a file
//   'R'                               the copy has seen the failed write:
//                                     go on with what follows
//   'C' n:u16 name[n]                 create a text file; ends its message
//   'A' registers[18]                 the answer, the end; ends its message
// Writes are not waited for one by one: a requester whose write fails
// performs nothing more (closing excepted) until 'R', which the copy sends
// when it raises that fault; an answer that comes first means the copy
// never saw it, and the requester raises it itself. Either way the screen,
// the file and the ending are what they would be had each write been
// waited for.
// Requester to copy: one reply to every message that holds a 'W' or a
// 'C', 7 bytes: the fault of its first failed record (0: none), its
// location (u32), and the handle a 'C' made (u16).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/register_block.h"

namespace volka::gnulinux {

// The largest message either side sends.
inline constexpr std::size_t SessionMessageLimit = 16384;

enum class WorkKind : std::uint8_t {
  Text = 'T',
  EndLine = 'L',
  Beep = 'B',
  Close = 'X',
  Resume = 'R',
  Create = 'C',
  Write = 'W',
  Answer = 'A',
};

struct Work {
  WorkKind kind = WorkKind::Text;
  std::uint16_t handle = 0;
  std::string_view bytes;  // text, name or data, inside the message
  RegisterBlock registers;
};

// The records of one message, in order; nullopt when it is not well formed
// (a record cut short, an unknown tag, anything after a record that ends
// its message, or a message that is empty).
std::optional<std::vector<Work>> DecodeWork(std::span<const std::uint8_t> message);

// Builds one message in a buffer of its own, without allocating. Each Add
// is false, and adds nothing, when the record does not fit.
class WorkMessage {
 public:
  bool AddText(std::string_view text);
  bool AddEndLine();
  bool AddBeep();
  bool AddClose(std::uint16_t handle);
  bool AddResume();
  bool AddCreate(std::string_view name);
  bool AddWrite(std::uint16_t handle, std::string_view bytes);
  bool AddAnswer(const RegisterBlock& registers);

  // The room left for text, or for the data of a write record.
  std::size_t TextRoom() const;
  std::size_t WriteRoom() const;

  std::span<const std::uint8_t> Bytes() const { return {bytes_.data(), size_}; }
  bool Empty() const { return size_ == 0; }
  // It holds a write or a create, which the requester replies to.
  bool WantsReply() const { return wantsReply_; }
  void Clear() {
    size_ = 0;
    wantsReply_ = false;
    ended_ = false;
  }

 private:
  // Nothing follows a record that ends the message.
  bool Fits(std::size_t n) const { return !ended_ && size_ + n <= bytes_.size(); }
  void Put(std::uint8_t byte) { bytes_[size_++] = byte; }
  void Put(WorkKind tag) { Put(static_cast<std::uint8_t>(tag)); }
  void PutWord(std::uint16_t word);
  void PutBytes(std::string_view bytes);

  std::array<std::uint8_t, SessionMessageLimit> bytes_;
  std::size_t size_ = 0;
  bool wantsReply_ = false;
  bool ended_ = false;
};

// The answer alone, as one message: for a request the copy does not serve.
bool SendAnswer(int socket, const RegisterBlock& registers);

inline constexpr std::size_t ReplySize = 7;
using ReplyMessage = std::array<std::uint8_t, ReplySize>;

struct Reply {
  std::optional<Fault> fault;  // none: done
  std::uint16_t handle = 0;
};

ReplyMessage EncodeReply(const Reply& reply);
// nullopt unless exactly ReplySize bytes whose fault number, when there is
// one, is a platform fault's (not IsProgramErrorNumber).
std::optional<Reply> DecodeReply(std::span<const std::uint8_t> message);

}  // namespace volka::gnulinux
