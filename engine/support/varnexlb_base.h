// The engine's root class: every engine object derives from it and is freed through it.
#pragma once

namespace varnex {

class TVARNEXBaseObject {
 public:
  TVARNEXBaseObject() = default;
  virtual ~TVARNEXBaseObject() = default;
  TVARNEXBaseObject(const TVARNEXBaseObject&) = delete;
  TVARNEXBaseObject& operator=(const TVARNEXBaseObject&) = delete;
};

}  // namespace varnex
