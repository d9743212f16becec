// A project file as untrusted text. Invariants: the reader answers 0, 3 or
// 4; whatever it read writes a document that reads back with 0 and writes
// the same again; the file group lists only plain names.
#include <cstdint>

#include <QBuffer>

#include "fuzz_check.h"
#include "llog/llog.h"
#include "models/project_settings.h"

namespace {

QByteArray Written(atelier::ProjectSettings& settings) {
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  KOR_FUZZ_CHECK(settings.WriteTo(&out), "a buffer takes the whole document");
  return out.data();
}

// The document without its save time, which changes between two writes.
QByteArray WithoutTime(QByteArray text) {
  const int at = text.indexOf("creation_time=\"");
  if (at >= 0) text.remove(at, text.indexOf('"', at + 15) - at + 1);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogSettings::Get().minLevel = ERROR + 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QBuffer in;
  in.setData(reinterpret_cast<const char*>(data), int(size));
  atelier::ProjectSettings settings;
  const int result = settings.deserialize(&in);
  KOR_FUZZ_CHECK(result == 0 || result == 3 || result == 4, "a known result");
  for (const QString& name : settings.getSourceFileGroup()->files) {
    KOR_FUZZ_CHECK(!name.contains('/') && !name.contains('\\') && name != "..", "plain file names");
  }
  const QByteArray first = Written(settings);
  QBuffer again;
  again.setData(first);
  atelier::ProjectSettings copy;
  KOR_FUZZ_CHECK(copy.deserialize(&again) == 0, "a written document reads back");
  // The file group keeps only files on disk, so compare after a second pass.
  atelier::ProjectSettings third;
  QBuffer last;
  last.setData(Written(copy));
  KOR_FUZZ_CHECK(third.deserialize(&last) == 0, "a rewritten document reads back");
  KOR_FUZZ_CHECK(WithoutTime(Written(third)) == WithoutTime(Written(copy)), "writing is stable");
  return 0;
}
