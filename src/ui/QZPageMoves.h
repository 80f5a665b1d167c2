#pragma once
// QZPageMoves: what a page says and does after its answer came late, one set of rules for the pages of
// the module (QZInternalBaseViewController) and of the host shell (DWKViewController).
//
// An answer may come while something covers the page that asked: another page pushed over it (a grab's
// pick-up page, a help page), a page presented over the whole screen, or an alert or action sheet
// presented over it (the page stays on screen beneath, dimmed, and hears no appearance call when the
// alert goes). What the page tells then is told once the courier sees it again, and a move it makes then
// moves only itself, never the page on top.
//
// A page base derives from it, names its page (movingPage) and passes on two appearance calls:
// pageDidAppear from viewDidAppear and pageWillDisappear from viewWillDisappear. The end of a
// presentation over the page comes from ViewController's did-dismiss hooks, heard only while the page
// has something waiting.
//
// Main thread only; the actions given run on the main thread.
#include <functional>
#include <optional>
#include <vector>

namespace os::ui {
class ViewController;
}

class QZPageMoves {
 public:
  // True while the courier sees this page: it has appeared, it (or the page holding it, for a tab of
  // another page) is the top of its navigation stack and nothing is presented over it.
  bool isPageOnScreen() const;
  // Whether the page is in a window (its own view, or its navigation stack's while another page covers
  // it): a page in none has gone from the courier's screens.
  bool isInAWindow() const;
  // Whether something (an alert, a sheet, a page) is presented over the pages of the window the page is
  // in: the courier sees none of them now.
  bool isWindowCovered() const;
  // Runs `action` now when the page is on screen, else once the courier sees it again (in the order
  // given): right after it next appears, or in the turn after an alert or sheet over it has gone when
  // nothing else covers it then (so the alert's own handler, which runs after the alert has gone, comes
  // first). Dropped when the page goes away first.
  void whenOnScreen(std::function<void()> action);
  // Runs `action` once, the next time another page covers this one (pushed or presented over it); dropped
  // when the page leaves first (popped or dismissed: the courier moved on himself) or goes away.
  void whenCovered(std::function<void()> action);
  // Takes this page out of its navigation stack, dropping what waits to be told on it:
  // - on screen: popped (animated as asked);
  // - under another page, or under a page presented over the whole screen: taken out from beneath,
  //   and the page on top stays as it is;
  // - under an alert or sheet presented over it: the page stays while the courier answers the alert
  //   (its question is about this page, and nothing changes behind what he is reading), and leaves as
  //   above in the turn after the alert has gone.
  void leavePage(bool animated = true);

 protected:
  QZPageMoves() = default;
  virtual ~QZPageMoves();
  QZPageMoves(const QZPageMoves&) = delete;
  QZPageMoves& operator=(const QZPageMoves&) = delete;

  void pageDidAppear();
  void pageWillDisappear();

 private:
  // The page these rules move: the object deriving from this one.
  virtual os::ui::ViewController& movingPage() = 0;
  const os::ui::ViewController& shownPage() const;
  // Whether an alert or sheet is presented over the page while the page stays on screen beneath it.
  bool underOverlay() const;
  // What waited, once a presentation over the page has ended.
  void uncovered();
  void runWaiting();
  // Hears the ends of presentations only while something waits.
  void listenForDismissals();
  void stopListening();

  std::vector<std::function<void()>> onScreenQueue_;
  std::vector<std::function<void()>> onCovered_;
  std::optional<bool> leaveAnimated_;  // a leave waiting for the alert over the page to go
  int dismissHook_ = 0;
};
