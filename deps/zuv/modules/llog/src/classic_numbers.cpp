#include "llog/classic_numbers.h"

namespace kor {

namespace {

locale_t ClassicLocale() {
  // Created once and kept for the life of the process.
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

}  // namespace

ClassicNumberScope::ClassicNumberScope() {
  const locale_t classic = ClassicLocale();
  if (classic) previous_ = uselocale(classic);
}

ClassicNumberScope::~ClassicNumberScope() {
  if (previous_) uselocale(previous_);
}

}  // namespace kor
