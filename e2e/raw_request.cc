#include "e2e/raw_request.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace volka::e2e {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads what is there; false at the pipe's end or on an error.
bool ReadSome(int fd, std::string* into) {
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) return false;
  if (into != nullptr) into->append(buffer, static_cast<std::size_t>(got));
  return true;
}

}  // namespace

Registers RequestFor(std::uint16_t command, std::uint16_t si, std::uint16_t di, std::uint16_t bp,
                     std::uint16_t ds, std::uint16_t es) {
  return {kSignatureAX, command, 0, kSignatureDX, si, di, bp, ds, es};
}

Registers ServedAnswer(const Registers& request) {
  Registers answer = request;
  answer.bx = kAnswerCode;
  return answer;
}

std::string Encode(const Registers& r) {
  const std::uint16_t words[] = {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es};
  std::string bytes;
  for (const std::uint16_t word : words) {
    bytes += static_cast<char>(word & 0xFF);
    bytes += static_cast<char>(word >> 8);
  }
  return bytes;
}

std::string Describe(const Registers& r) {
  char text[96];
  std::snprintf(text, sizeof text,
                "AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X BP=%04X "
                "DS=%04X ES=%04X",
                r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es);
  return text;
}

const char* Describe(Outcome outcome) {
  switch (outcome) {
    case Outcome::Answered: return "answered";
    case Outcome::Closed: return "closed without an answer";
    case Outcome::NotListening: return "nobody listening";
    case Outcome::TimedOut: return "timed out";
    case Outcome::Malformed: return "a malformed answer";
  }
  return "?";
}

RawConnection::RawConnection(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

bool RawConnection::Send(std::string_view bytes, std::span<const int> descriptors) {
  iovec data{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
  if (!descriptors.empty()) {
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    cmsghdr* attached = CMSG_FIRSTHDR(&header);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
    std::memcpy(CMSG_DATA(attached), descriptors.data(), sizeof(int) * descriptors.size());
  }
  return sendmsg(fd_, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

Outcome RawConnection::Await(std::chrono::milliseconds limit, Registers& answer, int console,
                             std::string* shown) {
  const Clock::time_point until = Clock::now() + limit;
  std::optional<Outcome> outcome;
  bool consoleOpen = console >= 0;
  while (!outcome || consoleOpen) {
    pollfd watched[2] = {{fd_, POLLIN, 0}, {console, POLLIN, 0}};
    if (outcome) watched[0].fd = -1;
    if (!consoleOpen) watched[1].fd = -1;
    const int ready = poll(watched, 2, MillisecondsLeft(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Outcome::TimedOut;
    if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      consoleOpen = ReadSome(console, shown);
    }
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char bytes[64];
      const ssize_t got = recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got == 0 || (got < 0 && errno == ECONNRESET)) {
        outcome = Outcome::Closed;
      } else if (got != 18) {
        outcome = Outcome::Malformed;
      } else {
        std::uint16_t words[9];
        for (int i = 0; i < 9; ++i) {
          words[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        }
        answer = {words[0], words[1], words[2], words[3], words[4],
                  words[5], words[6], words[7], words[8]};
        outcome = Outcome::Answered;
      }
    }
  }
  return *outcome;
}

Exchange SendRequest(const std::string& socketPath, const Registers& request, int directory,
                     std::chrono::milliseconds limit) {
  Exchange exchange;
  RawConnection connection(socketPath);
  if (!connection.Connected()) {
    exchange.outcome = Outcome::NotListening;
    return exchange;
  }
  int console[2];
  if (pipe2(console, O_CLOEXEC) != 0) return exchange;
  const int passed[] = {console[1], directory};
  const bool sent = connection.Send(Encode(request), passed);
  close(console[1]);  // from now on the copy holds the only writing end
  exchange.outcome = sent ? connection.Await(limit, exchange.answer, console[0], &exchange.console)
                          : Outcome::Closed;
  close(console[0]);
  return exchange;
}

}  // namespace volka::e2e
