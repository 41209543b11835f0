// The umask while the resident service makes its directories, lock and
// socket: the owner's bits always kept, nobody else's given, whatever the
// process's own mask (0777 would leave a directory even its owner cannot
// enter). Restored when this ends; the report keeps the user's mask.
#pragma once

#include <sys/stat.h>

namespace volka::gnulinux {

class PrivateUmask {
 public:
  PrivateUmask() : saved_(umask(077)) {}
  PrivateUmask(const PrivateUmask&) = delete;
  PrivateUmask& operator=(const PrivateUmask&) = delete;
  ~PrivateUmask() { umask(saved_); }

 private:
  mode_t saved_;
};

}  // namespace volka::gnulinux
