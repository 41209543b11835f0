// INT 2Fh as a foreground copy raises it: a request to the resident copy
// over the socket in the runtime directory. While the copy serves it, this
// process does the copy's screen and file work on its own console and in
// its own current directory, with its own credentials, and sends back the
// result of each file operation; the answer ends the request.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>

#include "platform/linux/resident/copy_user.h"

#include "platform/linux/resident/install_lock.h"
#include "platform/linux/services/screen_and_files.h"
#include "platform/register_block.h"

namespace volka::gnulinux {

// The one file a request may have this run make for the copy, as the
// program says (the platform knows no commands): a request whose BX is
// `command` may create `name`, a plain name in the current directory.
struct RequestFile {
  std::uint16_t command = 0;
  std::string name;  // empty: no request makes a file
};

// What one request may do at most. The largest real one is a REPORT of
// all 1,024 ports: a line of at most 72 bytes each (74 in the file), some
// 75 KB on the screen and in the file, in well under a second; these leave
// room for the heading and an error line, for a slow machine, and for a
// profile's longer work, a few times over. A copy that goes past any of
// them is played by something else, or broken.
struct RequestBounds {
  int milliseconds = 20000;  // from the request sent to the answer
  std::size_t screenBytes = 256 * 1024;
  std::size_t screenLines = 4096;
  std::size_t fileBytes = 256 * 1024;
};

class MultiplexClient {
 public:
  // How long the copy may send nothing before it counts as gone: longer
  // than the copy gives any requester (RequesterSession::Patience), so one
  // that is busy with another gets to this one.
  static constexpr int PatienceMilliseconds = 5000;


  // `copyUid` is whom the copy must run as (CopyUidOf this user); the
  // tests that play the copy in this process give their own.
  MultiplexClient(std::string xdgRuntimeDir, ScreenAndFiles& local, InstallLock& lock,
                  RequestFile file, int patienceMilliseconds = PatienceMilliseconds,
                  uid_t copyUid = CopyUidOf(geteuid()), RequestBounds bounds = {})
      : xdgRuntimeDir_(std::move(xdgRuntimeDir)),
        local_(local),
        lock_(lock),
        file_(std::move(file)),
        patience_(patienceMilliseconds),
        copyUid_(copyUid),
        bounds_(bounds) {}

  // Sends `regs` to the resident copy, does its work, and puts its answer
  // in `regs`. The copy is what listens as `copyUid` on a socket file of
  // `copyUid`'s in a copy/ of `copyUid`'s in the runtime directory; for
  // root, uid 0 itself is none of these.
  // When nobody answers (no copy, the stale socket of a killed one, a copy
  // of another user, a stopped one that does not answer within the
  // patience) `regs` stay as they were; a copy that runs but takes nothing
  // within the patience, or whose queue of connections is full, is busy
  // (33 at 2Fh, noted). A copy that gives the request back untouched or
  // closes without a word is ending: once it is gone the request goes to
  // whoever listens then, or to nobody. When no copy listens, the install
  // lock stays held for the rest of this process, so that a SAMPLE going
  // resident next cannot race another one.
  // Whatever listens as the copy is trusted with no more than the
  // program's own copy needs: text, shown as the console shows CP437 (no
  // byte from the peer reaches the terminal raw); for the request of the
  // RequestFile, that file, created new, once; and writes and a close to
  // the handle that create gave. Faults (at 2Fh): 3 or 5 when the runtime
  // directory is refused; 5 when the copy asks for anything else (another
  // name, a second file, a file for another request, a handle it was not
  // given, standard output), before any of it is done; 31 when the copy
  // began the work and then stopped or gave this run up, or when the
  // copy's text could not all be shown here, so that a cut answer never
  // looks like a whole one, or when the copy went past the RequestBounds (noted);
  // 33 when a copy that is ending is still there
  // after the patience.
  void Request(RegisterBlock& regs);

 private:
  enum class Outcome {
    Answered,  // `regs` hold the answer
    Silent,    // nothing came within the patience, or nothing that made sense
    Closed,    // the copy hung up without an answer
  };
  Outcome DoTheWork(int connection, RegisterBlock& regs);

  std::string xdgRuntimeDir_;
  ScreenAndFiles& local_;
  InstallLock& lock_;
  RequestFile file_;
  int patience_;
  uid_t copyUid_;
  RequestBounds bounds_;
};

}  // namespace volka::gnulinux
