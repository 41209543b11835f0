// The resident copy's side of the wire, fed any bytes. The first byte of
// the input picks one of three targets (its value modulo 3), and the rest
// is that target's input:
//
// 0: any messages, of any length, with or without descriptors, sent to the
//    copy's request socket. The copy's wait (WakeSource) must take a
//    request only when it is exactly 18 bytes with nothing attached and
//    its requester is still there; drop every other message with all its
//    descriptors; give an identity that is not its own its registers back;
//    keep no slot for what it dropped; and go on answering well-formed
//    requests. The input is a list of
//    messages, each: one byte of flags, one byte of length, then that many
//    bytes (fewer at the end of the input).
//      flags bits 0-2  the descriptors sent along (see Attachment)
//            bit 3     on the same connection as the message before
//            bit 4     close the connection after this message
//            bit 5     send nothing, only connect (and maybe close)
//            bit 6     five more descriptors, more than the copy has room for
//
// 1: any replies to the work of a request being served. A RequesterSession
//    does a script of screen and file work against a requester whose
//    replies, or garbage, are queued by the input. It must fault only with
//    a platform fault (1..255, not 101..119), never wait for one call past
//    its patience, send only well-formed messages, hang up when the
//    session ends, and keep no descriptor. The input is a list of steps,
//    each a tag byte (its value modulo 8) and its fields:
//      0 n text[n]   screen text         1   end of line     2  beep
//      3 n name[n]   create a file       4 h n  write n * 97 bytes to h
//      5 h           close h             6   the answer: the session ends
//      7 n bytes[n]  queue a message from the requester (a reply or not)
//
// 2: any bytes as a message of the copy's work and as a reply, decoded the
//    way the requester and the copy do: either refused, or taken whole,
//    and then each encodes back to the very same bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/fault.h"
#include "platform/linux/resident/request_socket.h"
#include "platform/linux/resident/requester_session.h"
#include "platform/linux/resident/session_wire.h"
#include "platform/linux/system/unique_fd.h"
#include "platform/linux/resident/wake_source.h"
#include "shell/identity.h"
#include "test_support/attached_send.h"

namespace volka::fuzz {
namespace {

using gnulinux::Request;
using gnulinux::UniqueFd;
using gnulinux::WakeSource;

int OpenDescriptors() {
  DIR* list = opendir("/proc/self/fd");
  Require(list != nullptr, "/proc/self/fd can be read");
  int count = 0;
  while (readdir(list) != nullptr) ++count;
  closedir(list);
  return count;
}

// A platform fault's number: DOS's range, less the program's own errors.
bool PlatformFault(std::uint8_t number) {
  return number >= 1 && !IsProgramErrorNumber(number);
}

// ---- 0: requests ----------------------------------------------------------

// What travels with a message, in order.
enum class Attachment : std::uint8_t {
  Nothing,  // the one well-formed choice
  Console,
  ConsoleAndDirectory,  // what a requester once sent
  Directory,
  ThreeDescriptors,
  PathOnly,  // O_PATH
  ReadOnly,
  TwoConsoles,
};

constexpr std::uint8_t SameConnection = 0x08;
constexpr std::uint8_t CloseAfter = 0x10;
constexpr std::uint8_t Silent = 0x20;
constexpr std::uint8_t Crowd = 0x40;
constexpr std::size_t CrowdSize = 5;
static_assert(3 + CrowdSize <= MostAttachedDescriptors, "a crowded message can be sent");

// One slot stays free for the requests that check the copy still answers.
constexpr std::size_t MostConnections = WakeSource::PendingLimit - 1;
// A timer wake this long after the start means the copy stopped answering.
constexpr std::uint32_t WatchdogTicks = 40;  // about 2 s

struct Fixture {
  std::string directory;
  int directoryFd = -1;
  int console = -1;   // /dev/null, writable
  int readOnly = -1;  // /dev/null, read-only
  int pathOnly = -1;  // /dev/null, O_PATH

  Fixture() {
    std::string name = (std::filesystem::temp_directory_path() / "volka-fuzz-XXXXXX").string();
    Require(mkdtemp(name.data()) != nullptr, "a scratch directory can be made");
    directory = name;
    console = open("/dev/null", O_WRONLY | O_CLOEXEC);
    readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pathOnly = open("/dev/null", O_PATH | O_CLOEXEC);
    directoryFd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Require(console >= 0 && readOnly >= 0 && pathOnly >= 0 && directoryFd >= 0,
            "the descriptors to send can be opened");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Get().directory, ignored);
    });
  }

  // Never destroyed: the scratch directory goes at exit, after the last run.
  static Fixture& Get() {
    static Fixture* fixture = new Fixture;
    return *fixture;
  }

  std::vector<int> Descriptors(Attachment attachment) const {
    switch (attachment) {
      case Attachment::Nothing: return {};
      case Attachment::Console: return {console};
      case Attachment::ConsoleAndDirectory: return {console, directoryFd};
      case Attachment::Directory: return {directoryFd};
      case Attachment::ThreeDescriptors: return {console, directoryFd, console};
      case Attachment::PathOnly: return {pathOnly};
      case Attachment::ReadOnly: return {readOnly};
      case Attachment::TwoConsoles: return {console, console};
    }
    return {};
  }
};

// The registers as the wire holds them: nine words, little-endian.
RegisterBlock WireRegisters(std::span<const std::uint8_t> bytes) {
  std::uint16_t words[9];
  for (std::size_t i = 0; i < 9; ++i) {
    words[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7], words[8]};
}

// What the copy must do with one connection: decided by its first message.
enum class Outcome {
  Wake,     // a request for this copy: it wakes with the registers
  Echo,     // well formed, another identity: the registers come back
  Dropped,  // malformed, or closed with nothing: the copy closes it
  Pending,  // connected, nothing sent yet
};

struct Connection {
  UniqueFd client;
  bool closed = false;  // by the client
  bool decided = false;
  Outcome outcome = Outcome::Pending;
  RegisterBlock registers;
};

// What a client has been sent: an answer, then maybe the end.
struct Seen {
  std::optional<RegisterBlock> answer;
  bool ended = false;
};

// An answer is one message: 'A' and the nine registers.
constexpr std::size_t AnswerSize = 1 + gnulinux::RegisterMessageSize;

Seen Look(int client) {
  Seen seen;
  std::uint8_t bytes[AnswerSize + 1];
  for (int reads = 0; reads < 3; ++reads) {
    const ssize_t got = recv(client, bytes, sizeof bytes, MSG_DONTWAIT);
    // A copy that closes a connection with messages still unread in it
    // resets it: the next receive says so once, ahead of what is queued.
    if (got < 0 && errno == ECONNRESET) continue;
    if (got < 0) return seen;  // nothing more yet
    if (got == 0) {
      seen.ended = true;
      return seen;
    }
    Require(!seen.answer && got == static_cast<ssize_t>(AnswerSize) && bytes[0] == 'A',
            "an answer is one message: 'A' and 18 bytes");
    seen.answer = WireRegisters(std::span(bytes + 1, gnulinux::RegisterMessageSize));
  }
  return seen;
}

class RequestSession {
 public:
  RequestSession() : fixture_(Fixture::Get()) {
    unlinkat(fixture_.directoryFd, gnulinux::SocketName, 0);
    UniqueFd listener = gnulinux::BindRequestSocket(fixture_.directoryFd, gnulinux::SocketName);
    Require(listen(listener.Get(), SOMAXCONN) == 0, "the socket listens");
    wakes_.emplace(std::move(listener), UniqueFd{});
    wakes_->ArmRequests({SignatureAX, SignatureDX});
    wakes_->Timer().Arm(WatchdogTicks);
  }

  void Play(std::span<const std::uint8_t> input) {
    while (input.size() >= 2) {
      const std::uint8_t flags = input[0];
      const std::size_t length = std::min<std::size_t>(input[1], input.size() - 2);
      const std::span<const std::uint8_t> bytes = input.subspan(2, length);
      input = input.subspan(2 + length);
      if (!(flags & SameConnection) || connections_.empty() || connections_.back().closed) {
        if (connections_.size() == MostConnections) break;
        connections_.push_back(Connect());
      }
      Connection& connection = connections_.back();
      if (!(flags & Silent)) {
        const auto attachment = static_cast<Attachment>(flags & 0x07);
        std::vector<int> descriptors = fixture_.Descriptors(attachment);
        if (flags & Crowd) descriptors.insert(descriptors.end(), CrowdSize, fixture_.console);
        // A connection's queue holds a few messages; the copy reads only
        // the first, so the later ones may find it full.
        const bool sent = SendWithDescriptors(connection.client.Get(), bytes, descriptors);
        if (!connection.decided) {
          Require(sent, "the first message of a connection is sent");
          Decide(connection, bytes, !descriptors.empty());
        }
      }
      if (flags & CloseAfter) {
        // Before the copy looks: it finds the requester gone, and serves
        // nothing for it.
        connection.client.Reset();
        connection.closed = true;
        connection.decided = true;
        connection.outcome = Outcome::Dropped;
      }
    }
  }

  // Wakes for every request for this copy, then checks what each client
  // saw, then fills every slot the copy should have free with fresh
  // requests: all of them must come, and nothing else.
  void ServeEverything() {
    std::vector<RegisterBlock> expected;
    std::size_t pending = 0;
    for (const Connection& connection : connections_) {
      if (connection.outcome == Outcome::Wake) expected.push_back(connection.registers);
      if (connection.outcome == Outcome::Pending) ++pending;
    }
    // A probe behind the fuzzed connections: by the time it wakes the
    // copy, the connections before it have been read. Should one still
    // show nothing, it is read at a later wait: probe again.
    int round = 0;
    do {
      expected.push_back(Probe(static_cast<std::uint16_t>(0xF000 + round)));
      while (!expected.empty()) Serve(expected);
    } while (!Settled() && ++round < 8);
    CheckClients();

    for (std::size_t i = 0; i < WakeSource::PendingLimit - pending; ++i) {
      expected.push_back(Probe(static_cast<std::uint16_t>(i)));
    }
    while (!expected.empty()) Serve(expected);
  }

 private:
  Connection Connect() {
    Connection connection;
    connection.client = gnulinux::ConnectRequestSocket(fixture_.directoryFd, gnulinux::SocketName);
    Require(static_cast<bool>(connection.client), "the copy's socket takes connections");
    return connection;
  }

  static void Decide(Connection& connection, std::span<const std::uint8_t> bytes, bool attached) {
    connection.decided = true;
    if (bytes.size() != gnulinux::RegisterMessageSize || attached) {
      connection.outcome = Outcome::Dropped;
      return;
    }
    connection.registers = WireRegisters(bytes);
    const bool ours =
        connection.registers.ax == SignatureAX && connection.registers.dx == SignatureDX;
    connection.outcome = ours ? Outcome::Wake : Outcome::Echo;
  }

  RegisterBlock Probe(std::uint16_t tag) {
    RegisterBlock registers;
    registers.ax = SignatureAX;
    registers.dx = SignatureDX;
    registers.bx = 3;
    registers.si = tag;
    UniqueFd client = gnulinux::ConnectRequestSocket(fixture_.directoryFd, gnulinux::SocketName);
    Require(static_cast<bool>(client), "the copy's socket takes connections");
    Require(gnulinux::SendRegisters(client.Get(), registers), "the probe is sent");
    probes_.push_back(std::move(client));
    return registers;
  }

  void Serve(std::vector<RegisterBlock>& expected) {
    Request request;
    const WakeSource::Wake wake = wakes_->Wait(request);
    Require(wake == WakeSource::Wake::Request, "the copy keeps answering requests");
    const auto match = std::find(expected.begin(), expected.end(), request.registers);
    Require(match != expected.end(), "the copy wakes only for well-formed requests of its own");
    expected.erase(match);
    Require(static_cast<bool>(request.connection), "a request comes with its connection");
    RegisterBlock answer = request.registers;
    answer.bx = AnswerCode;
    gnulinux::SendAnswer(request.connection.Get(), answer);
  }

  bool Settled() const {
    return std::none_of(connections_.begin(), connections_.end(), [](const Connection& c) {
      if (c.closed || c.outcome == Outcome::Pending) return false;
      // A look that takes the answer would lose it: peek instead.
      std::uint8_t byte;
      const ssize_t got = recv(c.client.Get(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    });
  }

  void CheckClients() {
    for (Connection& connection : connections_) {
      if (connection.closed) continue;
      const Seen seen = Look(connection.client.Get());
      switch (connection.outcome) {
        case Outcome::Wake: {
          RegisterBlock answer = connection.registers;
          answer.bx = AnswerCode;
          Require(seen.answer == answer && seen.ended, "a request of its own gets the answer");
          break;
        }
        case Outcome::Echo:
          Require(seen.answer == connection.registers && seen.ended,
                  "another identity gets its registers back");
          break;
        case Outcome::Dropped:
          Require(!seen.answer && seen.ended, "a malformed request is dropped unanswered");
          break;
        case Outcome::Pending:
          Require(!seen.answer, "a silent connection gets no answer");
          break;
      }
    }
  }

  const Fixture& fixture_;
  std::optional<WakeSource> wakes_;
  std::vector<Connection> connections_;
  std::vector<UniqueFd> probes_;
};

void FuzzRequests(std::span<const std::uint8_t> input) {
  RequestSession session;
  session.Play(input);
  session.ServeEverything();
}

// ---- 1: replies -----------------------------------------------------------

// Short, so that a run of many waits stays quick; what matters is that no
// call waits much longer than this.
constexpr int PatienceMilliseconds = 20;
constexpr auto LongestCall = std::chrono::milliseconds(2 * PatienceMilliseconds + 300);
constexpr std::size_t WriteUnit = 97;

class ReplySession {
 public:
  ReplySession() : session_(PatienceMilliseconds) {
    int ends[2];
    Require(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) == 0,
            "a socket pair can be made");
    session_.Begin(UniqueFd(ends[0]));
    requester_.Reset(ends[1]);
  }

  void Play(std::span<const std::uint8_t> input) {
    std::size_t at = 0;
    const auto byte = [&]() -> std::uint8_t { return at < input.size() ? input[at++] : 0; };
    const auto bytes = [&](std::size_t n) {
      const std::size_t taken = std::min(n, input.size() - at);
      const std::string_view text(reinterpret_cast<const char*>(input.data() + at), taken);
      at += taken;
      return text;
    };
    while (at < input.size()) {
      switch (byte() % 8) {
        case 0: {
          const std::string_view text = bytes(byte());
          Call([&] { session_.ScreenWrite(text); });
          break;
        }
        case 1: Call([&] { session_.ScreenEndLine(); }); break;
        case 2: Call([&] { session_.Beep(); }); break;
        case 3: {
          const std::string_view name = bytes(byte());
          Call([&] { session_.CreateTextFile(name); });
          break;
        }
        case 4: {
          const std::uint16_t handle = byte();
          const std::string data(byte() * WriteUnit, 'w');
          Call([&] { session_.WriteHandle(handle, data); });
          break;
        }
        case 5: {
          const std::uint16_t handle = byte();
          Call([&] { session_.CloseFile(handle); });
          break;
        }
        case 6:
          Call([&] { session_.HandBack(RegisterBlock{SignatureAX, AnswerCode}); });
          Require(!session_.Active(), "the session ends with the answer");
          break;
        case 7: {
          const std::string_view message = bytes(byte());
          // A requester's queue may be full, or the copy gone: either is fine.
          send(requester_.Get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
          break;
        }
      }
      Drain();
    }
    Call([&] { session_.HandBack(RegisterBlock{}); });
    Drain();
    Require(ended_, "the copy hangs up when the session ends");
  }

 private:
  template <typename Step>
  void Call(const Step& step) {
    const auto began = std::chrono::steady_clock::now();
    try {
      step();
    } catch (const Fault& fault) {
      Require(PlatformFault(fault.number), "the session faults only with a platform fault");
    }
    Require(std::chrono::steady_clock::now() - began <= LongestCall,
            "no call waits for the requester much past the patience");
  }

  // Takes every message the copy sent; each must be one a requester takes.
  void Drain() {
    std::vector<std::uint8_t> buffer(gnulinux::SessionMessageLimit + 1);
    for (;;) {
      const ssize_t got = recv(requester_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got < 0 && errno == ECONNRESET) continue;  // said once, ahead of what is queued
      if (got < 0) return;
      if (got == 0) {
        ended_ = true;
        return;
      }
      Require(!ended_, "nothing comes after the end");
      Require(static_cast<std::size_t>(got) <= gnulinux::SessionMessageLimit,
              "a message fits a requester's buffer");
      const auto records = gnulinux::DecodeWork({buffer.data(), static_cast<std::size_t>(got)});
      Require(records.has_value(), "the copy sends only well-formed messages");
      Require(!answered_, "nothing comes after the answer");
      answered_ = records->back().kind == gnulinux::WorkKind::Answer;
    }
  }

  gnulinux::RequesterSession session_;
  UniqueFd requester_;
  bool answered_ = false;
  bool ended_ = false;
};

void FuzzReplies(std::span<const std::uint8_t> input) {
  ReplySession session;
  session.Play(input);
}

// ---- 2: decoding ----------------------------------------------------------

void FuzzDecoding(std::span<const std::uint8_t> input) {
  const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
  if (const auto records = gnulinux::DecodeWork(input)) {
    Require(!records->empty(), "a message taken holds records");
    gnulinux::WorkMessage again;
    for (const gnulinux::Work& work : *records) {
      // Whatever a record holds lies inside the message.
      Require(work.bytes.empty() ||
                  (work.bytes.data() >= bytes.data() &&
                   work.bytes.data() + work.bytes.size() <= bytes.data() + bytes.size()),
              "a record's bytes lie inside its message");
      bool added = false;
      switch (work.kind) {
        case gnulinux::WorkKind::Text: added = again.AddText(work.bytes); break;
        case gnulinux::WorkKind::EndLine: added = again.AddEndLine(); break;
        case gnulinux::WorkKind::Beep: added = again.AddBeep(); break;
        case gnulinux::WorkKind::Close: added = again.AddClose(work.handle); break;
        case gnulinux::WorkKind::Resume: added = again.AddResume(); break;
        case gnulinux::WorkKind::Create: added = again.AddCreate(work.bytes); break;
        case gnulinux::WorkKind::Write: added = again.AddWrite(work.handle, work.bytes); break;
        case gnulinux::WorkKind::Answer: added = again.AddAnswer(work.registers); break;
      }
      // A message longer than the copy sends need not fit its builder.
      if (!added) {
        Require(input.size() > gnulinux::SessionMessageLimit, "a record taken can be built again");
        return;
      }
    }
    const auto built = again.Bytes();
    Require(std::equal(built.begin(), built.end(), input.begin(), input.end()),
            "a message taken is built again to the same bytes");
  }

  if (const auto reply = gnulinux::DecodeReply(input)) {
    Require(input.size() == gnulinux::ReplySize, "a reply is 7 bytes");
    Require(!reply->fault || PlatformFault(reply->fault->number),
            "a reply's fault is a platform fault");
    const gnulinux::ReplyMessage again = gnulinux::EncodeReply(*reply);
    // Without a fault the location says nothing, and is not kept.
    const bool located = input[0] != 0;
    Require(again[0] == input[0] && again[5] == input[5] && again[6] == input[6] &&
                (!located || std::equal(again.begin() + 1, again.begin() + 5, input.begin() + 1)),
            "a reply taken is encoded again to the same bytes");
  } else {
    Require(input.size() != gnulinux::ReplySize || IsProgramErrorNumber(input[0]),
            "every reply of 7 bytes with a platform fault or none is taken");
  }
}

}  // namespace
}  // namespace volka::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  volka::fuzz::Fixture::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  const int before = volka::fuzz::OpenDescriptors();
  switch (data[0] % 3) {
    case 0: volka::fuzz::FuzzRequests(input); break;
    case 1: volka::fuzz::FuzzReplies(input); break;
    case 2: volka::fuzz::FuzzDecoding(input); break;
  }
  volka::fuzz::Require(volka::fuzz::OpenDescriptors() == before,
                       "every descriptor that came along, or was made, is closed");
  return 0;
}
