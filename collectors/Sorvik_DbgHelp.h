// Symbol texts of code addresses (the debug-help interface) and the window-enumeration
// callbacks that collect the windows of one process.
//
// Linux: symbols are found for the program's own process (the dynamic symbol tables through
// dladdr); other processes give no symbol. There is no window system: no window belongs to a
// process, so the callbacks add nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/Sorvik_CommonDefs.h"

namespace sorvik {

// "<module file>!<symbol>", with "+ 0x" and the offset in at least four upper-case hex digits
// when the address lies inside the symbol; without a symbol "<module file> + 0x<offset from
// the module base>". ProcessHandle 0 is the own process.
std::string GetAddrSymbolOffset(uintptr_t ProcessHandle, uint64_t Address, uint64_t ModuleBase,
                                const std::string& ModulePath);
// "<module file>!<symbol>" only when the address is exactly a symbol's start; else empty.
std::string GetAddrModuleSymbol(uintptr_t ProcessHandle, uint64_t Address, uint64_t ModuleBase,
                                const std::string& ModulePath);

// The parameter record of the window enumeration.
struct TEnumWindowsParam {
  bool OnlyVisible = false;
  uint32_t ProcessID = 0;
  std::vector<TWindowRecord>* List = nullptr;  // owned by the caller
  int32_t Count = 0;
};
// Adds the window (and, for top-level windows, its children) when it belongs to the process
// and is visible where asked. Both return true: the enumeration goes on.
bool EnumProcessWindowsProc(uintptr_t Window, TEnumWindowsParam& Param);
bool EnumChildWindowsProc(uintptr_t Window, TEnumWindowsParam& Param);

}  // namespace sorvik
