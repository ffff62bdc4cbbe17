// What a request may select: the list of templates or one template of the report folder's
// listing, as HTML or PDF. A request's path never reaches the file system: a name is looked
// up among the listing's names, and the file read is the listing's own.
#pragma once

#include <string>
#include <vector>

namespace reportserver {

inline constexpr const char* kTemplateExtension = ".rep";

struct TTemplateFile {
  std::string name;  // the file name without ".rep"
  std::string path;  // the file in the report folder
};

// The folder's templates by name: regular files (no links) named "<name>.rep", not hidden.
// Empty when the folder cannot be read.
std::vector<TTemplateFile> ListTemplates(const std::string& folder);

enum class TRouteKind { List, Report, NotFound };
struct TRoute {
  TRouteKind kind = TRouteKind::NotFound;
  const TTemplateFile* file = nullptr;  // Report: the listing's entry
};

// The route of a decoded request path ("/", "/report/<name>") over the listing.
TRoute Route(const std::string& path, const std::vector<TTemplateFile>& listing);

// The page of "/": the templates as links to their HTML and PDF, names escaped.
std::string TemplateListPage(const std::vector<TTemplateFile>& listing);

// A text for the log: control characters as "?", at most max bytes.
std::string LogSafe(const std::string& text, size_t max = 64);

}  // namespace reportserver
