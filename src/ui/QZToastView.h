#pragma once
// Toasts: short white messages on a dark rounded picture, with an optional icon (success, failure or
// a spinner), that go by themselves after their display time (2 s unless told otherwise).
//
//   QZToastView::presentToastWithin(view, QZToastIconType::success, "提交成功", 2.0);
//
// A toast with a display time (presentToastWithin with a duration, presentModalToastWithin) tells an
// outcome: told once, it is seen once, for its whole time.
// - Told while a toast with a time is up in the same or an enclosing or enclosed view (up: from its
//   showing until its time is over), or while one told before it waits for such a view, it waits its
//   turn: toasts told together are each shown in turn, in the order told, each for its own time (its
//   timer starts when it is shown), the next one as the one before starts to fade out (over it). A
//   toast in an unrelated view (neither containing the other) never waits for it.
// - The same words (icon and text) told on a view again while they are up there with nothing waiting on
//   it start their time again; the same as the last toast waiting on the view, they are not queued twice.
//   The toast already there is returned (the new completion runs with its own). A toast told as an
//   outcome of its own (presentOwnToastWithin: one of two grabs made, said apart) is never folded so:
//   equal words of two outcomes are two toasts, each shown in turn.
// - A waiting toast starts only while its view is in a window: a page covered by another page shows it
//   once it is shown again. A toast up when its view leaves the window runs its time.
// - When the view goes away with toasts waiting, they go to the window it was last in, in order, where
//   the same rules apply (the outcome was already taken from its keeper: with the page gone it is still
//   seen). Without a window to go to they are dropped, each with a log line naming it.
// - Words owed to one person (QZToastOwed) are seen once up kSeenAfter in a window on a page still in
//   sight (not one another page is sliding over, or that slides away): else `unseen` gives them back.
// - Words owed to one person (QZToastOwed: an outcome told for the courier signed in as it was told) are
//   shown only while they are still his: a toast whose turn comes once they are not (he signed out while
//   it waited on a covered page, or another signed in) is never shown, on any view; its `unseen` gives
//   the words back to whoever keeps them for him, and what waited behind it comes. Dropped with a view
//   that had no window to go to, it gives them back too.
// A toast without a time (the spinner and modal variants without a duration) is shown at once, over
// older toasts without a time, unless a toast with a time is up or waiting for a related view: then it
// waits behind them too (it would hide them). dismissToast on a waiting toast takes it out of the line
// and runs its completion; it is never shown.
//
// Each window keeps a stack of its live toasts (its toastStack, oldest first); a waiting toast is not in
// it yet. A toast hides every older toast in the same or an enclosing view for as long as it is live;
// they come back when it goes. As toasts with a time never overlap in related views, only a toast without
// a time is ever hidden so. A toast lives from its present call to the end of its fade: its line or its
// timer holds it; a dismissed toast has no timer left. Spinner toasts made without a duration stay until
// sent dismissToast().
// Main thread only; the timer runs on the main run loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

enum class QZToastIconType : int { none = 0, success = 1, failure = 2, activity = 3 };

class QZToastView;
class QZToastLine;

// Whose words a toast says: `stillOwed` answers whether they are still the words of the person seeing the
// screen (checked as the toast's turn comes). Once it is shown, the toast tells whether they were seen:
// `seen` runs when it is still in a window kSeenAfter later (or at the end of a shorter time), `unseen`
// when it is not (its page was covered or taken away as it came up, it was taken down at once), and for a
// toast never shown because they were not his any more. One of the two runs, once, unless the toast is
// dismissed while it waits (whoever dismisses it has told them). All run on the main thread; an empty
// `stillOwed` owes them to whoever sees the screen.
struct QZToastOwed {
  std::function<bool()> stillOwed;
  std::function<void()> unseen;
  std::function<void()> seen;
};

// The live toasts of a window, oldest first; made empty on first use and kept with the window (a view
// that is in no window keeps the stack of its root-most view).
std::vector<std::shared_ptr<QZToastView>>& toastStack(os::ui::View& window);

class QZToastView : public os::ui::View {
 public:
  static constexpr double kMaxWidth = 320;
  static constexpr double kFadeDuration = 0.3;
  // How long words must be up in a window to count as seen (QZToastOwed::seen).
  static constexpr double kSeenAfter = 1.0;

  // Present on `view`, pushed on the stack, gone after `duration` seconds; or waiting its turn (above).
  static std::shared_ptr<QZToastView> presentToastWithin(const os::ui::ViewRef& view, QZToastIconType icon,
                                                         const std::string& text, double duration,
                                                         std::function<void()> completion = {});
  // The same, telling an outcome of its own: queued after equal words up or waiting on the view, never
  // folded into them (two outcomes told in the same words are each seen).
  static std::shared_ptr<QZToastView> presentOwnToastWithin(const os::ui::ViewRef& view, QZToastIconType icon,
                                                            const std::string& text, double duration,
                                                            QZToastOwed owed = {});
  // The same over a plain view of the view's bounds that catches touches (the toast's backgoundView).
  static std::shared_ptr<QZToastView> presentModalToastWithin(const os::ui::ViewRef& view, QZToastIconType icon,
                                                              const std::string& text, double duration,
                                                              std::function<void()> completion);
  // Spinner toast centred in the view; no timer.
  static std::shared_ptr<QZToastView> presentToastWithin(const os::ui::ViewRef& view, const std::string& text);
  // Spinner toast on a background view below the bars of the key window; no timer.
  static std::shared_ptr<QZToastView> presentToastWithText(const std::string& text);
  // Toast without icon over a background view of the view's size; no timer.
  static std::shared_ptr<QZToastView> presentModelToastWithin(const os::ui::ViewRef& view, const std::string& text);

  // Lays the toast out for the text (frame at the origin); `second` is 2.
  static std::shared_ptr<QZToastView> initWithText(const std::string& text, QZToastIconType type);

  // Centres the toast in its superview and starts the timer of `second` seconds.
  void showToast();
  // Leaves the stack, fades out over 0.3 s, then leaves its view and runs `completion`. Stops the timer.
  // A toast still waiting leaves its line and runs `completion` at once.
  void dismissToast();
  // Whether the toast waits its turn (not shown yet).
  bool isWaiting() const { return !line_.expired(); }
  // How many toasts wait their turn on the view.
  static size_t waitingToasts(const os::ui::View& view);
  void pushToStack();
  void popFromStack();
  void suppressRelatedToasts(bool suppress);
  void updateAllToastDisplay();
  bool relatedToToast(const QZToastView& other) const;

  QZToastIconType iconType() const { return iconType_; }
  int suppressCount() const { return suppressCount_; }
  double second() const { return second_; }
  void setSecond(double s) { second_ = s; }
  const os::TimerRef& timer() const { return timer_; }
  os::ui::ViewRef backgoundView() const { return backgoundView_.lock(); }
  void setBackgoundView(os::ui::ViewRef v) { backgoundView_ = std::move(v); }
  void setCompletion(std::function<void()> c) { completion_ = std::move(c); }
  std::shared_ptr<os::ui::Label> label() const { return label_; }
  std::shared_ptr<os::ui::View> iconView() const { return icon_; }
  std::shared_ptr<os::ui::ImageView> backgroundImageView() const { return background_; }

  ~QZToastView() override;

 private:
  friend class QZToastLine;
  // Where a toast is put when its turn comes: on the view itself, or on a background view (modal) of the
  // view's bounds, of its size, or below the bars of the key window.
  enum class Backing { none, viewBounds, viewSize, belowBars };

  QZToastIconType iconType_ = QZToastIconType::none;
  int suppressCount_ = 0;
  double second_ = 2;
  os::TimerRef timer_;
  // Weak: the background keeps the toast as its subview, and the screen under it keeps the background.
  // A toast still up when its screen goes must not keep the pair alive.
  std::weak_ptr<os::ui::View> backgoundView_;
  std::function<void()> completion_;
  std::shared_ptr<os::ui::Label> label_;
  std::shared_ptr<os::ui::View> icon_;
  std::shared_ptr<os::ui::ImageView> background_;
  std::weak_ptr<os::ui::View> stackOwner_;  // the window whose stack it was pushed on
  bool dismissing_ = false;
  bool timed_ = false;        // has a display time: an outcome told
  bool own_ = false;          // an outcome of its own: never folded into equal words
  Backing backing_ = Backing::none;
  std::string text_;
  std::weak_ptr<QZToastLine> line_;  // the line it waits in, while it waits
  QZToastOwed owed_;

  // Its turn has come while its words are another's: never shown (unseen runs, then its completion).
  bool owedNoMore();

  std::vector<std::shared_ptr<QZToastView>>* stack();
  os::ui::View* place() const;
  // Tells the toast on the view: shown now or waiting its turn (the toast shown or waiting is returned).
  static std::shared_ptr<QZToastView> tell(os::ui::View& view, std::shared_ptr<QZToastView> toast);
  // Puts the toast on the view (its turn has come): its background, the stack, its timer.
  void putOn(os::ui::View& view);
  // Whether the view is on a page (or inside one) going from sight: not read there.
  static bool onAPageGoingAway(const os::ui::View& view);
  bool sameWords(const QZToastView& other) const;
  void addCompletion(std::function<void()> completion);
};
