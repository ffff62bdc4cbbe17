/*
 * Turns the report folder into a sorted listing and finds the entry a request path names. Route
 * compares the text after "/report/" with the listed names, and TemplateListPage writes those
 * names as links that, once decoded, lead Route back to the same entry. No state is kept between
 * calls, and a route points into the listing it was given.
 */
#include "reportserver/ReportRoutes.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace reportserver {
namespace {

std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Works on bytes: a space (0x20) becomes hex[2] and hex[0], "%20". The unsigned loop variable
// keeps c >> 4 within 0 to 15 for bytes above 0x7F.
std::string UrlEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::vector<TTemplateFile> ListTemplates(const std::string& folder) {
  std::vector<TTemplateFile> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  const std::string ext = kTemplateExtension;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.size() <= ext.size() || file[0] == '.' || file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    std::error_code sec;
    // symlink_status describes the entry itself, so a link to a regular file is skipped too.
    if (!std::filesystem::is_regular_file(it->symlink_status(sec)) || sec) continue;
    out.push_back({file.substr(0, file.size() - ext.size()), it->path().string()});
  }
  std::sort(out.begin(), out.end(), [](const TTemplateFile& a, const TTemplateFile& b) { return a.name < b.name; });
  return out;
}

TRoute Route(const std::string& path, const std::vector<TTemplateFile>& listing) {
  TRoute route;
  if (path == "/") {
    route.kind = TRouteKind::List;
    return route;
  }
  const std::string prefix = "/report/";
  if (path.compare(0, prefix.size(), prefix) != 0) return route;
  const std::string name = path.substr(prefix.size());
  for (const TTemplateFile& f : listing) {
    if (f.name == name) {
      route.kind = TRouteKind::Report;
      // Points into the caller's listing, which must stay alive and unchanged while the route is
      // used.
      route.file = &f;
      return route;
    }
  }
  return route;
}

std::string TemplateListPage(const std::vector<TTemplateFile>& listing) {
  std::string html =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n<title>Trivok Reports</title>\n</head>\n"
      "<body>\n<h1>Trivok Reports</h1>\n<ul>\n";
  for (const TTemplateFile& f : listing) {
    const std::string link = "/report/" + UrlEncoded(f.name);
    // The encoded link holds no character that HTML treats specially, so just the visible name
    // needs escaping.
    html += "<li><a href=\"" + link + "\">" + HtmlEscaped(f.name) + "</a> (<a href=\"" + link +
            "?format=pdf\">PDF</a>)</li>\n";
  }
  html += "</ul>\n</body>\n</html>\n";
  return html;
}

std::string LogSafe(const std::string& text, size_t max) {
  std::string out = text.substr(0, max);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

}  // namespace reportserver
