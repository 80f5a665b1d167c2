/*
 * Routes the shell's HUD calls to one shared QZHUDFeedback object. For each kind of post, the
 * short form adds the default delay, the next form decides whether the text is title or detail,
 * and the WithTitle form alone calls the feedback object.
 */
#include "shell/Utils/Category/DWKHUD.h"

using namespace os::ui;

QZHUDFeedback& dwk_HUDFeedback() {
  // Built on first use and kept for the life of the process, so icons, the lazy handler and the
  // HUD state are shared by all the shell's views.
  static QZHUDFeedback feedback;
  return feedback;
}

void dwk_setHUDIcon(ImageRef image, QZHUDIconType type) { dwk_HUDFeedback().setHUDIcon(std::move(image), type); }
ImageRef dwk_HUDIconforType(QZHUDIconType type) { return dwk_HUDFeedback().HUDIconforType(type); }
void dwk_setLazyConfigBlock(std::function<void()> block) { dwk_HUDFeedback().setLazyConfigBlock(std::move(block)); }

std::shared_ptr<ProgressHUD> dwk_HUD(View& view) { return dwk_HUDFeedback().HUD(view); }
std::shared_ptr<ProgressHUD> getExistHUD(const View& view) { return dwk_HUDFeedback().getExistHUD(view); }

void dwk_postMessage(View& view, const std::optional<std::string>& text) {
  // The added delay selects the three-argument overload. Without that argument the function would
  // call itself forever.
  dwk_postMessage(view, text, QZHUDFeedback::kMessageDelay);
}
void dwk_postMessage(View& view, const std::optional<std::string>& text, double delay) {
  // A lone text travels as the title, with no detail line; success and loading do the same.
  dwk_postMessageWithTitle(view, text, std::nullopt, delay);
}
void dwk_postMessageWithTitle(View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay) {
  dwk_HUDFeedback().postMessage(view, title, message, delay);
}

void dwk_postError(View& view, const std::optional<std::string>& text) {
  dwk_postError(view, text, QZHUDFeedback::kMessageDelay);
}
void dwk_postError(View& view, const std::optional<std::string>& text, double delay) {
  // Here the absent value comes first, so the text becomes the detail line. Swapping the two
  // arguments would still compile, as both have the same type.
  dwk_postErrorWithTitle(view, std::nullopt, text, delay);
}
void dwk_postErrorWithTitle(View& view, const std::optional<std::string>& title,
                           const std::optional<std::string>& message, double delay) {
  // Error and success share postWithIcon and differ in the icon type, while plain messages and
  // loading have their own calls.
  dwk_HUDFeedback().postWithIcon(view, QZHUDIconType::error, title, message, delay);
}

void dwk_postSuccess(View& view, const std::optional<std::string>& text) {
  dwk_postSuccess(view, text, QZHUDFeedback::kMessageDelay);
}
void dwk_postSuccess(View& view, const std::optional<std::string>& text, double delay) {
  dwk_postSuccessWithTitle(view, text, std::nullopt, delay);
}
void dwk_postSuccessWithTitle(View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay) {
  dwk_HUDFeedback().postWithIcon(view, QZHUDIconType::success, title, message, delay);
}

void dwk_postLoading(View& view, const std::optional<std::string>& text) {
  // Loading has its own default delay, longer than that of messages, since it has to outlast a
  // request.
  dwk_postLoading(view, text, QZHUDFeedback::kLoadingDelay);
}
void dwk_postLoading(View& view, const std::optional<std::string>& text, double delay) {
  dwk_postLoadingWithTitle(view, text, std::nullopt, delay);
}
void dwk_postLoadingWithTitle(View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay) {
  dwk_HUDFeedback().postLoading(view, title, message, delay);
}

void dwk_cleanUp(View& view, bool) { dwk_HUDFeedback().cleanUp(view); }
