// The multiplex request spoken directly on the resident copy's socket, the
// way a requester does it or the way a broken one might. A request is one
// message of the nine registers, 18 bytes little-endian (AX BX CX DX SI DI
// BP DS ES), with nothing attached. While the copy serves it, it sends its
// screen and file work as messages of records, which the requester does
// itself, in order, until the answer record ends the request:
//   'T' n:u16 text[n]   'L' end of line   'B' beep   'X' handle:u16 close
//   'W' handle:u16 n:u16 bytes[n] write   'R' go on after a failed write
//   'C' n:u16 name[n] create a file (ends its message)
//   'A' registers[18] the answer (ends its message)
// Every message that holds a 'W' or a 'C' gets one reply of 7 bytes: the
// fault of its first failed record (0: none), the fault's location (u32)
// and the handle the 'C' made (u16). After a failed write the requester
// does nothing but close until 'R'; an answer that comes first leaves the
// failure for the requester to raise.
// Nothing here is taken from the program, so the tests check the wire as
// the program really speaks it. The other side is here too: an impostor
// that listens in the copy's place and asks a requester for work.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace volka::e2e {

inline constexpr std::uint16_t SignatureAX = 0xE456;
inline constexpr std::uint16_t SignatureDX = 0x4F4B;
inline constexpr std::uint16_t AnswerCode = 8;

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool operator==(const Registers&) const = default;
};

// A request for `command` with the program's signature; CX = 0, as a
// requester sends it, the other registers as given.
Registers RequestFor(std::uint16_t command, std::uint16_t si = 0, std::uint16_t di = 0,
                     std::uint16_t bp = 0, std::uint16_t ds = 0, std::uint16_t es = 0);

// The answer of a copy that served `request`.
Registers ServedAnswer(const Registers& request);

std::string Encode(const Registers& registers);
std::string Describe(const Registers& registers);

enum class Outcome {
  Answered,      // the answer record came
  Closed,        // the copy closed the connection without an answer
  NotListening,  // nobody listens on the socket
  TimedOut,      // neither within the time allowed
  Malformed,     // the copy sent what no requester should get
};
const char* Describe(Outcome outcome);

// How the requester does the copy's work. The default is a prompt one.
struct Manner {
  // Replies to this many messages, then replies to nothing more and keeps
  // reading: a requester that hangs midway. Negative: to all.
  int replies = -1;
  // Reads nothing at all, and only waits for the copy to hang up.
  bool reads = true;
  // Waits this long before each of the first `slowReplies` replies
  // (negative: every reply).
  std::chrono::milliseconds replyDelay{0};
  int slowReplies = -1;
  // When not empty, sent in place of every reply: a broken requester.
  std::string replyInstead;
  // Sent along with every reply (SCM_RIGHTS).
  std::vector<int> replyDescriptors;
};

// What a requester got.
struct Exchange {
  Outcome outcome = Outcome::TimedOut;
  Registers answer;
  // The screen work: text as sent (code page 437), "\n" for each line
  // end, "\a" for each beep.
  std::string console;
  int messages = 0;        // received, the answer's included
  int fileOperations = 0;  // creates and writes received
  int filesLeftOpen = 0;   // made for the copy and never closed by it
  // A write that failed and that the copy had not seen when it answered:
  // the fault the requester raises itself (0: none).
  int faultLeftToRaise = 0;
  // From the requester's last step (its request, a reply, or a message it
  // took) to the outcome.
  std::chrono::milliseconds silence{0};
  std::string detail;  // what was wrong, for Malformed
};
std::string Describe(const Exchange& exchange);

// One connection to the socket at a path, made by the calling process.
class RawConnection {
 public:
  explicit RawConnection(const std::string& socketPath);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  void HangUp();

  // One message with `descriptors` attached; false when it could not be sent.
  bool Send(std::string_view bytes, std::span<const int> descriptors = {});

  // Acts as the requester for up to `limit`, until the answer or the end
  // of the connection: shows the screen work, and makes its files in
  // `directory` (a descriptor; -1: a create fails with 3 at 3Ch).
  Exchange Await(std::chrono::milliseconds limit, int directory = -1, const Manner& manner = {});

 private:
  int fd_ = -1;
  std::chrono::steady_clock::time_point lastStep_;
};

// A well-formed request sent, and its work done in `directory`.
Exchange SendRequest(const std::string& socketPath, const Registers& request, int directory,
                     std::chrono::milliseconds limit, const Manner& manner = {});

// The same, and the copy's hang-up after the answer seen (else Malformed):
// by then the copy holds nothing of this request or of any before it.
Exchange AskToTheEnd(const std::string& socketPath, const Registers& request, int directory,
                     std::chrono::milliseconds limit);

// One record of work as a copy sends it. The handle of a write or a close
// is `handle`, plus the handle the last create was given when `fromCreate`.
struct WorkRecord {
  char tag = 'T';
  std::string bytes;  // text, name or data; for 'A' the registers, encoded
  int handle = 0;
  bool fromCreate = false;
};
using WorkMessage = std::vector<WorkRecord>;

WorkRecord TextRecord(std::string text);
WorkRecord EndLineRecord();
WorkRecord CreateRecord(std::string name);
WorkRecord WriteRecord(int handle, std::string bytes, bool fromCreate = false);
WorkRecord CloseRecord(int handle, bool fromCreate = false);
WorkRecord AnswerRecord(const Registers& registers);

// What an impostor saw of the requester.
struct Impersonation {
  bool served = false;  // a request came
  Registers request;
  std::vector<std::string> replies;  // 7 bytes each, in order
  int sent = 0;                      // messages of the script sent whole
  bool hungUp = false;  // the requester ended the connection before the script did
};

// A process of root's with every capability dropped (the bounding set's
// too) when the test is root, else of the test's own user, that takes the
// socket name at `socketPath` (its directory must be there; a socket file
// left there goes) and serves one request with `script`: a message at a
// time, each that holds a create or a write sent only once the reply to
// the one before has come. It dies with the test.
// Whom an impostor runs as, without a capability: uid 0 by default, as a
// container's root or a setuid helper that dropped them could.
struct ImpostorIds {
  uid_t real = 0;
  uid_t effective = 0;
  int pauseMilliseconds = 0;  // before each message of the script but the first
};

class Impostor {
 public:
  Impostor(const std::string& socketPath, std::vector<WorkMessage> script, ImpostorIds ids = {});
  ~Impostor();
  Impostor(const Impostor&) = delete;
  Impostor& operator=(const Impostor&) = delete;

  // It dropped its capabilities and listens.
  bool Listening() const { return listening_; }
  pid_t Pid() const { return pid_; }

  // Its account once it ends, killed at `limit` if it has not.
  Impersonation Finish(std::chrono::milliseconds limit);

 private:
  std::vector<WorkMessage> script_;
  pid_t pid_ = -1;
  int account_ = -1;  // what the impostor tells the test, read end
  bool listening_ = false;
};

}  // namespace volka::e2e
