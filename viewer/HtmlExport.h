// The export of the visible tabs as linked HTML pages:
//
//   index_<base>.html   frameset: the navigation page (170 px) beside the first page
//   <base>_nav.html     "Menu", one link per page into the frame "Daten", the maker's link
//   <base>_<caption>.html  one per tab, the view's rows as a table (ui's HTML writer)
//
// Every text is HTML-escaped (cells come from the scanned PCs), file names in links are
// percent-encoded, and each page is written through a temporary file and a rename.
#pragma once

#include <QString>

#include <vector>

namespace viewer {

struct TExportPage {
  QString FileName;  // <base>_<caption>.html
  QString Caption;
};

QString PageFileName(const QString& base, const QString& caption);
QString IndexPageText(const QString& base, const QString& first_page);
QString NavPageText(const std::vector<TExportPage>& pages);

// Writes the index and navigation pages into folder; false with *error naming the file.
bool WriteIndexPages(const QString& folder, const QString& base, const std::vector<TExportPage>& pages,
                     QString* error);

}  // namespace viewer
