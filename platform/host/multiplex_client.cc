#include "platform/host/multiplex_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault.h"
#include "platform/host/descriptors.h"
#include "platform/host/errno_faults.h"
#include "platform/host/request_socket.h"
#include "platform/host/runtime_dir.h"

namespace volka::host {
namespace {

// The requester's current directory as a descriptor of its own; only a
// handle (O_PATH) when the directory cannot be read.
UniqueFd OpenCurrentDirectory(int currentDirectory) {
  int fd = openat(currentDirectory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fd = openat(currentDirectory, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw Fault{error == ENOENT ? FaultNumber::PathNotFound
                                : FaultNumberForErrno(error, FaultNumber::GeneralFailure),
                MultiplexLocation};
  }
  return UniqueFd(AboveStandardStreams(fd));
}

bool Writable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

}  // namespace

void MultiplexClient::Request(RegisterBlock& regs) {
  const std::string runtimeDir = RuntimeDirectory();
  lock_.Acquire(runtimeDir);
  const UniqueFd connection = ConnectRequestSocket(runtimeDir + "/socket");
  if (!connection || PeerUid(connection.Get()) != geteuid()) return;  // nobody answered
  // A copy listens, so nothing is being installed: others may go on.
  lock_.Release();

  const UniqueFd directory = OpenCurrentDirectory(files_.CurrentDirectory());
  // A console that cannot be written to (a closed standard error) shows
  // nothing here either.
  UniqueFd nowhere;
  int console = console_.Descriptor();
  if (!Writable(console)) {
    nowhere.Reset(AboveStandardStreams(open("/dev/null", O_WRONLY | O_CLOEXEC)));
    console = nowhere.Get();
  }
  const int passed[] = {console, directory.Get()};
  if (!SendRegisters(connection.Get(), regs, passed)) return;
  if (const auto answer = ReceiveAnswer(connection.Get())) regs = *answer;
}

}  // namespace volka::host
