#include "QZCUser/Keeper/QZCActionWatch.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "QZCUser/Auth/QZCAuthService.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"
#include "os/ui/ViewController.h"
#include "ui/QZToastView.h"

QZCActionWatch::QZCActionWatch(std::vector<std::string> kinds) : kinds_(std::move(kinds)) {
  OS_DCHECK_MAIN_THREAD();
  std::weak_ptr<char> alive = alive_;
  observer_ = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCActionKeeperNotification, {}, [this, alive](const os::Notification& note) {
        if (alive.lock()) changed(note);
      });
  // A sign-out, or another courier signing in, ends what the page waited for: the next courier's
  // actions never end the one before's wait, nor does his network read for him.
  owner_ = currentOwner();
  for (const char* name : {QZCUserLoginNotification, QZCUserLogoutNotification}) {
    sessionObservers_.push_back(os::NotificationCenter::defaultCenter().addObserverForName(
        name, {}, [this, alive](const os::Notification&) {
          if (alive.lock()) ownerMayHaveChanged();
        }));
  }
}

std::string QZCActionWatch::currentOwner() const {
  return kinds_.empty() ? std::string() : QZCActionKeeper::shared().owner(kinds_.front());
}

void QZCActionWatch::ownerMayHaveChanged() {
  std::string owner = currentOwner();
  if (owner == owner_) return;
  owner_ = owner;
  waiting_.reset();
  heldWordsDue_.reset();
  stale_ = false;
  own_.clear();
}

QZCActionWatch::~QZCActionWatch() {
  if (dismissHook_) os::ui::ViewController::removeDidDismissHook(dismissHook_);
  if (observer_) os::NotificationCenter::defaultCenter().removeObserver(observer_);
  for (auto& observer : sessionObservers_) os::NotificationCenter::defaultCenter().removeObserver(observer);
  if (reachability_) os::net::Reachability::shared().removeObserver(*reachability_);
}

void QZCActionWatch::attach(QZPageMoves* page, std::weak_ptr<const void> alive, bool tellsEarlier) {
  OS_DCHECK_MAIN_THREAD();
  page_ = page;
  pageAlive_ = std::move(alive);
  tellsEarlier_ = tellsEarlier;
  // Outcomes settled while no page showed them (before a relaunch, under another courier) are told here.
  if (tellsEarlier) tellUntold();
}

bool QZCActionWatch::watches(const std::string& kind) const {
  return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end();
}

void QZCActionWatch::setReload(std::function<void()> reload) {
  reload_ = std::move(reload);
  if (!reload_ || reachability_) return;
  std::weak_ptr<char> alive = alive_;
  reachability_ = os::net::Reachability::shared().addObserver([this, alive](os::net::Reachability::Status status) {
    // A read after a settling that did not come back is asked again once the network is back.
    if (alive.lock() && status != os::net::Reachability::Status::notReachable && stale_) reloadSoon();
  });
}

// ------------------------------------------------------------------------------------ holds

void QZCActionWatch::sayHoldsAsToasts(const std::shared_ptr<os::ui::View>& view, double seconds) {
  std::weak_ptr<os::ui::View> shown = view;
  holdSayer_ = [this, shown, seconds](const std::string& kind, const std::string& subject, const std::string& message,
                                      bool ofTheHold) {
    auto view = shown.lock();
    if (!view) return;
    holdWords_.push_back({kind, subject, ofTheHold, QZToastView::presentToastWithin(view, QZToastIconType::none, message, seconds)});
  };
}

void QZCActionWatch::sayHoldsWith(std::function<void(const std::string& message)> say) {
  if (!say) {
    holdSayer_ = nullptr;
    return;
  }
  holdSayer_ = [say = std::move(say)](const std::string&, const std::string&, const std::string& message, bool) { say(message); };
}

void QZCActionWatch::heldAnswer(const std::string& kind, const std::string& subject) { sayHeld(kind, subject, true); }

void QZCActionWatch::sayHeld(const std::string& kind, const std::string& subject, bool whileSeen, bool stateRead,
                             bool ofTheHold) {
  OS_DCHECK_MAIN_THREAD();
  if (!holdSayer_) return;
  // Said to a courier who does not see the page, they would be stale by the time he does: the page
  // draws the hold, which he sees then.
  if (whileSeen && (!page_ || !pageAlive_.lock() || !page_->isPageOnScreen())) return;
  auto kept = QZCActionKeeper::shared().held(kind, subject);
  const std::string heldKind = kept ? kept->kind : kind;
  std::string message = (kept ? words(heldKind, *kept) : words(kind)).message;
  // A read that could not tell: the words of the kind waited on for that, if it has its own.
  if (auto waited = QZCActionKeeper::shared().kind(kind); !stateRead && waited) {
    if (auto unread = waited->unreadMessage()) message = *unread;
  }
  auto keep = pageAlive_.lock();
  auto say = holdSayer_;
  say(heldKind, subject, message, ofTheHold);
}

void QZCActionWatch::sayLostAnswer(const std::string& kind, const std::string& subject) {
  OS_DCHECK_MAIN_THREAD();
  if (!holdSayer_ || !page_ || !pageAlive_.lock() || !page_->isPageOnScreen()) return;
  auto k = QZCActionKeeper::shared().kind(kind);
  auto message = k ? k->lostAnswerMessage() : std::nullopt;
  if (!message) return;
  auto keep = pageAlive_.lock();
  auto say = holdSayer_;
  say(kind, subject, *message, false);
}

void QZCActionWatch::sayKeptHoldsWhenSeen() {
  OS_DCHECK_MAIN_THREAD();
  if (!page_ || !pageAlive_.lock() || !holdSayer_) return;
  auto firstHeld = [this]() -> std::optional<QZCKeptAction> {
    for (const auto& kind : kinds_) {
      for (const auto& action : QZCActionKeeper::shared().heldOf(kind)) {
        if (subject_ && action.subject != *subject_) continue;
        if (!action.inFlight && !action.notMadeYet) return action;
      }
    }
    return std::nullopt;
  };
  if (!firstHeld()) return;
  std::weak_ptr<char> watch = alive_;
  page_->whenOnScreen([this, watch, firstHeld] {
    if (!watch.lock()) return;
    if (auto action = firstHeld()) sayHeld(action->kind, action->subject, true, true, true);
  });
}

void QZCActionWatch::dropStaleHoldWords() {
  // Each said words stay while the action they name (of their own kind's group, on their subject) is
  // still being confirmed: kept, and no read has shown it not made. Then words still waiting their turn
  // go unsaid, and words of the hold's state (said when the page was first seen, or at a wait's end) are
  // taken down even while they show; a tap's or an answer's words keep their time.
  std::erase_if(holdWords_, [](const SaidHold& said) {
    auto toast = said.toast.lock();
    if (!toast || (!toast->isWaiting() && !said.ofTheHold)) return true;  // said already, or gone
    if (stopsSending(said.kind, said.subject)) return false;  // still being confirmed
    toast->dismissToast();
    return true;
  });
}

QZCHoldWords QZCActionWatch::words(const std::string& kind, const QZCKeptAction& action) {
  auto k = QZCActionKeeper::shared().kind(kind);
  return k ? k->holdWords(action) : QZCHoldWords{};
}

QZCHoldWords QZCActionWatch::words(const std::string& kind) {
  QZCKeptAction none;
  none.kind = kind;
  return words(kind, none);
}

std::optional<QZCActionWatch::Hold> QZCActionWatch::hold() const {
  return subject_ ? hold(*subject_) : hold(std::string());
}

std::optional<QZCActionWatch::Hold> QZCActionWatch::hold(const std::string& subject) const {
  if (kinds_.empty()) return std::nullopt;
  return holdOf(kinds_.front(), subject);
}

std::optional<QZCActionWatch::Hold> QZCActionWatch::holdOf(const std::string& kind, const std::string& subject) const {
  OS_DCHECK_MAIN_THREAD();
  auto action = QZCActionKeeper::shared().held(kind, subject);
  // A request out now shows as the loading of the page that sent it, whose answer tells: not a hold; one
  // a read showed not made is ready to be sent again.
  if (!action || action->inFlight || action->notMadeYet) return std::nullopt;
  return Hold{*action, words(action->kind, *action)};
}

bool QZCActionWatch::stopsSending(const std::string& kind, const std::string& subject) {
  auto action = QZCActionKeeper::shared().held(kind, subject);
  return action && !action->notMadeYet;
}

bool QZCActionWatch::tapFindsHeld(const std::string& kind, const std::string& subject) {
  OS_DCHECK_MAIN_THREAD();
  if (!stopsSending(kind, subject)) return false;
  // He tapped: the kept one's words whether or not anything covers the page, and it is read now.
  sayHeld(kind, subject, false);
  QZCActionKeeper::shared().readNow(kind, subject);
  return true;
}

std::optional<QZCKeptAction> QZCActionWatch::kept(const std::string& kind, const std::string& subject) {
  return QZCActionKeeper::shared().held(kind, subject);
}

void QZCActionWatch::readNow(const std::string& kind, const std::string& subject) {
  QZCActionKeeper::shared().readNow(kind, subject);
}

std::string QZCActionWatch::courier() { return QZCActionKeeper::signedInCourier(); }

// ------------------------------------------------------------------------------------ the page's requests

QZCActionKeeper::Begun QZCActionWatch::begin(const std::string& kind, const std::string& subject, os::Value asked) {
  // Its own before the keeper tells the pages it is being sent.
  bool added = own_.insert({kind, subject}).second;
  auto begun = QZCActionKeeper::shared().begin(kind, subject, std::move(asked));
  if (begun.verdict != QZCActionKeeper::Begin::send && added) own_.erase({kind, subject});
  // A tap that finds one kept for the same intent reads it (the keeper has started the read): its words,
  // seen or not (he tapped), in the turn after; a page that waits for that read has them said at the
  // wait's end instead, once.
  if (begun.verdict == QZCActionKeeper::Begin::held) sayHeldSoon(kind, subject, false, false);
  return begun;
}

// The watch's own request ends with the keeper's notification of it (whatever is not "sending"), or with
// a change of courier: sent() needs no watch.
QZCActionKeeper::Fate QZCActionWatch::sent(const QZCActionTicket& ticket, const os::ErrorRef& error,
                                            const std::optional<std::string>& words) {
  return QZCActionKeeper::shared().sent(ticket, error, words);
}

QZCActionKeeper::Fate QZCActionWatch::sent(const QZCActionTicket& ticket, QZCActionKeeper::Fate fate,
                                            const std::string& outcome, const std::optional<std::string>& words) {
  return QZCActionKeeper::shared().sent(ticket, fate, outcome, words);
}

// ------------------------------------------------------------------------------------ following

bool QZCActionWatch::sameGroup(const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto& keeper = QZCActionKeeper::shared();
  auto ka = keeper.kind(a), kb = keeper.kind(b);
  return ka && kb && ka->group() == kb->group();
}

bool QZCActionWatch::watchesGroupOf(const std::string& kind) const {
  if (watches(kind)) return true;
  auto k = QZCActionKeeper::shared().kind(kind);
  if (!k) return false;
  return std::any_of(kinds_.begin(), kinds_.end(), [&](const std::string& name) {
    auto mine = QZCActionKeeper::shared().kind(name);
    return mine && mine->group() == k->group();
  });
}

void QZCActionWatch::changedElsewhere(const std::string& kind, const std::string& subject, std::any read) {
  OS_DCHECK_MAIN_THREAD();
  os::NotificationCenter::defaultCenter().postNotificationName(
      kQZCActionKeeperNotification, std::move(read),
      os::Value{{"kind", kind}, {"subject", subject}, {"state", QZCActionKeeper::kChangedState}});
}

void QZCActionWatch::changedByOwnRead(const std::string& kind, const std::string& subject, std::any read) {
  tellingOthers_ = true;
  changedElsewhere(kind, subject, std::move(read));
  tellingOthers_ = false;
}

void QZCActionWatch::changedPastTheKeeper(const Change& change) {
  // Nothing kept changed: no hold, wait or request of the page's ends; the page follows the thing as read
  // and reads what it lists again.
  if (tellingOthers_) return;
  if (subject_ && *subject_ != change.subject) return;
  auto keep = pageAlive_.lock();
  std::weak_ptr<char> alive = alive_;
  if (auto handler = onChange_) handler(change);
  if (!alive.lock()) return;
  if (reload_) reloadSoon();
}

void QZCActionWatch::changed(const os::Notification& note) {
  const os::Value& info = note.userInfo;
  Change change;
  change.kind = info.value("kind", std::string());
  // The changes of the watched kinds and of the kinds of their groups (a take package held for the order
  // is shown by the page of its cancellation).
  if (!watchesGroupOf(change.kind)) return;
  change.subject = info.value("subject", std::string());
  change.state = info.value("state", std::string());
  change.outcome = info.value("outcome", std::string());
  change.reading = info.value("reading", false);
  change.notMadeYet = info.value("notMadeYet", false);
  change.told = info.contains("message") && info["message"].is_string();
  change.read = note.object.has_value() ? &note.object : nullptr;
  if (change.state == QZCActionKeeper::kChangedState) return changedPastTheKeeper(change);
  if (change.state == QZCActionKeeper::kUntoldAgainState) return untoldAgain(change);
  // The page's own request came back held (its answer lost): its hold's words, once the page has drawn
  // the hold. Not the service's "already done": the read that follows at once settles it.
  const bool ownEnded = change.state != "sending" && own_.erase({change.kind, change.subject}) > 0;
  const bool ownHeld = ownEnded && change.state == "held" && !info.value("alreadyDone", false);
  bool mine = !subject_ || *subject_ == change.subject;
  if (!mine) return;
  // The page (which owns the watch, or the object that does) lives until its handlers have run, even
  // when one takes it out of its stack; and a handler runs from a copy, which outlives the watch.
  auto keep = pageAlive_.lock();
  std::weak_ptr<char> alive = alive_;
  // The group of the kind waited for: its read, or its settling, ends the wait, once the page has
  // followed the change (the state first, then what the end of the wait says).
  std::optional<Wait> ending;
  if (waiting_ && waiting_->subject == change.subject && sameGroup(waiting_->kind, change.kind) && change.endsRead()) {
    ending = std::move(waiting_);
    waiting_.reset();
  }
  // Settled: the hold's words the page shows over its window are no longer true (while he sees the
  // page: else the window's words are another page's).
  if (change.settled() && takeDownHoldWords_ && page_ && keep && page_->isPageOnScreen()) {
    auto takeDown = takeDownHoldWords_;
    takeDown();
    if (!alive.lock()) return;
  }
  if (auto handler = onChange_) handler(change);
  if (!alive.lock()) return;
  dropStaleHoldWords();
  if (ownHeld) sayHeldSoon(change.kind, change.subject, true, true);
  if (ending) {
    ReadEnd end;
    end.kind = change.kind;
    end.stillHeld = change.state == "held" && !change.notMadeYet;
    end.stateRead = change.read != nullptr;
    end.told = change.told;
    end.outcome = change.outcome;
    end.read = change.read;
    if (ending->ended) ending->ended(end);
    if (!alive.lock()) return;
    if (end.stillHeld) {
      sayHeld(ending->kind, ending->subject, true, end.stateRead, true);
      if (!alive.lock()) return;
    } else if (ending->ownLost && !end.told) {
      sayLostAnswer(ending->kind, ending->subject);
      if (!alive.lock()) return;
    }
  }
  if (change.settled() && reload_) reloadSoon();
  // An outcome with words (a settling's, or an answer's or plain failure's told with words): said once
  // the courier sees a page showing it. A page about to read its thing again that says when it can tell
  // (setTellWhen) is asked once that read has begun: its loading, put up by the read, would cover words
  // said just before it.
  if ((change.settled() || change.state == "forgotten") && change.told) tellOnceItCan();
}

void QZCActionWatch::tellOnceItCan() {
  if (reloadQueued_ && canTell_) {
    tellAfterReload_ = true;
  } else {
    tellUntold();
  }
}

void QZCActionWatch::untoldAgain(const Change& change) {
  // Words given back unseen: told here once the courier sees this page, unless it tells only what
  // settles while it is there.
  if (!watches(change.kind) || !tellsEarlier_) return;
  if (subject_ && *subject_ != change.subject) return;
  tellOnceItCan();
}

void QZCActionWatch::reloadSoon() {
  stale_ = true;
  if (reloadQueued_) return;
  reloadQueued_ = true;
  std::weak_ptr<char> alive = alive_;
  // One read for every settling of one turn.
  os::RunLoop::main().async([this, alive] {
    if (!alive.lock()) return;
    reloadQueued_ = false;
    auto keep = pageAlive_.lock();
    if (auto reload = reload_) reload();
    if (alive.lock() && std::exchange(tellAfterReload_, false)) tellUntold();
  });
}

// ------------------------------------------------------------------------------------ waiting for a read

void QZCActionWatch::sayHeldSoon(const std::string& kind, const std::string& subject, bool whileSeen,
                                 bool lostAnswer) {
  if (!holdSayer_) return;
  heldWordsDue_ = DueWords{kind, subject, whileSeen, lostAnswer, ++dueSerial_};
  std::weak_ptr<char> alive = alive_;
  // In the turn after the answer or the tap: a page that waits for the read that follows (it does so as
  // its answer comes back held, or as its tap finds one held) has them said at that wait's end instead,
  // once its loading has gone.
  os::RunLoop::main().async([this, alive, serial = dueSerial_] {
    if (!alive.lock() || !heldWordsDue_ || heldWordsDue_->serial != serial) return;
    DueWords due = std::move(*heldWordsDue_);
    heldWordsDue_.reset();
    sayHeld(due.kind, due.subject, due.whileSeen);
  });
}

void QZCActionWatch::waitForRead(const std::string& kind, const std::string& subject,
                                 std::function<void(const ReadEnd&)> ended) {
  OS_DCHECK_MAIN_THREAD();
  waiting_.reset();
  // Waiting on the page's own request that has just come back held, or on the one its tap has just found
  // held: their words are said at the end, once.
  bool ownLost = false;
  if (heldWordsDue_ && heldWordsDue_->subject == subject && sameGroup(heldWordsDue_->kind, kind)) {
    ownLost = heldWordsDue_->lostAnswer;
    heldWordsDue_.reset();
  }
  auto action = QZCActionKeeper::shared().held(kind, subject);
  if (action && action->reading) {
    waiting_ = Wait{kind, subject, std::move(ended), ownLost};
    return;
  }
  // Nothing to wait for: none kept, or none read now (out now: its answer tells; or nobody to read it).
  ReadEnd end;
  end.kind = action ? action->kind : std::string();
  end.stillHeld = action.has_value() && !action->notMadeYet;
  end.stateRead = action && action->inFlight;
  std::weak_ptr<char> alive = alive_;
  auto keep = pageAlive_.lock();
  if (ended) ended(end);
  if (!alive.lock()) return;
  if (end.stillHeld) {
    sayHeld(kind, subject, true, end.stateRead, true);
  } else if (ownLost) {
    sayLostAnswer(kind, subject);
  }
}

void QZCActionWatch::readAndWait(const std::string& kind, const std::string& subject,
                                 std::function<void(const ReadEnd&)> ended) {
  QZCActionKeeper::shared().readNow(kind, subject);
  waitForRead(kind, subject, std::move(ended));
}

// ------------------------------------------------------------------------------------ outcomes

QZToastOwed QZCActionWatch::owedTo(const QZCActionOutcome& outcome) {
  return owedTo(std::vector<QZCActionOutcome>{outcome});
}

QZToastOwed QZCActionWatch::owedTo(const std::vector<QZCActionOutcome>& outcomes) {
  auto& keeper = QZCActionKeeper::shared();
  if (outcomes.empty()) return {};
  std::string owner = keeper.owner(outcomes.front().kind);  // a teller's outcomes have one owner
  for (const auto& outcome : outcomes) keeper.lentToToast(outcome);
  QZToastOwed owed;
  // Lent no more once he signed out (or another signed in): his stored record tells them after his sign-in.
  owed.stillOwed = [outcomes] {
    return std::any_of(outcomes.begin(), outcomes.end(),
                       [](const QZCActionOutcome& o) { return QZCActionKeeper::shared().isLent(o); });
  };
  owed.unseen = [owner, outcomes] { QZCActionKeeper::shared().putBack(owner, outcomes, QZCActionKeeper::Sayer::toast); };
  owed.seen = [owner, outcomes] { QZCActionKeeper::shared().seen(owner, outcomes, QZCActionKeeper::Sayer::toast); };
  return owed;
}

void QZCActionWatch::seenElsewhere(const QZCActionOutcome& outcome) {
  OS_DCHECK_MAIN_THREAD();
  auto& keeper = QZCActionKeeper::shared();
  keeper.seen(keeper.owner(outcome.kind), {outcome}, QZCActionKeeper::Sayer::toast);
}

void QZCActionWatch::tellUntold() {
  OS_DCHECK_MAIN_THREAD();
  if (!page_) return;
  auto alive = pageAlive_.lock();
  if (!alive) return;
  std::weak_ptr<char> watch = alive_;
  page_->whenOnScreen([this, watch] {
    if (watch.lock()) takeAndTell();
  });
}

void QZCActionWatch::tellNow() {
  OS_DCHECK_MAIN_THREAD();
  if (!page_ || !pageAlive_.lock() || !page_->isInAWindow()) return;  // a page gone leaves them to the next
  if (!page_->isWindowCovered()) {
    if (dismissHook_) os::ui::ViewController::removeDidDismissHook(std::exchange(dismissHook_, 0));
    takeAndTell();
    return;
  }
  // Under an alert (say the sign-out's): told once it has gone, in the turn after its own handler ran.
  if (dismissHook_) return;
  std::weak_ptr<char> watch = alive_;
  dismissHook_ = os::ui::ViewController::addDidDismissHook([this, watch](os::ui::ViewController&, bool) {
    os::RunLoop::main().async([this, watch] {
      if (watch.lock()) tellNow();
    });
  });
}

void QZCActionWatch::takeAndTell() {
  if (!teller_ || (canTell_ && !canTell_())) return;
  auto& keeper = QZCActionKeeper::shared();
  std::vector<QZCActionOutcome> outcomes;
  for (const auto& kind : kinds_) {
    if (subject_) {
      for (auto& outcome : keeper.takeEveryUntold(kind, *subject_)) outcomes.push_back(std::move(outcome));
    } else {
      for (auto& outcome : keeper.takeUntold(kind)) outcomes.push_back(std::move(outcome));
    }
  }
  if (outcomes.empty()) return;
  std::stable_sort(outcomes.begin(), outcomes.end(), QZCActionOutcome::toldBefore);
  auto keep = pageAlive_.lock();
  std::weak_ptr<char> watch = alive_;
  const std::string owner = keeper.owner(outcomes.front().kind);  // the watched kinds have one owner
  // What became of an action replaces the words of its hold the page may still show (said before it
  // settled, or while the page was covered): taken down first, while the courier sees the page (the
  // window's words are another page's otherwise).
  if (takeDownHoldWords_ && page_->isPageOnScreen()) {
    auto takeDown = takeDownHoldWords_;
    takeDown();
    if (!watch.lock()) return QZCActionKeeper::shared().putBack(owner, outcomes);  // untold: the next page's
  }
  auto teller = teller_;
  teller(outcomes);
  // Words said at the instant another page covers this one are never seen: should it be covered while
  // they are up, they go back to the keeper, told again once the courier sees a page showing them; up a
  // second, they are seen. (A teller that moved on itself, opening a page over this one or another tab,
  // has shown them where he is. Words that leave with the page, as he goes back, are his own move (and
  // what waits on the page's HUD or toast line goes to the window). Words laid on the window itself stay
  // in sight under any page: never given back. Ones it gave a toast of its own are the toast's to settle:
  // given back when the toast left sight within its second.)
  std::vector<QZCActionOutcome> said;
  for (const auto& outcome : outcomes) {
    if (!keeper.isLentToToast(outcome)) said.push_back(outcome);
  }
  if (said.empty()) return;
  if (!watch.lock() || !page_->isPageOnScreen()) return QZCActionKeeper::shared().seen(owner, said);
  auto settled = std::make_shared<bool>(false);
  if (!wordsOnTheWindow_) page_->whenCovered([this, watch, owner, outcomes = said, settled] {
    if (!watch.lock() || std::exchange(*settled, true)) return;
    QZCActionKeeper::shared().putBack(owner, outcomes);  // heard by the pages showing them, this one too
    if (!tellsEarlier_) tellUntold();                      // its own words, back in sight
  });
  // Seen whether or not the page is still there by then (taken out of its stack as they were up).
  os::RunLoop::main().after(kWordsSeenAfter, [owner, outcomes = said, settled] {
    if (std::exchange(*settled, true)) return;
    QZCActionKeeper::shared().seen(owner, outcomes);
  });
}
