// Root class of the engine's objects.
#pragma once

namespace varnex {

class TVARNEXBaseObject {
 public:
  TVARNEXBaseObject() = default;
  TVARNEXBaseObject(const TVARNEXBaseObject&) = delete;
  TVARNEXBaseObject& operator=(const TVARNEXBaseObject&) = delete;
  virtual ~TVARNEXBaseObject() = default;
};

}  // namespace varnex
