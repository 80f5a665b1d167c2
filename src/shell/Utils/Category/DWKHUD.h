#pragma once
// HUD feedback on any view for the shell's screens: a loading spinner while a request runs, a
// message, an error or a success note, laid over the view and gone by itself after its delay.
//
//   dwk_postLoading(*view(), "加载中");          // up to 20 s
//   ... when the answer comes:
//   dwk_cleanUp(*view(), true);
//   dwk_postError(*view(), error->message());    // 1.5 s
//
// Each view has at most one shell HUD, reused by every post; words wait their turn behind words up
// and are shown one after the other, as the module's (QZHUDFeedback.h has the rules). The module's twin
// is QZCHUD (qz_), with separate state. Main thread only.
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
void dwk_setHUDIcon(os::ui::ImageRef image, QZHUDIconType type);
os::ui::ImageRef dwk_HUDIconforType(QZHUDIconType type);
void dwk_setLazyConfigBlock(std::function<void()> block);

std::shared_ptr<os::ui::ProgressHUD> dwk_HUD(os::ui::View& view);
std::shared_ptr<os::ui::ProgressHUD> getExistHUD(const os::ui::View& view);

// A nil or empty text takes the HUD away instead.
void dwk_postMessage(os::ui::View& view, const std::optional<std::string>& text);
void dwk_postMessage(os::ui::View& view, const std::optional<std::string>& text, double delay);
void dwk_postMessageWithTitle(os::ui::View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay);
// The error text goes on the detail line.
void dwk_postError(os::ui::View& view, const std::optional<std::string>& text);
void dwk_postError(os::ui::View& view, const std::optional<std::string>& text, double delay);
void dwk_postErrorWithTitle(os::ui::View& view, const std::optional<std::string>& title,
                           const std::optional<std::string>& message, double delay);
void dwk_postSuccess(os::ui::View& view, const std::optional<std::string>& text);
void dwk_postSuccess(os::ui::View& view, const std::optional<std::string>& text, double delay);
void dwk_postSuccessWithTitle(os::ui::View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay);
void dwk_postLoading(os::ui::View& view, const std::optional<std::string>& text);
void dwk_postLoading(os::ui::View& view, const std::optional<std::string>& text, double delay);
void dwk_postLoadingWithTitle(os::ui::View& view, const std::optional<std::string>& title,
                             const std::optional<std::string>& message, double delay);
// Takes the view's HUD away at once; `animated` changes nothing (callers pass true).
void dwk_cleanUp(os::ui::View& view, bool animated);

// The module's HUD state itself (tests reset it between cases with reset()).
QZHUDFeedback& dwk_HUDFeedback();
