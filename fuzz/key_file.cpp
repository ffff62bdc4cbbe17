// A text file of licence keys, as the licence editor imports it.
#include <cstdlib>

#include "client/views/KeyFile.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QStringList existing = {QStringLiteral("abc-1"), QStringLiteral("\xC3\x84" "Z")};
  const QStringList keys = client::views::ReadKeyFile(fuzz::Bytes(data, size), existing);
  for (qsizetype i = 0; i < keys.size(); ++i) {
    const QString& k = keys[i];
    if (k.isEmpty() || k != k.trimmed() || k.contains(QChar('\n'))) std::abort();
    if (client::views::IndexOfKey(existing, k) >= 0) std::abort();
    if (client::views::IndexOfKey(keys.mid(0, i), k) >= 0) std::abort();
  }
  // The keys written as UTF-8 lines read back the same.
  const QByteArray again = ("\n" + keys.join(QChar('\n'))).toUtf8();
  if (client::views::ReadKeyFile(std::string_view(again.constData(), static_cast<size_t>(again.size())), existing) != keys)
    std::abort();
  return 0;
}
