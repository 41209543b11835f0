// Any bytes, of any length, with or without descriptors, sent to a resident
// copy's request socket. The copy's wait (WakeSource) must take a request
// only when it is exactly 18 bytes with a writable console and then a
// directory; drop every other message with all its descriptors; give an
// identity that is not its own its registers back; keep no slot for what
// it dropped; and go on answering well-formed requests.
//
// The input is a list of messages, each: one byte of flags, one byte of
// length, then that many bytes (fewer at the end of the input).
//   flags bits 0-2  the descriptors sent along (see Attachment)
//         bit 3     on the same connection as the message before
//         bit 4     close the connection after this message
//         bit 5     send nothing, only connect (and maybe close)
//         bit 6     five more descriptors, more than the copy has room for
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/host/request_socket.h"
#include "platform/host/unique_fd.h"
#include "platform/host/wake_source.h"
#include "shell/identity.h"

namespace volka::fuzz {
namespace {

using host::Request;
using host::UniqueFd;
using host::WakeSource;

// What travels with a message, in order.
enum class Attachment : std::uint8_t {
  Nothing,
  ConsoleOnly,
  ConsoleAndDirectory,  // the one well-formed choice
  DirectoryAndConsole,
  ThreeDescriptors,
  PathOnlyConsole,  // O_PATH: not writable
  ReadOnlyConsole,
  TwoConsoles,  // no directory
};

constexpr std::uint8_t kSameConnection = 0x08;
constexpr std::uint8_t kCloseAfter = 0x10;
constexpr std::uint8_t kSilent = 0x20;
constexpr std::uint8_t kCrowd = 0x40;
constexpr std::size_t kCrowdSize = 5;
static_assert(3 + kCrowdSize <= host::MostAttachedDescriptors, "a crowded message can be sent");

// One slot stays free for the requests that check the copy still answers.
constexpr std::size_t kMostConnections = WakeSource::PendingLimit - 1;
// A timer wake this long after the start means the copy stopped answering.
constexpr std::uint32_t kWatchdogTicks = 40;  // about 2 s

struct Fixture {
  std::string directory;
  std::string socketPath;
  int console = -1;   // /dev/null, writable
  int readOnly = -1;  // /dev/null, read-only
  int pathOnly = -1;  // /dev/null, O_PATH
  int directoryFd = -1;

  Fixture() {
    std::string name = (std::filesystem::temp_directory_path() / "volka-fuzz-XXXXXX").string();
    Require(mkdtemp(name.data()) != nullptr, "a scratch directory can be made");
    directory = name;
    socketPath = directory + "/socket";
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
      case Attachment::ConsoleOnly: return {console};
      case Attachment::ConsoleAndDirectory: return {console, directoryFd};
      case Attachment::DirectoryAndConsole: return {directoryFd, console};
      case Attachment::ThreeDescriptors: return {console, directoryFd, console};
      case Attachment::PathOnlyConsole: return {pathOnly, directoryFd};
      case Attachment::ReadOnlyConsole: return {readOnly, directoryFd};
      case Attachment::TwoConsoles: return {console, console};
    }
    return {};
  }
};

int OpenDescriptors() {
  DIR* list = opendir("/proc/self/fd");
  Require(list != nullptr, "/proc/self/fd can be read");
  int count = 0;
  while (readdir(list) != nullptr) ++count;
  closedir(list);
  return count;
}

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

// A copy that closes a connection with messages still unread in it resets
// it: the client reads ECONNRESET once, where it would read the end.
bool ClosedByPeer(int error) { return error != EAGAIN && error != EWOULDBLOCK; }

// What a client has been sent: an answer, then maybe the end.
struct Seen {
  std::optional<RegisterBlock> answer;
  bool ended = false;
};

Seen Look(int client) {
  Seen seen;
  std::uint8_t bytes[host::RegisterMessageSize + 1];
  for (int reads = 0; reads < 2; ++reads) {
    const ssize_t got = recv(client, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && !ClosedByPeer(errno)) return seen;  // nothing more yet
    if (got <= 0) {
      seen.ended = true;
      return seen;
    }
    Require(!seen.answer && got == static_cast<ssize_t>(host::RegisterMessageSize),
            "an answer is one message of 18 bytes");
    seen.answer = WireRegisters(std::span(bytes, host::RegisterMessageSize));
  }
  return seen;
}

class Session {
 public:
  Session() : fixture_(Fixture::Get()) {
    UniqueFd listener = host::BindRequestSocket(fixture_.socketPath);
    Require(listen(listener.Get(), SOMAXCONN) == 0, "the socket listens");
    wakes_.emplace(std::move(listener), UniqueFd{});
    wakes_->ArmRequests(SignatureAX, SignatureDX);
    wakes_->Timer().Arm(kWatchdogTicks);
  }

  void Play(std::span<const std::uint8_t> input) {
    while (input.size() >= 2) {
      const std::uint8_t flags = input[0];
      const std::size_t length = std::min<std::size_t>(input[1], input.size() - 2);
      const std::span<const std::uint8_t> bytes = input.subspan(2, length);
      input = input.subspan(2 + length);
      if (!(flags & kSameConnection) || connections_.empty() || connections_.back().closed) {
        if (connections_.size() == kMostConnections) break;
        connections_.push_back(Connect());
      }
      Connection& connection = connections_.back();
      if (!(flags & kSilent)) {
        const auto attachment = static_cast<Attachment>(flags & 0x07);
        std::vector<int> descriptors = fixture_.Descriptors(attachment);
        if (flags & kCrowd) descriptors.insert(descriptors.end(), kCrowdSize, fixture_.console);
        // A connection's queue holds a few messages; the copy reads only
        // the first, so the later ones may find it full.
        const bool sent = host::SendMessage(connection.client.Get(), bytes, descriptors);
        if (!connection.decided) {
          Require(sent, "the first message of a connection is sent");
          Decide(connection, bytes, (flags & kCrowd) ? Attachment::Nothing : attachment);
        }
      }
      if (flags & kCloseAfter) {
        connection.client.Reset();
        connection.closed = true;
        if (!connection.decided) {
          connection.decided = true;
          connection.outcome = Outcome::Dropped;
        }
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
    connection.client = host::ConnectRequestSocket(fixture_.socketPath);
    Require(static_cast<bool>(connection.client), "the copy's socket takes connections");
    const int flags = fcntl(connection.client.Get(), F_GETFL);
    Require(fcntl(connection.client.Get(), F_SETFL, flags | O_NONBLOCK) == 0,
            "a client sends without waiting");
    return connection;
  }

  static void Decide(Connection& connection, std::span<const std::uint8_t> bytes,
                     Attachment attachment) {
    connection.decided = true;
    if (bytes.size() != host::RegisterMessageSize ||
        attachment != Attachment::ConsoleAndDirectory) {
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
    UniqueFd client = host::ConnectRequestSocket(fixture_.socketPath);
    Require(static_cast<bool>(client), "the copy's socket takes connections");
    const int fds[] = {fixture_.console, fixture_.directoryFd};
    Require(host::SendRegisters(client.Get(), registers, fds), "the probe is sent");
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
    Require(request.console && request.directory && request.connection,
            "a request comes with its console, directory and connection");
    RegisterBlock answer = request.registers;
    answer.bx = AnswerCode;
    host::SendRegisters(request.connection.Get(), answer);
  }

  bool Settled() const {
    return std::none_of(connections_.begin(), connections_.end(), [](const Connection& c) {
      if (c.closed || c.outcome == Outcome::Pending) return false;
      // A look that takes the answer would lose it: peek instead.
      std::uint8_t byte;
      const ssize_t got = recv(c.client.Get(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
      return got < 0 && !ClosedByPeer(errno);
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

}  // namespace
}  // namespace volka::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  volka::fuzz::Fixture::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int before = volka::fuzz::OpenDescriptors();
  {
    volka::fuzz::Session session;
    session.Play(std::span(data, size));
    session.ServeEverything();
  }
  volka::fuzz::Require(volka::fuzz::OpenDescriptors() == before,
                       "every descriptor a request brought is closed");
  return 0;
}
