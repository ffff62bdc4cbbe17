/*
 * Builds two filter texts from stored lists, one of search words and one of UIDs, each entry
 * quoted as an SQL string.
 */
#include "client/views/DokumentMain.h"

#include "client/ClientRoutines.h"
#include "client/views/InventarEdit.h"

namespace client::views {

std::string CatalogFilterText(const std::string& SEARCHTAGS) {
  std::string filter, line;
  const auto add = [&] {
    // With "Toner\r\n\r\nKabel" the blank line arrives as "\r" and must count as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) filter += (filter.empty() ? "" : " OR ") + ("TEXTSEARCH(" + QuotedSqlString(line) + " IN DOK_TAGS)");
    line.clear();
  };
  for (const char c : SEARCHTAGS) {
    if (c == '\n')
      add();
    else
      line += c;
  }
  // The last line has no newline behind it.
  add();
  return filter;
}

std::string LinkedItemsFilterText(const std::string& INVUID) {
  std::string list;
  for (const std::string& uid : SplitUidList(INVUID)) list += (list.empty() ? "" : ",") + QuotedSqlString(uid);
  return list.empty() ? std::string() : "UID IN(" + list + ")";
}

}  // namespace client::views
