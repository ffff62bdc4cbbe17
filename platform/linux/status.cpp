/*
 * Turns an errno value into a Status: the number picks the category, unlisted ones become IOError,
 * and the message joins the context with strerror's text.
 */
#include "platform/status.h"

#include <cerrno>
#include <cstring>

namespace platform {

Status Status::FromErrno(int err, const std::string& context) {
  std::string msg = context + ": " + std::strerror(err);
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return NotFound(std::move(msg));
    case EACCES:
    case EPERM:
      return AccessDenied(std::move(msg));
    case EEXIST:
      return AlreadyExists(std::move(msg));
    default:
      return IOError(std::move(msg));
  }
}

}  // namespace platform
