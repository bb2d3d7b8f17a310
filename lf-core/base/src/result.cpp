#include "lf/base/result.h"

#include <cerrno>
#include <cstring>

#include "lf/base/text.h"

namespace lf {

namespace {

ErrorKind kind_of_errno(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return ErrorKind::NotFound;
    case EACCES: case EPERM: return ErrorKind::PermissionDenied;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EINVAL: return ErrorKind::InvalidInput;
    case EINTR: return ErrorKind::Interrupted;
    case ETIMEDOUT: return ErrorKind::TimedOut;
    default: return ErrorKind::Other;
  }
}

}  // namespace

Error Error::from_errno(int err) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be `buffer`.
  const char* text = strerror_r(err, buffer, sizeof buffer);
  return Error(kind_of_errno(err), fill("{} (os error {})", text, err));
}

}  // namespace lf
