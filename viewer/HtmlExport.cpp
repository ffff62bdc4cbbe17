/*
 * Builds the frameset and navigation pages as strings and writes both into the export folder.
 * WriteIndexPages makes the first listed page the one shown at the start. The frame name "Daten"
 * must stay the same in both page texts, or a click in the navigation would no longer load into
 * the large frame. Html and Link prepare the names and captions for the templates, and WriteText
 * turns a failed status into the caller's error string.
 */
#include "viewer/HtmlExport.h"

#include <QDir>
#include <QUrl>

#include "platform/filewrite.h"
#include "viewer/ScanSections.h"

namespace viewer {
namespace {

QString Html(const QString& text) { return text.toHtmlEscaped(); }

// A file name as a link target of the same folder.
QString Link(const QString& file_name) {
  // The colon and the slash are not in the kept set: "pc:1.html" becomes "pc%3A1.html", so that a
  // browser does not read "pc" as a scheme.
  return Html(QString::fromUtf8(QUrl::toPercentEncoding(file_name, "-._~!$'()*+,;=@")));
}

// *error is set on failure alone, so one string can serve several calls.
bool WriteText(const QString& path, const QString& text, QString* error) {
  const platform::Status s = platform::ReplaceFile(QDir::toNativeSeparators(path).toStdString(), text.toStdString(), 0644);
  if (s.ok()) return true;
  *error = QString::fromStdString(s.message());
  return false;
}

}  // namespace

QString PageFileName(const QString& base, const QString& caption) { return base + "_" + caption + ".html"; }

QString IndexPageText(const QString& base, const QString& first_page) {
  // One arg call takes all three texts. Link gives "%20" for a blank, and chained calls would take
  // that for a place marker and replace it.
  return QStringLiteral(
             "<head><title>%1</title></head><frameset cols=\"170,*\"><frame src=\"%2_nav.html\" "
             "name=\"Navigation\"><frame src=\"%3\" name=\"Daten\"></frameset></html>")
      .arg(Html(base), Link(base), Link(first_page));
}

QString NavPageText(const std::vector<TExportPage>& pages) {
  QString text = QStringLiteral(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">\n"
      "<html><head><title>Navigation</title>\n"
      "<style type=\"text/css\">\n"
      "body { background-color: #ffffff; text-align: left; }\n"
      "td { font-family: \"Trebuchet MS\", verdana, arial, helvetica, sans-serif; font-size: 12px; color: #333; }\n"
      "a, a:link, a:visited, a:active { font-family: \"Trebuchet MS\", verdana, arial, helvetica, sans-serif; "
      "font-size: 12px; color: #666; }\n"
      "a:hover { font-family: \"Trebuchet MS\", verdana, arial, helvetica, sans-serif; font-size: 12px; color: #ccc; }\n"
      ".nav-Menu { font-size: 13px; font-weight: bold; color: #003300; }\n"
      ".nav-Info, .nav-Info a { font-size: 7pt; color: #003300; }\n"
      ".nav-Info a:hover, .nav-Info a:active { color: #ccc; }\n"
      "</style></head><body>\n"
      "<table cellspacing=\"0\" border=\"0\">\n"
      "<tr><td class=\"nav-Menu\">Menu</td></tr>\n");
  for (const TExportPage& p : pages)
    text += QStringLiteral("<tr><td><a href=\"%1\" target=\"Daten\">%2</a></td></tr>\n").arg(Link(p.FileName), Html(p.Caption));
  // Html alone here: Link would encode the colon and slashes of the address and make a file name
  // of it.
  text += QStringLiteral("<tr><td class=\"nav-Info\"><a href=\"%1\" target=\"Daten\">Malvorn Software</a></td></tr>\n")
              .arg(Html(kMakerWebAddress));
  text += QStringLiteral("</table></body></html>\n");
  return text;
}

bool WriteIndexPages(const QString& folder, const QString& base, const std::vector<TExportPage>& pages,
                     QString* error) {
  // Counts as success with no file written; front() below needs at least one page.
  if (pages.empty()) return true;
  const QDir dir(folder);
  // A failed index page ends the call before the navigation page is tried.
  return WriteText(dir.filePath("index_" + base + ".html"), IndexPageText(base, pages.front().FileName), error) &&
         WriteText(dir.filePath(base + "_nav.html"), NavPageText(pages), error);
}

}  // namespace viewer
