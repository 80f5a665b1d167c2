#pragma once
// The HUD feedback behind the view categories QZCHUD (module, qz_) and DWKHUD (shell, dwk_): one
// instance per category, so each keeps entirely separate state — its own HUD on each view (attached
// under a key private to the instance), its own icon table and lazy configuration handler. A view may
// carry one HUD of each category at once; posting through one never touches the other's.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Image.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/View.h"

// HUD icon types: 0 message, 1 success, 2 error.
enum class QZHUDIconType : long { message = 0, success = 1, error = 2 };

class QZHUDFeedback {
 public:
  static constexpr double kMessageDelay = 1.5;  // message, error and success
  static constexpr double kLoadingDelay = 20;

  // nullptr removes the type's icon; either way the icon table exists from then on.
  void setHUDIcon(os::ui::ImageRef image, QZHUDIconType type);
  os::ui::ImageRef HUDIconforType(QZHUDIconType type) const;
  // Run once, before the first HUD is made, while no icon has been set; replaces the earlier one.
  void setLazyConfigBlock(std::function<void()> block);

  // The view's HUD, made when needed, in front of the view's other subviews.
  std::shared_ptr<os::ui::ProgressHUD> HUD(os::ui::View& view);
  // The HUD attached to the view, or nullptr; never makes one.
  std::shared_ptr<os::ui::ProgressHUD> getExistHUD(const os::ui::View& view) const;
  // An object attached under this instance's key, whatever its kind (the HUD or something else).
  std::shared_ptr<os::Object> attachedObject(const os::ui::View& view) const;
  void attach(os::ui::View& view, std::shared_ptr<os::Object> object);

  // Message (a nil or empty title cleans up instead), error and success: the type's icon above the
  // title and detail; loading: a spinner. Each stays at most `delay` seconds.
  void postMessage(os::ui::View& view, const std::optional<std::string>& title,
                   const std::optional<std::string>& message, double delay);
  void postWithIcon(os::ui::View& view, QZHUDIconType type, const std::optional<std::string>& title,
                    const std::optional<std::string>& message, double delay);
  void postLoading(os::ui::View& view, const std::optional<std::string>& title,
                   const std::optional<std::string>& message, double delay);
  // Takes the HUD off at once (a HUD that has faded out already stays, transparent); the HUD stays
  // attached for the next post.
  void cleanUp(os::ui::View& view);

  // Back to no icon table and no handler (between tests).
  void reset();

 private:
  std::optional<std::map<QZHUDIconType, os::ui::ImageRef>> icons_;
  std::function<void()> lazyConfig_;
  void show(os::ui::ProgressHUD& hud, const std::optional<std::string>& title,
            const std::optional<std::string>& message, double delay);
};
