// WinSAT creators over the platform's component objects.
#include "collectors/Sorvik_WINSATLib_TLB.h"

#include "collectors/Sorvik_SS.h"
#include "platform/com.h"

namespace sorvik {

namespace {

constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

void CreateOrRaise(const char* class_id) {
  if (!platform::CreateServerObject(class_id).ok()) throw EOleSysError(REGDB_E_CLASSNOTREG);
}

}  // namespace

std::unique_ptr<IQueryRecentWinSATAssessment> CoCQueryWinSAT::Create() {
  CreateOrRaise("{F3BDFAD3-F276-49E9-9B17-C474F48F0764}");
  throw EOleSysError(REGDB_E_CLASSNOTREG);  // no server object could answer the interface
}

std::unique_ptr<IQueryAllWinSATAssessments> CoCQueryAllWinSAT::Create() {
  CreateOrRaise("{05DF8D13-C355-47F4-A11E-851B338CEFB8}");
  throw EOleSysError(REGDB_E_CLASSNOTREG);
}

}  // namespace sorvik
