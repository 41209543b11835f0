// Who a resident copy runs as once it holds what it needs. A copy of an
// ordinary user's stays that user. A copy of root's gives up uid 0 for a
// user and group id of its own that no account has: nobody else runs as
// it, so no other process can signal it or touch the few files it owns
// (its socket's directory, its swap file), and taking it needs no lookup
// of a user database (no file opened, nothing to wait for).
#pragma once

#include <sys/types.h>

namespace volka::gnulinux {

// 65533: below nobody (65534) and the error value 65535, in the block of
// 16-bit ids distributions keep out of their allocations, and inside the
// 0..65535 that a container's user namespace maps.
inline constexpr uid_t RootCopyUid = 65533;
inline constexpr gid_t RootCopyGid = 65533;

struct CopyUser {
  uid_t uid;
  gid_t gid;
};

// The copy of `user`'s: itself, with the group it has, or root's own.
inline CopyUser CopyUserOf(uid_t user, gid_t group) {
  return user == 0 ? CopyUser{RootCopyUid, RootCopyGid} : CopyUser{user, group};
}

// The user a copy of `user`'s runs as once it serves: the only one whose
// listener, socket file and copy/ may be taken for that copy. For root
// that is the copy's user alone, never uid 0: a process of uid 0 without
// capabilities (a container's root, a setuid helper that dropped them)
// can make entries in root's directories but cannot become the copy's
// user.
inline uid_t CopyUidOf(uid_t user) { return user == 0 ? RootCopyUid : user; }

}  // namespace volka::gnulinux
