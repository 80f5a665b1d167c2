#pragma once
// QZCActionWatch: the keeper's actions as a page shows them. The keeper (QZCActionKeeper) holds every
// action whose answer may be lost, below the pages; this is the one piece above it, which every page
// showing such an action uses, so that all of them show it by the same rules:
//
//   - The hold, as the page shows it (hold): the action kept on a subject in the group of a watched
//     kind whose answer is not awaited any more (lost, or sent before a relaunch), with its kind's
//     words (QZCActionKind::holdWords, defined once per kind: the title standing in place of the
//     button's, the line of a row or a page, the message said when a tap or a read finds it held). A
//     request out now is the page's that sent it (its loading indicator, its answer tells), not a hold;
//     nor is one a read showed not made (notMadeYet): the page offers it again as ready, and a tap
//     sends it again.
//   - Following the keeper (onChange): each change of a watched kind (on the watched subject, when one
//     is set) reaches the page parsed, with the state a read found (Change::read). A page shows the
//     state the service holds (as read or answered) or the keeper's hold, never a copy of its own.
//   - Reading the thing again (setReload): once an action of a watched kind settles (answered in time,
//     or settled by a read), the page reads what it lists from the service again. Until the page says
//     that read came back (stateRead), it is asked again each time the network comes back. So is a
//     thing an action changed past the keeper (changedElsewhere, with the thing as read when there is
//     one, which the page follows like a read: onChange with state "changed"): an order answered in
//     time with its new state, a grab's order returned, the electronic waybill issued for a label, or a
//     page's own read finding its order moved on while the keeper held nothing to settle. That a thing
//     changed travels on this one channel: the keeper's notification, which only the watch reads.
//   - Waiting for a read (waitForRead, readAndWait): a tap on a held action reads instead of sending;
//     the page waits for the keeper's read and learns whether the action is still held.
//   - Outcomes (the teller): every answer's words, success and refusal alike, go to the keeper (sent()
//     with the words, whether or not the page that asked is still there: no page says an answer's words
//     itself, nor forks on "my page has gone"); a held action's settling brings its kind's. The keeper
//     keeps them for their courier, across a sign-out and a relaunch, until they are told. The watched
//     kinds' untold ones (on the subject, when one is set: every one of it) are taken once the courier
//     sees the page (QZPageMoves::whenOnScreen: appeared, on top of its stack, nothing presented over
//     it): when the page is given to the watch, after each settling with words, and when the page asks
//     (tellUntold); and, for a move he must meet at once (tellNow: a grab made opens its pick-up page
//     over whatever page is on top), where he is, once nothing is presented over the window. They go to
//     the page's teller, which says each; so each is said once, by the first page showing its thing that
//     the courier sees. Words the page is covered over as they are said (within kWordsSeenAfter), and a
//     toast of their own gone from the window that soon (owedTo), go back to the keeper, told again by
//     the first page showing them that he sees (that page once back, or one below the page he left);
//     words up that long are seen, and only then does the keeper forget them (a kill before that tells
//     them again after the relaunch).
//   - The page's own requests (begin, sent): kept by the keeper before they are sent; whether a failure
//     is a hold is judged once, by the keeper's sent().
//
// What a page gives: its kinds (the constructor), its subject (setSubject), how it follows a change
// (onChange: it draws the hold and the state read), how it says a hold's words and takes them down
// (sayHoldsAsToasts or sayHoldsWith, setHoldWordsTakeDown), what it reads again (setReload, stateRead),
// its teller and when it can tell (setTeller, setTellWhen), and itself (setPage). What the watch does: it
// follows the keeper (one channel, kQZCActionKeeperNotification, on which changedElsewhere posts a thing
// changed past the keeper), decides when to read again, when to say or take down a hold's words (never
// to a courier who does not see the page), ends waits, and takes and tells outcomes. A page does not ask
// whether it is on screen before saying an action's words, does not say an answer's words itself, and
// reaches the keeper only through the watch; a page that declares how a hold's words are said leaves
// saying them to the watch.
//
// What a page may rely on:
//
// Threads: main thread only, every call; every handler the page gives runs on the main thread: onChange,
// a wait's end, a hold's words and their take-down inside the keeper's notification (so within the
// turn of the answer or read that caused it); a reload in the turn after the settling (one for every
// settling of that turn); a teller once the courier sees the page (now, after an appearance, or in the
// turn after an alert over it has gone).
//
// Lifetimes: a page keeps its watch for its life (a member) and gives it itself (setPage) once it is
// made; the watch holds the page weakly, keeps it alive while a handler of its runs (a handler may take
// the page out of its stack), and drops its observers when it goes: nothing it was to run later (a
// reload, a tell, words waiting for the page to be seen) runs after it has gone. sent() is static: the
// answer of a request whose page has gone is told to the keeper all the same, and its words wait for the
// next page showing the thing; nothing forks on whether the page is still there.
//
// Order: within one change a settled hold's words are taken down first, then the page follows it
// (onChange: the state read, the hold drawn), then a wait on it ends (its handler, then a hold's words),
// then its reload is queued and outcomes told (for a page that says when it can tell, setTellWhen: in the
// turn after, once that reload has begun, so that its loading holds them until it has gone); its own
// request's hold's words come in the turn after. Outcomes are told in the order they settled, by the
// keeper's counter (never the clock, which may be set back, nor reset by a relaunch), across the
// watched kinds; each once: lent by the keeper when told, given back should the page be covered within
// kWordsSeenAfter of telling them, and forgotten by it once they have been in sight that long (a toast of
// its own, owedTo: once the toast has).
//
// Sign-out: the page's wait ends without its handler running, its pending reading is dropped and its own
// requests out count as its own no more (their answers still reach the keeper, for the courier who sent
// them). Words are never dropped at a sign-out: the keeper keeps every untold outcome for its courier
// (across a relaunch too), an outcome to be told where he is while the sign-out alert is up stays
// with the keeper, told after his next sign-in, and so does one told as a toast still waiting its turn
// as he signs out (owedTo): it is never shown on the sign-in page or to the next courier. A hold's words said as he signed out may show for their
// time; no new ones are said for the one who left.
//
// Two couriers on one phone: only the signed-in courier's actions are shown, read, waited for and told
// (the keeper's rule), never another's; an answer that comes after the other one signed in settles the
// sender's own record. A wait ends with the read of its own kind's group on its subject only, and
// another courier signing in ends the page's wait as a sign-out does.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "os/foundation/NotificationCenter.h"
#include "os/net/Reachability.h"
#include "ui/QZPageMoves.h"
#include "ui/QZToastView.h"

namespace os::ui {
class View;
}

class QZCActionWatch {
 public:
  // One change the keeper posted (kQZCActionKeeperNotification), parsed.
  struct Change {
    std::string kind, subject;
    std::string state;    // "sending" | "held" | "settled" | "forgotten" | "changed" (past the keeper)
    std::string outcome;  // settled: "done", "notMade", "refused" or the kind's own
    bool reading = false;     // held: a read is on its way
    bool notMadeYet = false;  // held, and the last read showed it not made: ready to be sent again
    bool told = false;        // settled with words, kept untold until a page tells them
    const std::any* read = nullptr;  // the state a read found (the kind's record), empty when none

    bool settled() const { return state == "settled"; }
    // A read that was on its way has ended, or the action is no longer kept.
    bool endsRead() const { return settled() || state == "forgotten" || (state == "held" && !reading); }
    template <class T>
    const T* readAs() const {
      return read ? std::any_cast<T>(read) : nullptr;
    }
  };
  // An action kept on a subject, as the page shows it.
  struct Hold {
    QZCKeptAction action;
    QZCHoldWords words;
  };
  // How a wait for the keeper's read ended.
  struct ReadEnd {
    std::string kind;         // the kind of the action waited for (empty when none was kept)
    bool stillHeld = false;   // the action is still held: the watch says its words (not when the read
                              // showed it not made: it is ready to be sent again)
    bool stateRead = false;   // the read told the state (else it failed, or none could be made)
    bool told = false;        // it settled with words (told by the watch's teller)
    std::string outcome;      // settled: its outcome
    const std::any* read = nullptr;  // the state read with the end, if any
  };

  explicit QZCActionWatch(std::vector<std::string> kinds);
  ~QZCActionWatch();
  QZCActionWatch(const QZCActionWatch&) = delete;
  QZCActionWatch& operator=(const QZCActionWatch&) = delete;

  // The page that shows the actions, held weakly; untold outcomes are taken once it is seen: those
  // settled before it was made too, unless `tellsEarlier` is false (a page of one step of a flow, which
  // tells only what settles while it is there).
  template <class Page>
  void setPage(const std::shared_ptr<Page>& page, bool tellsEarlier = true) {
    attach(static_cast<QZPageMoves*>(page.get()), std::weak_ptr<const void>(page), tellsEarlier);
  }
  // Only this subject's changes and outcomes (an order's id); none: every subject's.
  void setSubject(std::optional<std::string> subject) { subject_ = std::move(subject); }

  void onChange(std::function<void(const Change&)> handler) { onChange_ = std::move(handler); }
  // How the page says a hold's words (its kind's message, "…确认中，请稍候"): as the watch's toasts of
  // `seconds` on `view`, or the page's own way (`say`: its HUD). Once the action they name is no longer
  // being confirmed (settled, forgotten or read not made), the watch's toasts still waiting their turn
  // behind another toast go unsaid, and those of the hold's state (said when the page was first seen or at
  // a wait's end) are taken down even while they show: kept up then, they would be stale. The watch says
  // them, never the page:
  //   - when a tap's begin() finds one kept for the same intent (answers `held`): the kept one's words,
  //     whether or not the courier sees the page (he tapped), in the turn after the tap; a page that
  //     waits for the read the tap started (waitForRead as begin() answers) has them said at the wait's
  //     end instead, should it end still held: one set of words, after its loading;
  //   - when the page's own request (begin()) comes back held, its answer lost: in the turn after the
  //     answer, while the courier sees the page (one who does not finds the hold drawn when he is back,
  //     and no stale words); not for the service's "already done", which the read that follows at once
  //     settles. A page that waits for that read (waitForRead as the answer comes back) has them said at
  //     the wait's end instead, should it end still held: one set of words, after its loading;
  //   - when a wait for a read (waitForRead, readAndWait) ends with the action still held, after the
  //     page's handler (which takes its loading down), while the courier sees the page: the kind's
  //     message, or the waited kind's words for a read that could not tell the state
  //     (QZCActionKind::unreadMessage: the pick-up page's "订单状态确认中，网络恢复后将自动刷新"); and a
  //     wait on the page's own request that came back held (waitForRead as its answer comes back) that
  //     ends with it no longer held and no outcome's words told says the kind's words for a lost answer
  //     (QZCActionKind::lostAnswerMessage: the pick-up page's "网络异常，正在刷新订单状态");
  //   - when a tap on a flow whose request goes later finds one held (tapFindsHeld);
  //   - when a request a service sent for the page (not begun here: the withdrawal) came back held, or
  //     found one held: heldAnswer(), by the same rule.
  //   - once the courier first sees the page, for one of its kinds' actions kept from before (a relaunch),
  //     should the page ask for it (sayKeptHoldsWhenSeen) and one still be held then.
  // A page that declares neither says nothing of a hold through the watch.
  void sayHoldsAsToasts(const std::shared_ptr<os::ui::View>& view, double seconds);
  void sayHoldsWith(std::function<void(const std::string& message)> say);
  void heldAnswer(const std::string& kind, const std::string& subject);
  // Once the courier sees the page (now, or when it appears), the words of an action of the watched kinds
  // (on the watched subject, when one is set; any subject else) held then, as at a tap; nothing when none
  // is held now or then. A list page that shows holds kept from before calls it once, when made.
  void sayKeptHoldsWhenSeen();
  // How the page takes down the hold's words it shows outside the watch's toasts (its HUD, a hint over
  // the window): the watch does it when an action of its kinds on the watched subject settles, and
  // before its teller says outcomes, while the courier sees the page (the window's words are another
  // page's otherwise). A page that declares it never takes them down itself.
  void setHoldWordsTakeDown(std::function<void()> takeDown) { takeDownHoldWords_ = std::move(takeDown); }
  // What the page does to read its thing again after a settling; it calls stateRead() when that read
  // (or any later one) came back from the service.
  void setReload(std::function<void()> reload);
  void stateRead() { stale_ = false; }
  // The thing `subject` of `kind`'s group changed by what the keeper did not settle (an answer in time
  // carrying it, an action that is not kept, or a settling a page learnt by its own read), as `read`
  // (the kind's record, such as the order; empty when none): every page watching the group (on that
  // subject, when it watches one) follows it (onChange, state "changed", with the read) and reads what
  // it lists again, as after a settling. Posted on the keeper's notification; nothing kept changes.
  // Main thread only.
  static void changedElsewhere(const std::string& kind, const std::string& subject, std::any read = {});
  // The same, found by this watch's page itself (its own read or answer): the other pages follow it, not
  // this one.
  void changedByOwnRead(const std::string& kind, const std::string& subject, std::any read = {});
  bool isStale() const { return stale_; }
  // Says the outcomes taken (oldest first, at least one).
  void setTeller(std::function<void(const std::vector<QZCActionOutcome>&)> teller) { teller_ = std::move(teller); }
  // The teller lays its words on the window, over every page (a hint, waiting there for its turn): a
  // page pushed over this one hides none of them, so they are not given back when it is covered.
  void setWordsOnTheWindow() { wordsOnTheWindow_ = true; }
  // Whether the page can say them now (its own loading HUD up would cover them, and they would be gone
  // before it); checked once it is seen, and, for a settling that has the page read again, after that
  // read has begun (setReload). A page that answers false asks again (tellUntold) when it can: once its
  // loading has gone.
  void setTellWhen(std::function<bool()> canTell) { canTell_ = std::move(canTell); }
  // How long words told must stay in sight to count as seen: a page covered sooner (another page pushed
  // over it as they are said) gives them back to the keeper, told again once a page showing them is seen.
  static constexpr double kWordsSeenAfter = QZToastView::kSeenAfter;
  // What a teller gives a toast saying `outcome`'s words that may wait its turn (on a page covered, or
  // behind another toast): owed to the courier it is told for, and the toast's to settle from then on.
  // Up a second in a window, its words are seen; should he have signed out (or another signed in) when
  // its turn comes, or its page leave the window sooner, it goes back to the keeper for him, told by the
  // next page showing it (after his next sign-in).
  static QZToastOwed owedTo(const QZCActionOutcome& outcome);
  // The same for one toast saying several outcomes (one a line): seen, or given back, together.
  static QZToastOwed owedTo(const std::vector<QZCActionOutcome>& outcomes);
  // The outcome's words were seen another way than its toast (an alert saying the same stayed in sight
  // kWordsSeenAfter): the keeper forgets it.
  static void seenElsewhere(const QZCActionOutcome& outcome);
  // Takes the untold outcomes and tells them once the courier sees the page.
  void tellUntold();
  // Takes them and tells them where the courier is, while the page is in a window (a move the courier
  // must meet at once: a grab made opens its pick-up page over whatever page is on top): now, or, while
  // an alert, a sheet or a page is presented over the window's pages, once nothing is (the outcome stays
  // with the keeper meanwhile: a sign-out from that alert leaves it for the courier's next sign-in).
  void tellNow();

  // The hold the page shows on `subject` (the watched subject when none is given), in the group of the
  // first watched kind, or of `kind`.
  std::optional<Hold> hold() const;
  std::optional<Hold> hold(const std::string& subject) const;
  std::optional<Hold> holdOf(const std::string& kind, const std::string& subject) const;
  // Whether a tap for the action on `subject` in the group of `kind` must read rather than send: one is
  // kept, out now or held, and no read has shown it not made yet (then it is ready to be sent again).
  static bool stopsSending(const std::string& kind, const std::string& subject);
  // A tap that would start the action on `subject` in the group of `kind` (a flow whose request goes
  // later: a code to fetch, facts to read first): while stopsSending, the watch says the kept one's
  // words the way the page declared, has the keeper read it, and answers true (the page starts nothing);
  // else false.
  bool tapFindsHeld(const std::string& kind, const std::string& subject);
  // The words of `kind` for `action` (for one not kept: its kind's general words).
  static QZCHoldWords words(const std::string& kind, const QZCKeptAction& action);
  static QZCHoldWords words(const std::string& kind);

  // The page's own request: kept before it is sent (QZCActionKeeper::begin, whose ticket the page
  // hands back with the answer) and its fate after it, judged by the keeper. sent() needs no page: the
  // answer's block tells it whether or not its page is still there (nothing forks on that). Words given
  // are what the answer is told with, success and refusal alike: the keeper keeps them for the ticket's
  // courier (across a sign-out and a relaunch), and the teller of the first page showing the thing that
  // he sees (this one, while it is there) says them, once. A page never says an answer's words itself.
  QZCActionKeeper::Begun begin(const std::string& kind, const std::string& subject,
                               os::Value asked = os::Value::object());
  static QZCActionKeeper::Fate sent(const QZCActionTicket& ticket, const os::ErrorRef& error,
                             const std::optional<std::string>& words = std::nullopt);
  static QZCActionKeeper::Fate sent(const QZCActionTicket& ticket, QZCActionKeeper::Fate fate,
                             const std::string& outcome = QZCActionKeeper::kDoneOutcome,
                             const std::optional<std::string>& words = std::nullopt);
  // Whether this page's own request of `kind` on `subject` is out now.
  bool isOwnOut(const std::string& kind, const std::string& subject) const {
    return own_.count({kind, subject}) > 0;
  }

  // The page's one way to the keeper beside the watch it keeps: what is kept of the signed-in courier's
  // (the action on `subject` in the group of `kind`), a read now (a tap on a held action), and who the
  // signed-in courier is.
  static std::optional<QZCKeptAction> kept(const std::string& kind, const std::string& subject);
  static void readNow(const std::string& kind, const std::string& subject);
  static std::string courier();

  // Runs `ended` once the keeper's read of the action held on `subject` in the group of `kind` has
  // ended: now, when none is kept or no read is on its way (one out now tells with its answer). One wait
  // at a time: a new one replaces the one before, which never ends.
  void waitForRead(const std::string& kind, const std::string& subject, std::function<void(const ReadEnd&)> ended);
  // Has the keeper read it now (a tap on a held action), and waits for that read.
  void readAndWait(const std::string& kind, const std::string& subject, std::function<void(const ReadEnd&)> ended);
  bool isWaiting() const { return static_cast<bool>(waiting_); }

 private:
  struct SaidHold {
    std::string kind, subject;
    bool ofTheHold = false;  // the hold's state (said when first seen or at a wait's end), not a tap's or an answer's
    std::weak_ptr<QZToastView> toast;
  };
  std::vector<SaidHold> holdWords_;  // said as the watch's toasts (sayHoldsAsToasts)
  // Says the words of the action kept on `subject` in the group of `kind` (the kind's when none is) with
  // the page's declared way; `whileSeen`: only while the courier sees the page.
  void sayHeld(const std::string& kind, const std::string& subject, bool whileSeen, bool stateRead = true,
               bool ofTheHold = false);
  // The words of `kind` for the page's own request whose answer was lost, once the read after it ended
  // with it no longer held and nothing told (QZCActionKind::lostAnswerMessage), while the courier sees
  // the page.
  void sayLostAnswer(const std::string& kind, const std::string& subject);
  // The page's own request came back held, or a tap's begin() found one held: its words in the turn
  // after, unless a wait begun meanwhile on it says them at its end.
  void sayHeldSoon(const std::string& kind, const std::string& subject, bool whileSeen, bool lostAnswer);
  struct DueWords {
    std::string kind, subject;
    bool whileSeen = true;    // said only while the courier sees the page (a tap's are said regardless)
    bool lostAnswer = false;  // the page's own request came back held (not a tap finding one)
    unsigned long serial = 0;
  };
  std::optional<DueWords> heldWordsDue_;  // the hold's words due in the turn after
  unsigned long dueSerial_ = 0;
  std::function<void(const std::string& kind, const std::string& subject, const std::string& message, bool ofTheHold)>
      holdSayer_;
  std::function<void()> takeDownHoldWords_;
  static bool sameGroup(const std::string& a, const std::string& b);
  std::string currentOwner() const;
  void ownerMayHaveChanged();
  std::string owner_;  // whose actions the page's wait and reading are for
  std::vector<std::shared_ptr<os::ObserverToken>> sessionObservers_;
  void dropStaleHoldWords();
  void attach(QZPageMoves* page, std::weak_ptr<const void> alive, bool tellsEarlier);
  bool watches(const std::string& kind) const;
  void changed(const os::Notification& note);
  void changedPastTheKeeper(const Change& change);
  void untoldAgain(const Change& change);
  // Tells what is untold once the courier sees the page, or, with a reading again queued that the page
  // waits for (setTellWhen), once that reading has begun.
  void tellOnceItCan();
  bool watchesGroupOf(const std::string& kind) const;
  void reloadSoon();
  void takeAndTell();
  int dismissHook_ = 0;  // listening for the end of what covers the window (tellNow)

  std::vector<std::string> kinds_;
  std::optional<std::string> subject_;
  QZPageMoves* page_ = nullptr;
  std::weak_ptr<const void> pageAlive_;
  std::function<void(const Change&)> onChange_;
  std::function<void()> reload_;
  std::function<void(const std::vector<QZCActionOutcome>&)> teller_;
  std::function<bool()> canTell_;
  std::set<std::pair<std::string, std::string>> own_;  // this page's requests out now (kind, subject)
  struct Wait {
    std::string kind, subject;
    std::function<void(const ReadEnd&)> ended;
    bool ownLost = false;  // on the page's own request, come back held (its answer lost)
  };
  std::optional<Wait> waiting_;
  bool stale_ = false;
  bool reloadQueued_ = false;
  bool tellAfterReload_ = false;  // a settling's words wait for the reload it queued to begin
  bool tellsEarlier_ = true;      // tells outcomes settled before the page came (setPage)
  bool wordsOnTheWindow_ = false;  // setWordsOnTheWindow
  bool tellingOthers_ = false;  // changedByOwnRead is posting
  std::shared_ptr<os::ObserverToken> observer_;
  std::optional<os::net::Reachability::ObserverId> reachability_;
  // Lives as long as the watch: what comes back after it has gone does nothing.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};
