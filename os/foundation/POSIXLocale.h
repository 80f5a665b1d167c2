#pragma once
// Numbers in the POSIX locale whatever the process's locale is.
//
// While a POSIXNumbers lives, the C library functions of its thread (printf and strtod families) format
// and read numbers in the POSIX locale: "." as the decimal sign, no grouping. Texts that go on the wire
// or into stored files are made this way, so a library that sets the process's locale from the
// environment (LANG=de_DE.UTF-8) does not turn 10.05 into "10,05". Per thread (uselocale): nothing
// else sees it. Cheap: the POSIX locale object is made once.
#include <locale.h>

namespace os {

class POSIXNumbers {
 public:
  POSIXNumbers() : previous_(::uselocale(posix())) {}
  ~POSIXNumbers() { ::uselocale(previous_); }
  POSIXNumbers(const POSIXNumbers&) = delete;
  POSIXNumbers& operator=(const POSIXNumbers&) = delete;

 private:
  static locale_t posix() {
    static const locale_t kPOSIX = ::newlocale(LC_ALL_MASK, "POSIX", static_cast<locale_t>(nullptr));
    return kPOSIX ? kPOSIX : LC_GLOBAL_LOCALE;
  }
  locale_t previous_;
};

}  // namespace os
