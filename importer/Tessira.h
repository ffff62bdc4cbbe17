// tessira FOLDER [HOST]: imports every scan file of the folder into the inventory database and
// deletes each file after its import (files that cannot be imported are set aside in its
// Rejected folder, see client/ScanFiles.h). Without arguments it prints its usage and waits for
// Enter.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace client {
class TIDM;
}  // namespace client

namespace tessira {

// The folder argument as tessira takes it: enclosing double quotes and one trailing "/" or
// "\" removed.
std::string FolderArgument(std::string text);

// One line "[date time] text" to out.
void ConsoleLog(std::FILE* out, const std::string& text);

// Imports the files in order (client/ScanFiles.h): each imported file is deleted, a file whose
// content fails is moved to Rejected/ beside it, one whose failure may pass stays; a failure is
// logged with the file's path in front. The next file is read on a second thread while one is
// written. True when every file that still existed was imported.
bool ImportScanFiles(client::TIDM& import, const std::vector<std::string>& files, std::FILE* out);

// The whole program: args without the program name. Exit status 0 when every listed file was
// imported (or there were none), 1 otherwise.
int RunTessira(const std::vector<std::string>& args, std::FILE* in, std::FILE* out);

}  // namespace tessira
