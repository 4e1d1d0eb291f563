#include "conversion/output/replacement.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace wordgrist {

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The POSIX access ACL of the file open (O_PATH) at from, copied onto to; where from has
// none, to loses any it took from its directory's default ACL. 0, or the errno of what
// failed.
int CopyAccessAcl(int from, int to) {
  std::vector<char> acl(512);
  const std::string source = "/proc/self/fd/" + std::to_string(from);
  ssize_t n;
  while ((n = getxattr(source.c_str(), kAccessAcl, acl.data(), acl.size())) < 0 &&
         errno == ERANGE) {
    acl.resize(acl.size() * 4);
  }
  if (n < 0 && errno != ENODATA && errno != ENOTSUP) return errno;
  if (n < 0) {
    if (fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
    return 0;
  }
  return fsetxattr(to, kAccessAcl, acl.data(), static_cast<size_t>(n), 0) == 0 ? 0 : errno;
}

}  // namespace

bool TakeOver(int fd, const struct stat& replaced, int replacedFd, OutputDetails& details) {
  struct stat now;
  if (fstat(fd, &now) != 0) return false;
  if (now.st_uid != replaced.st_uid || now.st_gid != replaced.st_gid) {
    // Where the owner cannot be given away, the group may still be one of the process's.
    if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
      (void)fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
    }
    if (fstat(fd, &now) != 0) return false;
    details.ownerLost = now.st_uid != replaced.st_uid;
    details.groupLost = now.st_gid != replaced.st_gid;
    details.uidWas = replaced.st_uid;
    details.gidWas = replaced.st_gid;
    details.uidNow = now.st_uid;
    details.gidNow = now.st_gid;
  }
  // The bits would hand the new content the privileges the old one was trusted with.
  mode_t mode = replaced.st_mode & 07777;
  details.setIdCleared = mode & (S_ISUID | S_ISGID);
  mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  // Without its ACL the mode's group bits would be the ACL's mask, giving the owning
  // group what only named users had: better no access than the wrong one.
  details.aclError = CopyAccessAcl(replacedFd, fd);
  if (details.aclError != 0) mode &= ~static_cast<mode_t>(S_IRWXG | S_IRWXO);
  return fchmod(fd, mode) == 0;
}

}  // namespace wordgrist
