/*
 * Turns the bytes of a key list into text and then into the trimmed lines that are new to the
 * caller, with case folded for every comparison.
 */
#include "client/views/KeyFile.h"

#include <QSet>
#include <QStringDecoder>

#include <cstdint>

namespace client::views {

namespace {

// Windows-1252's 0x80..0x9F; 0 for the unassigned ones (kept as the C1 control).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

QString DecodeKeyFileText(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // One invalid sequence discards the whole UTF-8 result, and all bytes are decoded again as
  // Windows-1252; the two are not mixed within a file.
  if (!utf8.hasError()) {
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
  }
  text.clear();
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    // Only 0x80 to 0x9F go through the table; 0xFC, for example, becomes U+00FC directly.
    const char16_t high = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : 0;
    text.append(QChar(high != 0 ? high : static_cast<char16_t>(b)));
  }
  return text;
}

int IndexOfKey(const QStringList& list, const QString& key) {
  for (qsizetype i = 0; i < list.size(); ++i)
    if (list[i].compare(key, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

QStringList ReadKeyFile(std::string_view bytes, const QStringList& existing) {
  const QString text = DecodeKeyFileText(bytes);
  QSet<QString> seen;
  for (const QString& key : existing) seen.insert(key.toCaseFolded());
  QStringList added;
  for (const QString& raw : text.split(QChar('\n'))) {
    const QString line = raw.trimmed();  // also the CR of a CR LF line
    if (line.isEmpty() || seen.contains(line.toCaseFolded())) continue;
    // Added lines join the existing keys in `seen`, so with "ABC" followed by "abc" the first
    // spelling is kept and the second skipped.
    seen.insert(line.toCaseFolded());
    added.append(line);
  }
  return added;
}

}  // namespace client::views
