/*
 * Turns work records and replies into bytes and back. On the sending side each Add of WorkMessage
 * asks Fits first and then appends through helpers that check nothing; on the receiving side
 * DecodeWork walks the message with a bounds-checked Cursor and refuses it whole at the first bad
 * record. Both sides must agree on field order, on little-endian words and on which kinds end a
 * message. Replies have one fixed size and need no cursor.
 */
#include "platform/linux/resident/session_wire.h"

#include <algorithm>
#include <cstring>

#include "platform/linux/resident/fault_bytes.h"
#include "platform/linux/resident/request_socket.h"

namespace volka::gnulinux {
namespace {

// The most a u16 length can state. With SessionMessageLimit at 16384 the buffer runs out first;
// this bound matters once that limit grows past it.
constexpr std::size_t LengthLimit = 0xFFFF;

// Reads fields in order and never moves `at_` beyond the end. A failed read may already have
// consumed part of a field, so after a false the cursor is of no further use. The views it hands
// out point into the message.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool AtEnd() const { return at_ == bytes_.size(); }
  bool Byte(std::uint8_t& out) {
    if (at_ + 1 > bytes_.size()) return false;
    out = bytes_[at_++];
    return true;
  }
  bool Word(std::uint16_t& out) {
    std::uint8_t low = 0, high = 0;
    if (!Byte(low) || !Byte(high)) return false;
    out = MakeWord(high, low);
    return true;
  }
  bool Bytes(std::size_t n, std::string_view& out) {
    // Compared with what is left, not as `at_ + n`, so a large n cannot wrap around; `at_` is
    // never above the size, so the subtraction cannot either.
    if (n > bytes_.size() - at_) return false;
    out = {reinterpret_cast<const char*>(bytes_.data() + at_), n};
    at_ += n;
    return true;
  }
  bool Counted(std::string_view& out) {
    std::uint16_t n = 0;
    return Word(n) && Bytes(n, out);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

constexpr std::size_t AnswerRecordSize = 1 + RegisterMessageSize;

// Shared by AddAnswer and SendAnswer, so an answer has the same bytes whether it follows other
// records or travels alone.
void PutAnswerRecord(const RegisterBlock& registers, std::span<std::uint8_t, AnswerRecordSize> out) {
  out[0] = static_cast<std::uint8_t>(WorkKind::Answer);
  const RegisterMessage encoded = EncodeRegisters(registers);
  std::memcpy(out.data() + 1, encoded.data(), encoded.size());
}

bool EndsItsMessage(WorkKind kind) { return kind == WorkKind::Create || kind == WorkKind::Answer; }

}  // namespace

// The records' `bytes` are views into `message`, which must outlive them.
std::optional<std::vector<Work>> DecodeWork(std::span<const std::uint8_t> message) {
  std::vector<Work> records;
  Cursor cursor(message);
  while (!cursor.AtEnd()) {
    // Asked before each further record: a create may be the last, but one more byte after it, even
    // a valid tag, refuses the message.
    if (!records.empty() && EndsItsMessage(records.back().kind)) return std::nullopt;
    std::uint8_t tag = 0;
    // Cannot fail, since the loop has just seen that a byte is left.
    cursor.Byte(tag);
    Work work;
    work.kind = static_cast<WorkKind>(tag);
    bool whole = true;
    switch (work.kind) {
      case WorkKind::Text:
      case WorkKind::Create:
        whole = cursor.Counted(work.bytes);
        break;
      case WorkKind::EndLine:
      case WorkKind::Beep:
      case WorkKind::Resume:
        break;
      case WorkKind::Close:
        whole = cursor.Word(work.handle);
        break;
      case WorkKind::Write:
        // The handle comes before the length. For W 05 00 03 00 'a' the handle is 5 and the length
        // 3, but one byte is left, so the record is cut short.
        whole = cursor.Word(work.handle) && cursor.Counted(work.bytes);
        break;
      case WorkKind::Answer: {
        std::string_view registers;
        whole = cursor.Bytes(RegisterMessageSize, registers);
        if (whole) {
          work.registers = DecodeRegisters(std::span<const std::uint8_t, RegisterMessageSize>(
              reinterpret_cast<const std::uint8_t*>(registers.data()), RegisterMessageSize));
        }
        break;
      }
      default:
        return std::nullopt;
    }
    if (!whole) return std::nullopt;
    records.push_back(work);
  }
  if (records.empty()) return std::nullopt;
  return records;
}

void WorkMessage::PutWord(std::uint16_t word) {
  Put(LowByte(word));
  Put(HighByte(word));
}

void WorkMessage::PutBytes(std::string_view bytes) {
  // The caller has made sure of the room with Fits; nothing here would stop a write past the
  // buffer.
  std::memcpy(bytes_.data() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

std::size_t WorkMessage::TextRoom() const {
  // Three bytes go to the tag and the length, so an empty message has room for 16381 bytes of
  // text. The test for less than 3 keeps the subtraction from wrapping.
  const std::size_t room = ended_ ? 0 : bytes_.size() - size_;
  return room < 3 ? 0 : std::min(room - 3, LengthLimit);
}

std::size_t WorkMessage::WriteRoom() const {
  const std::size_t room = ended_ ? 0 : bytes_.size() - size_;
  // Five here: tag, handle and length, which leaves 16379 in an empty message.
  return room < 5 ? 0 : std::min(room - 5, LengthLimit);
}

bool WorkMessage::AddText(std::string_view text) {
  // The length is checked before the cast to 16 bits, which would otherwise cut it silently and
  // leave the reader out of step.
  if (text.size() > LengthLimit || !Fits(3 + text.size())) return false;
  Put(WorkKind::Text);
  PutWord(static_cast<std::uint16_t>(text.size()));
  PutBytes(text);
  return true;
}

bool WorkMessage::AddEndLine() {
  if (!Fits(1)) return false;
  Put(WorkKind::EndLine);
  return true;
}

bool WorkMessage::AddBeep() {
  if (!Fits(1)) return false;
  Put(WorkKind::Beep);
  return true;
}

bool WorkMessage::AddResume() {
  if (!Fits(1)) return false;
  Put(WorkKind::Resume);
  return true;
}

bool WorkMessage::AddClose(std::uint16_t handle) {
  if (!Fits(3)) return false;
  Put(WorkKind::Close);
  PutWord(handle);
  return true;
}

bool WorkMessage::AddCreate(std::string_view name) {
  if (name.size() > LengthLimit || !Fits(3 + name.size())) return false;
  Put(WorkKind::Create);
  PutWord(static_cast<std::uint16_t>(name.size()));
  PutBytes(name);
  wantsReply_ = true;
  // A reply has room for a single handle, so a message carries at most one create, as its last
  // record.
  ended_ = true;
  return true;
}

bool WorkMessage::AddWrite(std::uint16_t handle, std::string_view bytes) {
  if (bytes.size() > LengthLimit || !Fits(5 + bytes.size())) return false;
  Put(WorkKind::Write);
  PutWord(handle);
  PutWord(static_cast<std::uint16_t>(bytes.size()));
  PutBytes(bytes);
  // The message stays open: several writes may share one message and its one reply.
  wantsReply_ = true;
  return true;
}

bool WorkMessage::AddAnswer(const RegisterBlock& registers) {
  if (!Fits(AnswerRecordSize)) return false;
  // first<> needs that many bytes to be there, which Fits has just ensured. The record bypasses
  // Put, so `size_` is moved on by hand.
  PutAnswerRecord(registers, std::span(bytes_).subspan(size_).first<AnswerRecordSize>());
  size_ += AnswerRecordSize;
  ended_ = true;
  return true;
}

bool SendAnswer(int socket, const RegisterBlock& registers) {
  std::array<std::uint8_t, AnswerRecordSize> message;
  PutAnswerRecord(registers, message);
  return SendMessage(socket, message);
}

ReplyMessage EncodeReply(const Reply& reply) {
  ReplyMessage message{};
  // The fault fills the first five bytes, number and then location; the handle follows in bytes 5
  // and 6, low byte first.
  EncodeFault(reply.fault, std::span(message).first<FaultBytesSize>());
  message[5] = LowByte(reply.handle);
  message[6] = HighByte(reply.handle);
  return message;
}

std::optional<Reply> DecodeReply(std::span<const std::uint8_t> message) {
  if (message.size() != ReplySize) return std::nullopt;
  Reply reply;
  reply.handle = MakeWord(message[6], message[5]);
  // The number is judged before the fault is decoded, so a program error number cannot enter as a
  // platform fault.
  if (IsProgramErrorNumber(message[0])) return std::nullopt;
  reply.fault = DecodeFault(message.first<FaultBytesSize>());
  return reply;
}

}  // namespace volka::gnulinux
