// tessira FOLDER [HOST]: imports every scan file of the folder into the inventory database and
// deletes each file after its import. Without arguments it prints its usage and waits for
// Enter.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tessira {

class TDM;

// The folder argument as tessira takes it: enclosing double quotes and one trailing "/" or
// "\" removed.
std::string FolderArgument(std::string text);

// Adds the full path of every *.scan file of the folder: regular files only (no links, no
// folders), no hidden files (names beginning with "."), size above 0; in directory order.
void ListScanFiles(const std::string& folder, std::vector<std::string>* list);

// One line "[date time] text" to out.
void ConsoleLog(std::FILE* out, const std::string& text);

// Imports the files in order, deleting each after its import; a failure is logged and keeps
// its file. True when every file that still existed was imported.
bool ImportScanFiles(TDM& dm, const std::vector<std::string>& files, std::FILE* out);

// The whole program: args without the program name. Exit status 0 when every listed file was
// imported (or there were none), 1 otherwise.
int RunTessira(const std::vector<std::string>& args, std::FILE* in, std::FILE* out);

}  // namespace tessira
