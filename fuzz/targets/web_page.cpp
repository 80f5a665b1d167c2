// Web pages as the web view shows them: any bytes parsed as HTML and as plain text, and what the view
// would draw laid out (the text wrapped in the view's width, the title and every link's text).
// Links: os_web os_ui
#include <string>

#include "fuzz/FuzzTarget.h"
#include "os/foundation/UTF8.h"
#include "os/ui/TextLayout.h"
#include "os/web/WebDocument.h"

namespace {

void layOut(const std::string& text) {
  // Whatever the page sent, the view is handed well-formed text.
  FUZZ_CHECK(os::text::isValidUTF8(text));
  static const os::ui::Font font = os::ui::Font::systemFont(15);
  (void)os::ui::boundingSize(text, font, {296, 0});
  (void)os::ui::lineSize(text, font);
}

}  // namespace

FUZZ_TARGET(web_page) {
  std::string bytes(input);
  for (const char* type : {"text/html; charset=utf-8", "text/plain"}) {
    auto doc = os::web::WebDocument::parse(bytes, std::string(type));
    layOut(doc.text);
    if (doc.title) layOut(*doc.title);
    for (const auto& link : doc.links) {
      layOut(link.text);
      FUZZ_CHECK(os::text::isValidUTF8(link.href));
    }
  }
  // The layout itself never reads past its tables, whatever bytes reach it.
  os::ui::AttributedString raw(bytes, os::ui::TextAttributes(os::ui::Font::systemFont(12)));
  if (raw.length() > 1) {
    os::ui::TextAttributes red;
    red.foregroundColor = os::ui::Color::red();
    raw.addAttributes(red, {raw.length() / 2, raw.length() - raw.length() / 2});
  }
  (void)os::ui::boundingSize(raw, {80, 0});
}
