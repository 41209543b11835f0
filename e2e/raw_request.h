// The multiplex request spoken directly on the resident copy's socket, the
// way a requester does it or the way a broken one might: the nine
// registers as 18 bytes little-endian (AX BX CX DX SI DI BP DS ES) with
// the console and the current directory passed along (SCM_RIGHTS), and
// the nine registers alone as the answer. Nothing here is taken from the
// program, so the tests check the wire as the program really speaks it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace volka::e2e {

inline constexpr std::uint16_t kSignatureAX = 0xE456;
inline constexpr std::uint16_t kSignatureDX = 0x4F4B;
inline constexpr std::uint16_t kAnswerCode = 8;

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
  Answered,      // 18 bytes came back
  Closed,        // the copy closed the connection without an answer
  NotListening,  // nobody listens on the socket
  TimedOut,      // neither within the time allowed
  Malformed,     // something came back that is not an answer
};
const char* Describe(Outcome outcome);

// One connection to the socket at a path, made by the calling process.
class RawConnection {
 public:
  explicit RawConnection(const std::string& socketPath);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }

  // One message with `descriptors` attached; false when it could not be sent.
  bool Send(std::string_view bytes, std::span<const int> descriptors = {});

  // Waits up to `limit` for the answer or the end of the connection.
  // While it waits, whatever the copy writes on `console` (the reading end
  // of a pipe, or -1) is read into `shown`, to the pipe's end.
  Outcome Await(std::chrono::milliseconds limit, Registers& answer, int console = -1,
                std::string* shown = nullptr);

 private:
  int fd_ = -1;
};

// What a requester gets for a well-formed request.
struct Exchange {
  Outcome outcome = Outcome::TimedOut;
  Registers answer;
  std::string console;  // what the copy showed on the console passed along
};

// Sends `request` with a pipe as its console and `directory` as its
// current directory, and drains the pipe while it waits.
Exchange SendRequest(const std::string& socketPath, const Registers& request, int directory,
                     std::chrono::milliseconds limit);

}  // namespace volka::e2e
