#pragma once
// HUD feedback on any view for the module's screens: a loading spinner while a request runs, a
// message, an error or a success note, laid over the view and gone by itself after its delay.
//
//   qz_postLoading(*view(), "加载中");          // up to 20 s
//   ... when the answer comes:
//   qz_cleanUp(*view(), true);
//   qz_postError(*view(), error->message());    // 1.5 s
//
// Each view has at most one module HUD, reused by every post. Words (a message, an error, a success) are
// told once and seen once: words posted while others are up wait their turn and are shown one after
// the other, each for its own delay; they replace a loading indicator at once (QZHUDFeedback.h has the
// rules). The shell's twin is DWKHUD (dwk_), with separate state. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Image.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/View.h"
#include "ui/QZHUDFeedback.h"

// Icons by type (nullptr removes one); the handler runs once before the first HUD is made, while no
// icon has been set (it is expected to set the icons).
void qz_setHUDIcon(os::ui::ImageRef image, QZHUDIconType type);
os::ui::ImageRef qz_HUDIconforType(QZHUDIconType type);
void qz_setLazyConfigBlock(std::function<void()> block);

std::shared_ptr<os::ui::ProgressHUD> qz_HUD(os::ui::View& view);
std::shared_ptr<os::ui::ProgressHUD> qz_getExistHUD(const os::ui::View& view);

// A nil or empty text takes down what the HUD shows instead.
void qz_postMessage(os::ui::View& view, const std::optional<std::string>& text);
void qz_postMessage(os::ui::View& view, const std::optional<std::string>& text, double delay);
void qz_postMessageWithTitle(os::ui::View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay);
// The error text goes on the detail line.
void qz_postError(os::ui::View& view, const std::optional<std::string>& text);
void qz_postError(os::ui::View& view, const std::optional<std::string>& text, double delay);
void qz_postErrorWithTitle(os::ui::View& view, const std::optional<std::string>& title,
                           const std::optional<std::string>& message, double delay);
void qz_postSuccess(os::ui::View& view, const std::optional<std::string>& text);
void qz_postSuccess(os::ui::View& view, const std::optional<std::string>& text, double delay);
void qz_postSuccessWithTitle(os::ui::View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay);
void qz_postLoading(os::ui::View& view, const std::optional<std::string>& text);
void qz_postLoading(os::ui::View& view, const std::optional<std::string>& text, double delay);
void qz_postLoadingWithTitle(os::ui::View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay);
// Takes down at once what the view's HUD shows (but words told over the loading indicator of the load
// now ended, which stay their time), then the next words waiting; `animated` changes nothing.
void qz_cleanUp(os::ui::View& view, bool animated);

// The module's HUD state itself (tests reset it between cases with reset()).
QZHUDFeedback& qz_HUDFeedback();
