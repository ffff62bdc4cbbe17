// trivok: scans this PC into <folder>/<MACHINE>.scan.
#include <iostream>
#include <string>
#include <vector>

#include "collectors/Sorvik_Windows.h"
#include "scan/ScanOutput.h"
#include "scan/TrivokConsole.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  sorvik::InitCollectorUnits();
  scan::ConsoleScanOutput out;
  int rc = scan::RunTrivok(args, std::cin, out);
  sorvik::FinalizeCollectorUnits();
  return rc;
}
