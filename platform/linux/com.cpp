#include "platform/com.h"

#include <string>

namespace platform {

Status CoInitialize() { return Status::OK(); }

Status CreateServerObject(std::string_view class_id) {
  return Status::Unsupported("CoCreateInstance " + std::string(class_id) +
                             ": class not registered");
}

}  // namespace platform
