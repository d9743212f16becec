#pragma once

// Numbers in the C locale's form ("1.500", no grouping) whatever locale the
// process has set: a GUI toolkit's setlocale(LC_ALL, "") makes printf and
// strtod write and read "1,500" in many languages, which would break every
// text that is stored or exchanged.
//
//   {
//     kor::ClassicNumberScope classic;
//     snprintf(text, sizeof text, "%.3f", value);   // always "1.500"
//   }

#include <locale.h>

namespace kor {

// For its lifetime, this thread's locale-dependent C calls (printf, strtod
// and their kin) use the C locale. Other threads are not affected.
class ClassicNumberScope {
 public:
  ClassicNumberScope();
  ~ClassicNumberScope();

  ClassicNumberScope(const ClassicNumberScope&) = delete;
  ClassicNumberScope& operator=(const ClassicNumberScope&) = delete;

 private:
  locale_t previous_ = nullptr;
};

}  // namespace kor
