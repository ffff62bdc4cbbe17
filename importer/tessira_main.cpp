// tessira FOLDER [HOST]: the console scan importer (see importer/Tessira.h).
#include <cstdio>
#include <string>
#include <vector>

#include "importer/Tessira.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = tessira::RunTessira(args, stdin, stdout);
  std::fflush(stdout);
  return status;
}
