/*
 * Plays both ends of a request made over a Unix sequenced-packet socket. As the requester, it
 * sends nine register words, then performs the records that come back (console text, file creates,
 * writes and closes) until an answer, a hang-up, a malformed message or the time limit, and
 * gathers what it saw in an Exchange. As the server, a forked Impostor sends a scripted list of
 * messages and reports each step through a pipe, which Finish turns into an Impersonation. A
 * request has to be sent before Await is called, and the impostor's constructor returns only after
 * the child has reported or a wait has failed.
 */
#include "e2e/raw_request.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "platform/linux/system/attached_descriptors.h"

namespace volka::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Far above any message the copy sends, so that a longer one shows.
constexpr std::size_t ReceiveRoom = 1 << 17;
// Not DOS's small numbers: a copy that wrote to handles of its own
// counting would miss them.
constexpr std::uint16_t FirstHandle = 0xA001;

constexpr std::uint8_t PathNotFound = 3;
constexpr std::uint8_t AccessDenied = 5;
// Both function numbers go into the location field of a failure reply, so the receiver can tell a
// failed create from a failed write.
constexpr std::uint32_t CreateFunction = 0x3C;
constexpr std::uint32_t WriteFunction = 0x40;

// Clamped at zero because poll takes a negative timeout as "wait for ever". Part of a millisecond
// is cut off, so 0.9 ms left gives 0.
int MillisecondsLeft(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Low byte first: 34h 12h gives 1234h. The casts to unsigned char keep a byte above 7Fh from being
// sign-extended into the high half. The caller must have checked that two bytes are there.
std::uint16_t Word(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Needs 18 bytes, in the order Encode writes them: AX, BX, CX, DX, SI, DI, BP, DS, ES.
Registers DecodeRegisters(std::string_view bytes) {
  std::uint16_t words[9];
  for (std::size_t i = 0; i < 9; ++i) words[i] = Word(bytes, 2 * i);
  return {words[0], words[1], words[2], words[3], words[4],
          words[5], words[6], words[7], words[8]};
}

// DOS's numbers for what a create or a write met.
std::uint8_t FaultFor(int error, bool writing) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    // ELOOP is what O_NOFOLLOW in Create gives when the name is a symbolic link, so a link is
    // reported as access denied and is not written through.
    case ELOOP: return AccessDenied;
    case EMFILE:
    case ENFILE: return 4;
    case EROFS: return 19;
    case ENOSPC:
    case EDQUOT: return 39;
    default: return writing ? 29 : 31;
  }
}

// Seven bytes: the fault, four bytes of location and two of handle, low bytes first. A create with
// no directory gives 03 3C 00 00 00 00 00; a first successful create gives 00 00 00 00 00 01 A0.
std::string Reply(std::uint8_t fault, std::uint32_t location, std::uint16_t handle) {
  std::string reply(7, '\0');
  reply[0] = static_cast<char>(fault);
  for (int i = 0; i < 4; ++i) reply[1 + i] = static_cast<char>(location >> (8 * i));
  reply[5] = static_cast<char>(handle & 0xFF);
  reply[6] = static_cast<char>(handle >> 8);
  return reply;
}

// Repeats because write may take only part of the bytes. `error` is set only when false is
// returned; no bytes at all counts as success.
bool WriteAll(int fd, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write that takes nothing sets no errno, so it is given EIO here; trying again could loop
      // for ever.
      error = wrote < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// One message with `descriptors` attached; false unless sent whole.
bool SendWith(int socket, std::string_view bytes, std::span<const int> descriptors) {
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
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counted for the buffer; with the
    // padded size the kernel could read padding as a further descriptor.
    attached->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
    std::memcpy(CMSG_DATA(attached), descriptors.data(), sizeof(int) * descriptors.size());
  }
  for (;;) {
    // MSG_NOSIGNAL turns a peer that has hung up into an error return, where SIGPIPE would end the
    // whole test process.
    const ssize_t sent = sendmsg(socket, &header, MSG_NOSIGNAL);
    if (sent >= 0) return sent == static_cast<ssize_t>(bytes.size());
    if (errno != EINTR) return false;
  }
}

// The work of one request, as a requester does it.
class Requester {
 public:
  // Keeps references to `manner` and `exchange`, so both must outlive it.
  Requester(int connection, int directory, const Manner& manner, Exchange& exchange)
      : connection_(connection), directory_(directory), manner_(manner), exchange_(exchange) {}

  // Await has normally called Finish by now; the map is then empty and nothing is counted twice.
  ~Requester() { Finish(); }

  // Counts the files the copy left open, and closes them.
  void Finish() {
    exchange_.filesLeftOpen += static_cast<int>(files_.size());
    for (const auto& [handle, fd] : files_) close(fd);
    files_.clear();
  }

  // Does the records of one message, and replies when it asks for it; the
  // outcome when it ends the request.
  std::optional<Outcome> Perform(std::string_view message) {
    // Set afresh for each message, so that Replied speaks of the latest one alone.
    replied_ = false;
    if (message.empty()) return Wrong("an empty message");
    std::size_t at = 0;
    // `at` does not pass the end of the message, so the subtraction cannot wrap round.
    const auto need = [&](std::size_t n) { return message.size() - at >= n; };
    bool wantsReply = false;
    std::string reply = Reply(0, 0, 0);  // the first failure of the message, if any
    const auto fail = [&](std::uint8_t number, std::uint32_t location) {
      if (reply[0] == 0) reply = Reply(number, location, 0);
    };
    while (at < message.size()) {
      const char tag = message[at++];
      switch (tag) {
        case 'T': {
          // The length word is read only once two bytes are known to be there. 'T' 02 00 'H' 'i'
          // takes five bytes and adds "Hi" to the console.
          if (!need(2) || !need(2 + Word(message, at))) return Wrong("text cut short");
          const std::size_t n = Word(message, at);
          // While a write's fault stands, text, line ends and bells are parsed but leave no trace
          // on the console, until an 'R' clears the fault.
          if (failed_ == 0) exchange_.console.append(message.substr(at + 2, n));
          at += 2 + n;
          break;
        }
        case 'L':
          if (failed_ == 0) exchange_.console += '\n';
          break;
        case 'B':
          if (failed_ == 0) exchange_.console += '\a';
          break;
        case 'R': failed_ = 0; break;
        // Done even while a fault stands. The handle is forgotten with the close, so a second
        // close of it, or a write performed on it, is malformed.
        case 'X': {
          if (!need(2)) return Wrong("a close cut short");
          const auto file = files_.find(Word(message, at));
          if (file == files_.end()) return Wrong("a close of a handle never made");
          close(file->second);
          files_.erase(file);
          at += 2;
          break;
        }
        case 'W': {
          if (!need(4) || !need(4 + Word(message, at + 2))) return Wrong("a write cut short");
          const std::uint16_t handle = Word(message, at);
          const std::string_view bytes = message.substr(at + 4, Word(message, at + 2));
          at += 4 + bytes.size();
          ++exchange_.fileOperations;
          // Set before the fault is looked at: a write that is skipped still counts as a file
          // operation and still gets its reply. Several writes in one message share a single
          // reply.
          wantsReply = true;
          if (failed_ != 0) break;
          const auto file = files_.find(handle);
          if (file == files_.end()) return Wrong("a write to a handle never made");
          if (int error = 0; !WriteAll(file->second, bytes, error)) {
            failed_ = FaultFor(error, true);
            fail(failed_, WriteFunction);
          }
          break;
        }
        case 'C': {
          if (!need(2) || !need(2 + Word(message, at))) return Wrong("a create cut short");
          const std::string name(message.substr(at + 2, Word(message, at)));
          at += 2 + name.size();
          ++exchange_.fileOperations;
          wantsReply = true;
          // A create has to come last, since the reply has room for one handle and the sender
          // cannot know that handle before the reply arrives.
          if (at != message.size()) return Wrong("a record after a create");
          // With a separator in the name, openat could leave the given directory: "../x" climbs
          // out of it, and an absolute path ignores it.
          if (name.empty() || name.find_first_of("/\\:") != std::string::npos) {
            return Wrong("a create of \"" + name + "\", not a plain name");
          }
          if (failed_ == 0) Create(name, reply);
          break;
        }
        case 'A':
          if (!need(18)) return Wrong("an answer cut short");
          exchange_.answer = DecodeRegisters(message.substr(at, 18));
          at += 18;
          if (at != message.size()) return Wrong("a record after the answer");
          // Zero if no write failed or an 'R' came after the failure; otherwise the fault that was
          // still standing when the answer arrived.
          exchange_.faultLeftToRaise = failed_;
          // The writes that came with it are replied to as well: the copy
          // hangs up once every reply has come.
          if (wantsReply) Answer(reply);
          return Outcome::Answered;
        default: {
          char text[48];
          std::snprintf(text, sizeof text, "an unknown record %02Xh", static_cast<unsigned char>(tag));
          return Wrong(text);
        }
      }
    }
    if (wantsReply) Answer(reply);
    return std::nullopt;
  }

  // Lets Await restart its silence clock after a reply. A reply held back by the Manner's limit
  // leaves this false.
  bool Replied() const { return replied_; }

 private:
  Outcome Wrong(const std::string& what) {
    exchange_.detail = what;
    return Outcome::Malformed;
  }

  // The outcome goes into `reply` alone. Unlike a failed write, a failed create does not set
  // failed_, so later records are still performed.
  void Create(const std::string& name, std::string& reply) {
    if (directory_ < 0) {
      reply = Reply(PathNotFound, CreateFunction, 0);
      return;
    }
    const int fd = openat(directory_, name.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      reply = Reply(FaultFor(errno, false), CreateFunction, 0);
      return;
    }
    // Counts up from A001h on each success: A001h, then A002h. A closed handle's number is not
    // given out again at once, so a late use of it is noticed.
    const auto handle = static_cast<std::uint16_t>(FirstHandle + made_++);
    files_[handle] = fd;
    reply = Reply(0, 0, handle);
  }

  void Answer(const std::string& reply) {
    // A negative limit means no limit. With a limit of 2 the first two replies go out and the
    // third is withheld while the connection stays open.
    if (manner_.replies >= 0 && sent_ >= manner_.replies) return;  // hangs from now on
    // A negative slowReplies delays every reply; 1 delays only the first.
    if (manner_.slowReplies < 0 || sent_ < manner_.slowReplies) {
      std::this_thread::sleep_for(manner_.replyDelay);
    }
    ++sent_;
    // A copy that gave up meanwhile shows at the next receive.
    SendWith(connection_, manner_.replyInstead.empty() ? reply : manner_.replyInstead,
             manner_.replyDescriptors);
    replied_ = true;
  }

  const int connection_;
  const int directory_;
  const Manner& manner_;
  Exchange& exchange_;
  // Owns the open descriptors: each is closed by an 'X' record or else by Finish.
  std::map<std::uint16_t, int> files_;
  std::uint8_t failed_ = 0;  // a failed write's fault, until 'R'
  int made_ = 0;
  int sent_ = 0;
  bool replied_ = false;
};

}  // namespace

// The command travels in BX, between the signatures in AX and DX; CX is zero.
Registers RequestFor(std::uint16_t command, std::uint16_t si, std::uint16_t di, std::uint16_t bp,
                     std::uint16_t ds, std::uint16_t es) {
  return {SignatureAX, command, 0, SignatureDX, si, di, bp, ds, es};
}

// What a served request is expected to bring back: the same registers, with only BX replaced.
Registers ServedAnswer(const Registers& request) {
  Registers answer = request;
  answer.bx = AnswerCode;
  return answer;
}

// The inverse of DecodeRegisters: 18 bytes, the low byte of each word first, so that AX=1234h
// begins 34 12.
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
  // Nine fields of seven characters with eight spaces between them make 71, so the text fits with
  // its ending NUL.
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
    case Outcome::Malformed: return "sent what no requester should get";
  }
  return "?";
}

std::string Describe(const Exchange& e) {
  std::string text = Describe(e.outcome);
  if (!e.detail.empty()) text += " (" + e.detail + ")";
  text += " after " + std::to_string(e.messages) + " messages, " +
          std::to_string(e.fileOperations) + " file operations, " +
          std::to_string(e.silence.count()) + " ms of silence";
  if (e.outcome == Outcome::Answered) text += "; answer " + Describe(e.answer);
  return text;
}

RawConnection::RawConnection(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit with its ending NUL, which the copy below takes along. One that is too long
  // leaves before any socket is made.
  if (socketPath.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Sequenced packets keep message boundaries, so one receive yields one whole message and the
  // records need no framing around them.
  fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
  lastStep_ = Clock::now();
}

RawConnection::~RawConnection() { HangUp(); }

// Resetting fd_ makes a second call harmless; otherwise the destructor could close a number that
// has since been given to another file.
void RawConnection::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool RawConnection::Send(std::string_view bytes, std::span<const int> descriptors) {
  // Taken before the send, so the time spent sending counts towards the silence.
  lastStep_ = Clock::now();
  return SendWith(fd_, bytes, descriptors);
}

// `limit` covers the whole wait, not each message. Every call has its own Requester: files still
// open at its end are counted and closed, and a later call on the same connection knows none of
// the earlier handles.
Exchange RawConnection::Await(std::chrono::milliseconds limit, int directory,
                              const Manner& manner) {
  Exchange exchange;
  Requester requester(fd_, directory, manner, exchange);
  const Clock::time_point until = Clock::now() + limit;
  const auto end = [&](Outcome outcome) {
    requester.Finish();
    exchange.outcome = outcome;
    // Silence runs from the latest send, message received or reply sent, whichever was last, up to
    // the end of the wait.
    exchange.silence =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastStep_);
  };
  std::vector<char> buffer(ReceiveRoom);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
  for (;;) {
    // One that reads nothing still sees the hang-up.
    pollfd watched{fd_, static_cast<short>(manner.reads ? POLLIN : 0), 0};
    const int ready = poll(&watched, 1, MillisecondsLeft(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      end(Outcome::TimedOut);
      break;
    }
    // No input was asked for, so poll can only have woken for a hang-up or an error.
    if (!manner.reads) {
      end(Outcome::Closed);
      break;
    }
    iovec data{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    // MSG_DONTWAIT keeps a wake-up with nothing to read from blocking past the limit; it comes
    // back as EAGAIN and the loop polls again.
    const ssize_t got = recvmsg(fd_, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A copy that closes with a reply still unread resets the connection:
    // the receive after that says so once, ahead of the messages still
    // queued, and the end comes after them.
    if (got < 0 && errno == ECONNRESET) continue;
    if (got == 0) {
      end(Outcome::Closed);
      break;
    }
    if (got < 0) {
      exchange.detail = std::strerror(errno);
      end(Outcome::Malformed);
      break;
    }
    lastStep_ = Clock::now();
    ++exchange.messages;
    if (gnulinux::CloseAttached(header)) {
      exchange.detail = "descriptors attached";
      end(Outcome::Malformed);
      break;
    }
    // Checked before any record is performed: the tail of a cut message is lost, and its last
    // record would be misread as cut short by the sender.
    if ((header.msg_flags & MSG_TRUNC) != 0) {
      exchange.detail = "a message longer than any the copy sends";
      end(Outcome::Malformed);
      break;
    }
    const std::optional<Outcome> outcome =
        requester.Perform(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    // Restarted after the reply, so that a replyDelay of the test's own making is not counted as
    // the other side's silence.
    if (requester.Replied()) lastStep_ = Clock::now();
    if (outcome) {
      end(*outcome);
      break;
    }
  }
  return exchange;
}

namespace {

// The exchange as it ends when the request cannot even be sent.
std::optional<Exchange> SendOnly(RawConnection& connection, const Registers& request) {
  // An empty result means the request went out and the caller should go on to Await.
  Exchange exchange;
  if (!connection.Connected()) {
    exchange.outcome = Outcome::NotListening;
  } else if (!connection.Send(Encode(request))) {
    exchange.outcome = Outcome::Closed;
  } else {
    return std::nullopt;
  }
  return exchange;
}

}  // namespace

// The connection lives only for this call, so the other side sees a hang-up as soon as the outcome
// is known.
Exchange SendRequest(const std::string& socketPath, const Registers& request, int directory,
                     std::chrono::milliseconds limit, const Manner& manner) {
  RawConnection connection(socketPath);
  if (auto failed = SendOnly(connection, request)) return *failed;
  return connection.Await(limit, directory, manner);
}

Exchange AskToTheEnd(const std::string& socketPath, const Registers& request, int directory,
                     std::chrono::milliseconds limit) {
  RawConnection connection(socketPath);
  if (auto failed = SendOnly(connection, request)) return *failed;
  Exchange got = connection.Await(limit, directory);
  if (got.outcome == Outcome::Answered) {
    // An answered request must be followed by a hang-up and nothing else. The second wait has a
    // full `limit` of its own, so the call may take up to twice that; a message or a timeout here
    // turns the outcome into Malformed.
    const Exchange after = connection.Await(limit);
    if (after.outcome != Outcome::Closed || after.messages != 0) {
      got.outcome = Outcome::Malformed;
      got.detail = "after the answer: " + Describe(after);
    }
  }
  return got;
}

WorkRecord TextRecord(std::string text) { return {'T', std::move(text)}; }
WorkRecord EndLineRecord() { return {'L', {}}; }
WorkRecord CreateRecord(std::string name) { return {'C', std::move(name)}; }
// With fromCreate, `handle` is an offset from the handle the impostor last got in a reply: 0 means
// that very handle. Without it, the number is sent as it stands, which allows a handle that was
// never made.
WorkRecord WriteRecord(int handle, std::string bytes, bool fromCreate) {
  return {'W', std::move(bytes), handle, fromCreate};
}
WorkRecord CloseRecord(int handle, bool fromCreate) { return {'X', {}, handle, fromCreate}; }
WorkRecord AnswerRecord(const Registers& registers) { return {'A', Encode(registers)}; }

namespace {

// What the impostor tells the test: records of a tag, a length byte and
// that many bytes.
constexpr char Listens = 'L', CannotListen = 'F', Took = 'Q', GotReply = 'P', Sent = 'S',
               HungUp = 'H';

// Everything below runs in the forked impostor: system calls only, no
// allocation.

bool DropEveryCapability() {
  if (geteuid() != 0) return true;  // nothing to drop
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  // The bounding set goes before capset, because dropping from it needs a capability that capset
  // takes away. Numbers the kernel does not know merely fail, and the check below does not count
  // them either.
  for (int cap = 0; cap < 64; ++cap) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 splits the 64 capability bits over two structures of 32 bits each.
  __user_cap_data_struct none[2] = {};
  if (syscall(SYS_capset, &header, none) != 0) return false;
  // The sets are read back, so that success rests on what the kernel reports and not on the calls
  // above having worked.
  __user_cap_data_struct now[2] = {};
  if (syscall(SYS_capget, &header, now) != 0) return false;
  for (const auto& part : now) {
    if (part.effective != 0 || part.permitted != 0 || part.inheritable != 0) return false;
  }
  for (int cap = 0; cap < 64; ++cap) {
    if (prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1) return false;
  }
  return true;
}

// One write per record, at most 32 bytes, so it reaches the pipe in one piece. Longer payloads are
// cut to 30 bytes; the longest sent is the request's 18.
void Tell(int account, char tag, std::string_view bytes = {}) {
  char record[32];
  const std::size_t n = std::min(bytes.size(), sizeof record - 2);
  record[0] = tag;
  record[1] = static_cast<char>(n);
  if (n > 0) std::memcpy(record + 2, bytes.data(), n);
  ssize_t ignored = write(account, record, 2 + n);
  (void)ignored;
}

// Also true on a hang-up or an error, which poll reports unasked, so the read that follows must be
// ready for zero or a failure.
bool Readable(int fd, int milliseconds) {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, milliseconds) == 1;
}

void PutWord(char*& at, std::uint16_t word) {
  *at++ = static_cast<char>(word & 0xFF);
  *at++ = static_cast<char>(word >> 8);
}

// The message's bytes in `out`; its length, and whether it asks for a reply.
std::size_t EncodeMessage(const WorkMessage& message, std::uint16_t created, char* out,
                          std::size_t room, bool& wantsReply) {
  char* at = out;
  wantsReply = false;
  for (const WorkRecord& record : message) {
    // Five bytes is the largest head, that of a 'W': tag, handle and length. A record that might
    // not fit ends the message there, keeping those before it.
    if (static_cast<std::size_t>(at - out) + 5 + record.bytes.size() > room) break;
    *at++ = record.tag;
    const auto handle =
        static_cast<std::uint16_t>(record.handle + (record.fromCreate ? created : 0));
    switch (record.tag) {
      case 'T':
      case 'C':
        PutWord(at, static_cast<std::uint16_t>(record.bytes.size()));
        break;
      case 'W':
        PutWord(at, handle);
        PutWord(at, static_cast<std::uint16_t>(record.bytes.size()));
        break;
      case 'X':
        PutWord(at, handle);
        break;
      // An answer's 18 bytes follow the tag directly, with no length word, which is how Perform
      // reads them.
      default:
        break;
    }
    std::memcpy(at, record.bytes.data(), record.bytes.size());
    at += record.bytes.size();
    wantsReply = wantsReply || record.tag == 'W' || record.tag == 'C';
  }
  return static_cast<std::size_t>(at - out);
}

// The ids, with the bounding set emptied while root may still do it.
bool Become(ImpostorIds ids) {
  if (ids.real == 0 && ids.effective == 0) return true;
  for (int cap = 0; cap < 64; ++cap) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  // Groups first, then group ids, then user ids: once the user is no longer root, the other two
  // calls would be refused.
  return setgroups(0, nullptr) == 0 && setresgid(ids.effective, ids.effective, ids.effective) == 0 &&
         setresuid(ids.real, ids.effective, ids.effective) == 0;
}

[[noreturn]] void Impersonate(const std::string& socketPath,
                              const std::vector<WorkMessage>& script, int account,
                              ImpostorIds ids) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // A socket file left at this path would make the bind fail.
  unlink(socketPath.c_str());
  // Bound while still root (the way to it may be root's alone), the socket
  // file given to whom it runs as, and listening once it is that user: the
  // listener's credentials are taken at listen.
  if (socketPath.size() >= sizeof address.sun_path ||
      (std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1),
       bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ||
      lchown(socketPath.c_str(), ids.effective, ids.effective) != 0 || !Become(ids) ||
      !DropEveryCapability() || listen(listener, 4) != 0) {
    Tell(account, CannotListen);
    // _exit leaves out the exit handlers and buffered output that the fork copied from the test
    // process.
    _exit(1);
  }
  // Told only after listen has succeeded, so a test that sees listening() can connect at once.
  Tell(account, Listens);
  if (!Readable(listener, 20000)) _exit(2);
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  char request[18];
  if (connection < 0 || !Readable(connection, 5000) ||
      recv(connection, request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) {
    _exit(3);
  }
  Tell(account, Took, {request, sizeof request});
  std::uint16_t created = 0;
  static char out[1 << 16];
  bool first = true;
  for (const WorkMessage& message : script) {
    if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(ids.pauseMilliseconds));
    first = false;
    bool wantsReply = false;
    const std::size_t n = EncodeMessage(message, created, out, sizeof out, wantsReply);
    // A requester that has gone makes the send fail, and that is reported as a hang-up; the script
    // ends there.
    if (send(connection, out, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) {
      Tell(account, HungUp);
      _exit(0);
    }
    Tell(account, Sent);
    if (!wantsReply) continue;
    // One byte more than a proper reply, so that a longer one shows as 8 bytes and is not mistaken
    // for 7.
    char reply[8];
    const ssize_t got = Readable(connection, 5000) ? recv(connection, reply, sizeof reply, 0) : -1;
    // No reply within five seconds is reported in the same way as a hang-up.
    if (got <= 0) {
      Tell(account, HungUp);
      _exit(0);
    }
    Tell(account, GotReply, {reply, static_cast<std::size_t>(got)});
    if (got == 7) {
      // Bytes 5 and 6 are where a reply holds its handle: 01 A0 gives A001h. Later records with
      // fromCreate build on it.
      created = static_cast<std::uint16_t>(static_cast<unsigned char>(reply[5]) |
                                           static_cast<unsigned char>(reply[6]) << 8);
    }
  }
  // The requester hangs up once it has the answer, or when it gave up.
  char rest[64];
  // Stays connected for up to five seconds, so that the requester can be the one to end the
  // connection.
  if (Readable(connection, 5000)) {
    ssize_t ignored = recv(connection, rest, sizeof rest, 0);
    (void)ignored;
  }
  _exit(0);
}

}  // namespace

Impostor::Impostor(const std::string& socketPath, std::vector<WorkMessage> script,
                   ImpostorIds ids)
    : script_(std::move(script)) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ends[0]);
    Impersonate(socketPath, script_, ends[1], ids);
  }
  // With the parent's copy of the write end closed, the pipe reaches its end when the child exits,
  // and Finish relies on that to stop reading.
  close(ends[1]);
  account_ = ends[0];
  char first[2] = {};
  // Takes exactly the first record, a tag and a zero length byte, off the pipe, so Finish begins
  // with what came after it.
  listening_ = pid_ > 0 && Readable(account_, 5000) &&
               read(account_, first, sizeof first) == sizeof first && first[0] == Listens;
}

// Stops a child that Finish has not already collected; waiting for it leaves no zombie behind.
Impostor::~Impostor() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (account_ >= 0) close(account_);
}

// Reads the account until the child exits or `limit` runs out, then stops the child in either case
// and only then sorts the records. What was told before the kill is kept.
Impersonation Impostor::Finish(std::chrono::milliseconds limit) {
  Impersonation seen;
  std::string account;
  const Clock::time_point until = Clock::now() + limit;
  char buffer[256];
  while (account_ >= 0 && Readable(account_, MillisecondsLeft(until))) {
    const ssize_t got = read(account_, buffer, sizeof buffer);
    if (got <= 0) break;
    account.append(buffer, static_cast<std::size_t>(got));
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Keeps the destructor from signalling a process id that may by then belong to another
    // process.
    pid_ = -1;
  }
  for (std::size_t at = 0; account.size() - at >= 2;) {
    const char tag = account[at];
    // substr stops at the end of the account, so a record cut short gives fewer bytes and `at`
    // cannot run past the end.
    const std::string bytes = account.substr(at + 2, static_cast<unsigned char>(account[at + 1]));
    at += 2 + bytes.size();
    if (tag == Took && bytes.size() == 18) {
      seen.served = true;
      seen.request = DecodeRegisters(bytes);
    } else if (tag == GotReply) {
      seen.replies.push_back(bytes);
    } else if (tag == Sent) {
      ++seen.sent;
    } else if (tag == HungUp) {
      seen.hungUp = true;
    }
  }
  return seen;
}

}  // namespace volka::e2e
