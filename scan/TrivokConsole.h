// The console scanner's run: banner, argument, folder check, scan, save. trivok's main()
// only hands over its arguments and standard input/output.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace scan {

class ScanOutput;

// The output path "<folder>/<machine>.scan" with one trailing "/" of folder removed.
std::string ScanFilePath(std::string folder, const std::string& machine_name);

// Runs one scan as trivok does. args are the command-line arguments after the program name
// (the first is the target folder, the rest have no effect). Without one, the usage text is
// shown and one line is read from in (end of input counts as Enter); the scan then goes into
// the current folder. Returns the exit status: 0 when the scan file was written, 1 when not.
int RunTrivok(const std::vector<std::string>& args, std::istream& in, ScanOutput& out);

}  // namespace scan
