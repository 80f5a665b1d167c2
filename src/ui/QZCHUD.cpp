/*
 * Offers the module's screens free functions over one shared QZHUDFeedback object. The short
 * overloads fill in the default delay, then an absent title or message, and end in the WithTitle
 * forms, which hand everything to that object. Queueing and display rules therefore live there,
 * and these functions keep no state of their own.
 */
#include "ui/QZCHUD.h"

using namespace os::ui;

QZHUDFeedback& qz_HUDFeedback() {
  // Built on the first call and kept until the program ends, so icons and the lazy handler set
  // early apply to later posts on every view.
  static QZHUDFeedback feedback;
  return feedback;
}

void qz_setHUDIcon(ImageRef image, QZHUDIconType type) { qz_HUDFeedback().setHUDIcon(std::move(image), type); }
ImageRef qz_HUDIconforType(QZHUDIconType type) { return qz_HUDFeedback().HUDIconforType(type); }
void qz_setLazyConfigBlock(std::function<void()> block) { qz_HUDFeedback().setLazyConfigBlock(std::move(block)); }

std::shared_ptr<ProgressHUD> qz_HUD(View& view) { return qz_HUDFeedback().HUD(view); }
std::shared_ptr<ProgressHUD> qz_getExistHUD(const View& view) { return qz_HUDFeedback().getExistHUD(view); }

void qz_postMessage(View& view, const std::optional<std::string>& text) {
  qz_postMessage(view, text, QZHUDFeedback::kMessageDelay);
}
void qz_postMessage(View& view, const std::optional<std::string>& text, double delay) {
  // The single text travels as the title, with no message.
  qz_postMessageWithTitle(view, text, std::nullopt, delay);
}
void qz_postMessageWithTitle(View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay) {
  // Absent and empty texts are passed on unchanged, so QZHUDFeedback decides what they mean.
  qz_HUDFeedback().postMessage(view, title, message, delay);
}

void qz_postError(View& view, const std::optional<std::string>& text) {
  qz_postError(view, text, QZHUDFeedback::kMessageDelay);
}
void qz_postError(View& view, const std::optional<std::string>& text, double delay) {
  // Here the single text fills the message slot and the title stays absent, the reverse of the
  // message, success and loading forms. Swapping the two arguments would move error texts to
  // another line.
  qz_postErrorWithTitle(view, std::nullopt, text, delay);
}
void qz_postErrorWithTitle(View& view, const std::optional<std::string>& title,
                           const std::optional<std::string>& message, double delay) {
  qz_HUDFeedback().postWithIcon(view, QZHUDIconType::error, title, message, delay);
}

void qz_postSuccess(View& view, const std::optional<std::string>& text) {
  qz_postSuccess(view, text, QZHUDFeedback::kMessageDelay);
}
void qz_postSuccess(View& view, const std::optional<std::string>& text, double delay) {
  qz_postSuccessWithTitle(view, text, std::nullopt, delay);
}
void qz_postSuccessWithTitle(View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay) {
  qz_HUDFeedback().postWithIcon(view, QZHUDIconType::success, title, message, delay);
}

void qz_postLoading(View& view, const std::optional<std::string>& text) {
  // Loading has its own default delay, separate from kMessageDelay, because it has to outlast a
  // running request.
  qz_postLoading(view, text, QZHUDFeedback::kLoadingDelay);
}
void qz_postLoading(View& view, const std::optional<std::string>& text, double delay) {
  qz_postLoadingWithTitle(view, text, std::nullopt, delay);
}
void qz_postLoadingWithTitle(View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay) {
  qz_HUDFeedback().postLoading(view, title, message, delay);
}

void qz_cleanUp(View& view, bool) { qz_HUDFeedback().cleanUp(view); }
