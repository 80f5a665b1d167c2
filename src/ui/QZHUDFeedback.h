#pragma once
// The HUD feedback behind the view categories QZCHUD (module, qz_) and DWKHUD (shell, dwk_): one
// instance per category, so each keeps entirely separate state — its own HUD on each view (attached
// under a key private to the instance), its own icon table and lazy configuration handler. A view may
// carry one HUD of each category at once; posting through one never touches the other's.
//
// Words are told once and seen once. A post with words — a message with a title, an error or a success,
// whatever its texts (postMessage, postWithIcon) — is an outcome the courier must see:
// - While words are up on the view's HUD, new words wait their turn behind them, in the order posted;
//   each is shown for its own delay (1.5 s unless the post says otherwise, as before), fades out
//   (ProgressHUD::kAnimationDuration) and the next one fades in. Words equal (kind, title and message)
//   to the ones up, with none waiting, start their time again; equal to the last waiting ones, they are
//   not queued twice.
// - Words replace a loading indicator (an answer replacing its loading HUD, an error replacing it): they
//   never wait behind one.
// - A loading post replaces a loading indicator or nothing, at once; while words are up it waits until
//   they and the words behind them have been shown.
// - cleanUp (a load has ended, or the page's own words are no longer true) takes down at once what is
//   up and drops a loading indicator that waits. Words that came in over a loading indicator (an
//   outcome told while the page loaded) are not that load's: the end of that load (the first cleanUp
//   after them) leaves them their time. Words waiting are other outcomes: the next one is shown at once.
// - postMessage with no title takes down at once whatever is up and drops a waiting loading
//   indicator: a page taking its HUD down on purpose; the next waiting words are shown at once.
// - Waiting words start only while their view is in a window: a page covered by another page (its view
//   out of the window) shows them once it is shown again. Words up when the view leaves run their time.
// - When the view goes away (the HUD is destroyed with it), its waiting words go to the window the view
//   was last in, in order, where the same rules apply (the outcome was already taken from the keeper:
//   with the page gone it is still seen). Without a window to go to they are dropped, each with a log
//   line naming it.
// Main thread only.
#include <deque>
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

class QZFeedbackHUD;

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

  // Message (a nil or empty title takes down what is up instead), error and success: the type's icon
  // above the title and detail, queued as above; loading: a spinner. Each stays at most `delay` seconds.
  void postMessage(os::ui::View& view, const std::optional<std::string>& title,
                   const std::optional<std::string>& message, double delay);
  void postWithIcon(os::ui::View& view, QZHUDIconType type, const std::optional<std::string>& title,
                    const std::optional<std::string>& message, double delay);
  void postLoading(os::ui::View& view, const std::optional<std::string>& title,
                   const std::optional<std::string>& message, double delay);
  // A load has ended, or the page's words are no longer true: what is up is taken off at once (a HUD
  // that has faded out already stays, transparent), but for words that came in over the loading
  // indicator of the load now ended; a loading indicator waiting is dropped; the next words waiting
  // come. The HUD stays attached for the next post.
  void cleanUp(os::ui::View& view);
  // How many words wait behind the ones up on the view's HUD.
  size_t waitingWords(const os::ui::View& view) const;

  // Back to no icon table and no handler (between tests).
  void reset();

  // One post: loading, or words with the icon of `type`.
  struct Post {
    bool loading = false;
    QZHUDIconType type = QZHUDIconType::message;
    std::optional<std::string> title, message;
    double delay = kMessageDelay;
    bool sameWords(const Post& other) const;
  };

 private:
  friend class QZFeedbackHUD;
  std::optional<std::map<QZHUDIconType, os::ui::ImageRef>> icons_;
  std::function<void()> lazyConfig_;
  std::shared_ptr<QZFeedbackHUD> feedbackHUD(os::ui::View& view);
  void post(os::ui::View& view, Post post);
  void showNow(QZFeedbackHUD& hud, const Post& post);
  // Shows what waits, when nothing holds it back.
  void advance(QZFeedbackHUD& hud);
  // Takes what is up off at once.
  void takeDown(QZFeedbackHUD& hud);
};
