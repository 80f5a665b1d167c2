#pragma once
// QZCActionKeeper: every courier action whose answer may be lost, held below the pages.
//
// A time-out proves nothing: the service may have carried the request out, or may still carry it out
// after the app gave up; an app killed while the request was out knows even less. So an action that
// changes the courier's state at the service (a duty switch, the automatic duty switch, a grab, taking
// the package, the waybill number, a cancellation, a change of mobile, a bind or unbind of the payment
// account, a withdrawal, the manual verification) belongs to its courier (its owner), not to the page
// that sent it:
//
//   1. begin() stores it for its owner before the request is sent (a store that fails sends nothing),
//      and gives the sending's ticket. While it is kept, begin() for the same intent (the same subject
//      in the kind's group: one order, one grab group, the courier's duty) answers `held`: a tap only
//      reads (readNow), nothing is sent; except once a read has shown it not made (4 below).
//   2. The request's answer, and nothing else, settles what became of it: the sender tells sent() with
//      the ticket. An answer of the service, or a request that provably never left the phone, forgets
//      it (the asking page says the outcome); an answer that never came after the request may have
//      reached the service, or the service's own "already done" answer, holds it, and the service's
//      state is read at once. An answer settles only the action its ticket was given for: its owner's
//      (in memory while he is the kind's current owner, else in his stored record), never another
//      courier's action of the same kind and subject, nor a later sending of the same action.
//   3. A held action is read by itself, with no page open: at once, then after a growing wait
//      (QZCConfirmRetry: 2 s doubling to 60 s), as soon as the network comes back, when its owner
//      signs in (after a relaunch too: an action found kept that this process did not send is held,
//      whether its app was killed before or after the answer was lost), and when a page asks
//      (readNow). Its kind's reader judges the state read (QZCActionRead): settled (done, or the kind's
//      own outcome); not made (yet): the state shows the action not carried out; unknown: the read
//      could not tell; or failed.
//   4. Not made yet: the service answers a repeat of the kind's request with "already done" (or the
//      state the repeat asks is the state the original asked), so a repeat is never carried out twice.
//      The action stays held for its owner and is read on as before (the original may still be carried
//      out), but it is ready again: QZCKeptAction::notMadeYet, and begin() for the same kind and
//      subject, asking what the kind takes for the same request (QZCActionKind::repeats), answers
//      `send` with a new ticket; the kept action then asks what that request asks, and its stamp window
//      starts again. The courier never waits out the window to try again. A later read that cannot
//      tell clears it; one that fails leaves it as it was.
//      A refusal of such a repeat is not taken for the outcome: the original may have been carried out
//      in between, and a kind without an "already done" answer (the change of mobile: the code is spent)
//      refuses the repeat for that very reason. The action is held and read: a read that settles it
//      decides (done, with the kind's words); one that still shows it not made (or cannot tell) settles it
//      "refused" with the refusal's words. So a repeat is never turned into a refusal by the original's
//      success, whatever the kind.
//   5. The stamp window: a request older than the gateway accepts a stamp (QZCConfirmRetry::
//      kStampLifetime) can no longer be carried out, so a read that answers and still does not show it
//      made settles it "notMade", with the kind's words. Once the window has passed, a read that
//      fails for the network schedules no further read: the next comes when the network comes back, a
//      page asks, or its owner signs in again; a read the service refuses (the thing cannot be read any
//      more: a removed order, a lasting refusal) ends it "notMade" too. Reads never go on for the life
//      of the process. A kind that judges the window itself (judgesOwnWindow: the withdrawal, whose
//      reader sends the same signed request again until the gateway refuses its stamp) is never ended
//      "notMade" by the phone's clock: its reader settles it, and past the window a read that fails
//      still schedules no further read.
//   6. Each outcome with words (a settling's message, or the words an answer in time was told with:
//      sent()) is kept untold, for its owner, until a page tells it (takeUntold): the page that asked,
//      when the courier sees it, or else the page that shows the thing (the list, my orders, the centre,
//      the wallet), after a relaunch or the next sign-in too. Every one is kept, in the order they
//      settled (a later one on the same subject never replaces an earlier one), and stays stored until
//      its words have been seen, not merely said (a kill while they wait their turn loses nothing). So
//      each outcome is said once, and never lost with the pages.
//   7. Adopted records: a kind may know of actions kept where the keeper does not look (a record of an
//      earlier build of the app, or the kind's own record: the withdrawal's signed request in the
//      keychain, the fact "one may be out"). Each time the keeper loads an owner's record it asks the
//      kind (recordsToAdopt) and holds what it gives as if it had been kept all along.
//
// Kept in the standard user defaults, one key per kind and owner ("QZCActionKeeper.<kind>.<owner>")
// holding a JSON text
//
//   {"kind": "duty", "owner": "10001",
//    "actions": [{"subject": "", "asked": {"online": false}, "sent_at_ms": 1765800000123}],
//    "untold": [{"subject": "", "outcome": "notMade", "message": "...", "settled_at_ms": 1765800001000,
//                "order": 17, "asked": {"online": false}}]}
//
// (whole milliseconds since 1970 by the phone's clock; "order": the outcome's place among every
// outcome settled on the phone, from one counter kept in the defaults ("QZCActionKeeper.order"), so a
// clock set back or a relaunch never reorders them; nothing in it depends on the locale). What is
// asked holds no secret and no personal data (a kind keeps a digest instead of a number). A text that
// does not read, or names another kind or owner, counts as nothing kept; an entry that does not read is
// left out and the others are kept; beyond kMostActions entries (no courier holds nearly this many) the
// newest are kept, the others dropped with a word in the log, and the text is read in time bounded by
// its length. A clock set back since an action was sent does not keep it from ever counting as too old:
// its time is never later than now once loaded.
//
// Owners: each kind has one current owner, the signed-in courier (QZCActionKeeper::signedInCourier(),
// the one way the keeper finds him) unless the kind says otherwise (the shell's account). Only the
// current owner's actions are held in memory and read (another courier signed in on the phone neither
// sees nor settles his, and his stay kept until he is back); a sign-out drops the reads on their way,
// never what is kept.
//
// Every change is posted as kQZCActionKeeperNotification on the default centre: object, the state read
// (the kind's own record, a std::any, empty when none); user info {"kind", "subject", "state":
// "sending" | "held" | "settled" | "forgotten", "outcome" (settled: "done", "notMade", "refused" or
// the kind's own), "message" (settled, when the outcome has words), "reading" (held: a read is on its
// way), "notMadeYet" (held: the last read showed it not made, so a tap may send it again), "alreadyDone"
// (held by an answer that was the kind's "already done": a read follows at once)}. The same notification
// carries, with state "changed" (kChangedState), a thing of a kind's group changed past the keeper
// (QZCActionWatch::changedElsewhere: an answer in time carrying it, a page's own read): object, the thing
// as read, if any; nothing kept changes, and the keeper posts none of these itself. With state
// "untoldAgain" (kUntoldAgainState) it carries an outcome given back (putBack) untold: the pages showing
// its thing tell it once the courier sees one of them (object empty, no "outcome" or "message"). Observers
// may call the keeper from the notification (begin, readNow, takeUntold...): nothing the keeper is in
// the middle of depends on what they change.
//
// Main thread only: every operation, every reader's completion and every notification.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/QZCConfirmRetry.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Error.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Value.h"

inline constexpr const char* kQZCActionKeeperNotification = "QZCActionKeeperNotification";

// An action kept for its owner.
struct QZCKeptAction {
  std::string kind;
  std::string subject;     // what it acts on within its kind's group ("" for the courier himself)
  std::string owner;       // the courier (or the shell's account) it belongs to
  os::Value asked = os::Value::object();  // the kind's own record of what was asked
  std::int64_t sentAtMs = 0;              // when it was (last) sent (the phone's clock, ms since 1970)
  bool inFlight = false;   // sent by this process, its answer still awaited
  bool reading = false;    // a read is on its way
  bool notMadeYet = false; // held, and the last read showed it not made: ready to be sent again

  os::Date sentAt() const { return os::Date(static_cast<double>(sentAtMs) / 1000); }
};

// One sending of a kept action, as begin() gave it: what sent() is told with. It names the action's
// owner, so an answer that comes after another courier signed in settles his action, not the other's.
struct QZCActionTicket {
  std::string kind;
  std::string subject;
  std::string owner;
  std::uint64_t serial = 0;  // this sending's (0: nothing was begun)

  explicit operator bool() const { return serial != 0; }
};

// An outcome with words, kept until a page tells it.
struct QZCActionOutcome {
  std::string kind;
  std::string subject;
  std::string outcome;
  std::string message;
  std::int64_t settledAtMs = 0;
  // Its place in the order outcomes settled, from a counter kept on the phone (never the clock, which
  // may be set back): outcomes are told in this order. 0 in a record written before outcomes kept it.
  std::uint64_t order = 0;
  // What the settled action asked (its kind's record): what the page that tells it needs (the grab's
  // order to open); empty in a record written before outcomes kept it.
  os::Value asked = os::Value::object();

  bool operator==(const QZCActionOutcome&) const = default;
  // The order outcomes are told in: counted ones in the counter's order; ones a record kept before
  // outcomes were counted (order 0) first, by the time they settled.
  static bool toldBefore(const QZCActionOutcome& a, const QZCActionOutcome& b);
};

// What a reader made of the service's state.
struct QZCActionRead {
  enum class Verdict {
    unknown,     // read, and it cannot tell (nothing shows the action either way)
    notMadeYet,  // read, and it shows the action not carried out (yet): ready to be sent again
    settled,     // read, and it settles the action
    failed,      // could not be read
  };
  Verdict verdict = Verdict::unknown;
  std::string outcome;                 // settled: "done" or the kind's own
  std::optional<std::string> message;  // settled: words to tell once (none: the new state shows it)
  bool refused = false;                // failed: the service answered, refusing the read
  std::any state;                      // what was read, handed to observers

  // Read, and it does not tell.
  static QZCActionRead unknown(std::any state = {});
  // Read, and the state shows the action not made (the order still at its step, the duty state the old
  // one): a repeat of the request is safe (the kind's service answers one with "already done").
  static QZCActionRead notMadeYet(std::any state = {});
  static QZCActionRead settled(std::string outcome, std::optional<std::string> message = std::nullopt,
                               std::any state = {});
  // Could not be read: refused by the service, or the network's failure.
  static QZCActionRead failed(bool refused);
  // A read that failed with `error`: refused when the service itself answered.
  static QZCActionRead failedWith(const os::ErrorRef& error);
  // A read that could not even be sent (no gateway context): failed for the network.
  static QZCActionRead notSent() { return failed(false); }
};

// How the pages show a held action of a kind (QZCActionWatch): its words, defined once, by its kind.
struct QZCHoldWords {
  std::string title = "确认中";  // in place of the title of the button that would send it again
  std::string line;              // a row's status place or a page's line while it is held
  std::string message;           // said when a tap, or a read after a lost answer, finds it still held
};

// One kind of action: how its state is read and judged. Registered once per process.
class QZCActionKind {
 public:
  virtual ~QZCActionKind() = default;
  virtual std::string name() const = 0;
  // Kinds of one group with the same subject hold each other (a take package, a waybill number and a
  // cancellation of one order). By default a kind is its own group.
  virtual std::string group() const { return name(); }
  // Who the kind's actions belong to now: the signed-in courier (QZCActionKeeper::signedInCourier())
  // by default; empty while nobody is: nothing is begun or read.
  virtual std::string currentOwner() const;
  // Reads the service's state and judges `action` by it (for the action's owner: the current one);
  // `done` runs exactly once, on the main thread, in a later turn, whatever the request gives (a read
  // that cannot be sent answers notSent()). The keeper ignores any further call.
  virtual void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) = 0;
  // The words of "not made": the window has passed and the state still does not show it made.
  virtual std::string notMadeMessage(const QZCKeptAction& action) const = 0;
  // The service's own "already done" answers: held and settled by a read, never shown as refusals.
  virtual bool isAlreadyDone(const QZCKeptAction& action, const os::ErrorRef& error) const {
    (void)action;
    (void)error;
    return false;
  }
  // Whether a sending that asks `asked` is the same request again as the kept `action` (so it may go once
  // a read showed the kept one not made). By default every sending of the kind on the subject is; a
  // switch is only when it asks the same state (one asking the other could be overtaken by the kept
  // one carried out late).
  virtual bool repeats(const QZCKeptAction& action, const os::Value& asked) const {
    (void)action;
    (void)asked;
    return true;
  }
  // Whether a request that failed with `error` may have reached the service (no answer of it): held.
  // By default the gateway client's judgement (QZCTrellisSessionManager::mayHaveBeenCarriedOut).
  virtual bool mayHaveBeenCarriedOut(const os::ErrorRef& error) const;
  // Whether the kind's reader itself tells when the request can no longer be carried out (the
  // service's own word, not the phone's clock): the keeper then never settles it "notMade".
  virtual bool judgesOwnWindow() const { return false; }
  // What the pages show while `action` is held.
  virtual QZCHoldWords holdWords(const QZCKeptAction& action) const {
    (void)action;
    return {};
  }
  // What a page waiting on this kind's group says when the read it waited for could not tell the state
  // (the network) and one is still kept: none by default, and the kept one's message is said.
  virtual std::optional<std::string> unreadMessage() const { return std::nullopt; }
  // What the page whose own request's answer was lost says once the read that follows has ended with
  // the action no longer held and no words of its outcome (the read showed it not made yet, or made
  // with none of its own): none by default.
  virtual std::optional<std::string> lostAnswerMessage() const { return std::nullopt; }
  // Actions of `owner` kept where the keeper does not look, for the keeper to hold from now on (each
  // with its subject, asked and sentAtMs): an earlier build's records, or the kind's own record that an
  // action may be out. Asked whenever the keeper loads the owner's record, never for a subject in
  // `held` (the subjects it holds already). It must not call the keeper.
  virtual std::vector<QZCKeptAction> recordsToAdopt(const std::string& owner, const std::set<std::string>& held) {
    (void)owner;
    (void)held;
    return {};
  }
  // What recordsToAdopt gave is stored for `owner` (or it gave nothing): an earlier build's records,
  // read once, may go. It must not call the keeper.
  virtual void adopted(const std::string& owner) { (void)owner; }
};

class QZCActionKeeper {
 public:
  static constexpr const char* kDefaultsKeyPrefix = "QZCActionKeeper.";
  // The counter that orders outcomes (the last one given), kept across relaunches.
  static constexpr const char* kOrderKey = "QZCActionKeeper.order";
  // Beyond these a stored record keeps its newest entries only (no courier holds nearly this many).
  static constexpr std::size_t kMostActions = 1000;
  static constexpr std::size_t kLongestText = 4096;
  static constexpr const char* kNotMadeOutcome = "notMade";
  static constexpr const char* kDoneOutcome = "done";
  static constexpr const char* kRefusedOutcome = "refused";
  static constexpr const char* kNotSentOutcome = "notSent";  // a plain failure told with words
  // The notification's state for a thing changed past the keeper (QZCActionWatch::changedElsewhere).
  static constexpr const char* kChangedState = "changed";
  // The notification's state for an outcome given back untold (putBack).
  static constexpr const char* kUntoldAgainState = "untoldAgain";

  static QZCActionKeeper& shared();

  // The signed-in courier (his qzUserId); empty while nobody is. The one way the keeper and its kinds
  // find him.
  static std::string signedInCourier();

  // Adds a kind (idempotent by name) and reads what is kept of it for its current owner.
  void registerKind(std::shared_ptr<QZCActionKind> kind);
  std::shared_ptr<QZCActionKind> kind(const std::string& name) const;
  // The current owner of a registered kind; empty for a kind nobody registered, or while nobody is.
  std::string owner(const std::string& kind) const;

  enum class Begin {
    send,       // stored: send it now, then tell sent() how it went, with the ticket
    held,       // one for the same intent is kept: send nothing (a read starts)
    notStored,  // could not be stored (or no owner): send nothing, a plain failure
  };
  // What begin() answers, and for `send` the ticket of this sending.
  struct Begun {
    Begin verdict = Begin::notStored;
    QZCActionTicket ticket;
    operator Begin() const { return verdict; }  // NOLINT: a switch on begin() reads the verdict
  };
  // Before sending: keeps the action of `kind` on `subject` for the kind's current owner. An action of
  // the same kind kept on the subject whose last read showed it not made (notMadeYet), asked again
  // (QZCActionKind::repeats), is sent again: `send`, and from now on it asks `asked`.
  Begun begin(const std::string& kind, const std::string& subject, os::Value asked = os::Value::object());

  enum class Fate {
    answered,      // the service answered (its success or refusal is the outcome): forgotten
    plainFailure,  // never left the phone: forgotten, nothing was done
    held,          // may have been carried out, or "already done": held until the state settles it
  };
  // How the request of `ticket` went: `error` null for an answer in time (a success, or a refusal the
  // caller judged as the outcome). The kind judges an error: its "already done", or no answer although
  // the request may have reached the service, holds it; the service's refusal is answered ("refused");
  // anything else never left the phone. The answer of a sending this process no longer awaits (a
  // test's "killed" app's request answered after the relaunch, a ticket told twice) changes nothing:
  // the fate is what the error says, and what is kept stays for its reads.
  //
  // `words`: what is said of how it went (an answer's, or a plain failure's: outcome "notSent"), kept
  // as an untold outcome for the ticket's owner (6 above): the page that sent it tells them once the
  // courier sees it, or, gone before that, the next page showing the thing does; never another
  // courier's. None for a held one: its settling has its own.
  Fate sent(const QZCActionTicket& ticket, const os::ErrorRef& error,
            const std::optional<std::string>& words = std::nullopt);
  // The same for a fate the caller judged itself (a service whose answer comes as codes, not as an
  // error); `outcome`: what an answer settles it as ("done", "refused" or the kind's own). Returns
  // `fate`.
  Fate sent(const QZCActionTicket& ticket, Fate fate, const std::string& outcome = kDoneOutcome,
            const std::optional<std::string>& words = std::nullopt);

  // The current owner's action kept for `subject` in the group of `kind` (any kind of that group).
  std::optional<QZCKeptAction> held(const std::string& kind, const std::string& subject);
  bool isHeld(const std::string& kind, const std::string& subject) { return held(kind, subject).has_value(); }
  // The current owner's actions of `kind`.
  std::vector<QZCKeptAction> heldOf(const std::string& kind);
  // Reads the action kept in the group of `kind` for `subject` now (a page's tap): nothing when none is
  // held, it is still in flight, or a read is on its way.
  void readNow(const std::string& kind, const std::string& subject);
  // Reads every held action of the current owners now.
  void readAll();
  // Asks `kind` again for the current owner's records to adopt (recordsToAdopt) and holds what it
  // gives, read at once (a kind that finds its own record of an action the keeper does not hold).
  void adopt(const std::string& kind);

  // The current owner's untold outcomes, taken (said once), oldest first: the oldest of `kind` on
  // `subject`, every one of `kind` on `subject`, or every one of `kind` on any. An outcome taken is lent
  // to whoever says it until its words are seen (seen) or given back (putBack): it is not given again
  // meanwhile, yet stays in his stored record, so a process killed before they were seen (a toast
  // waiting its turn, words up less than a second) tells them again after the relaunch. A sign-out
  // ends the lending too: what was lent is untold again for his next sign-in.
  std::optional<QZCActionOutcome> takeUntold(const std::string& kind, const std::string& subject);
  std::vector<QZCActionOutcome> takeEveryUntold(const std::string& kind, const std::string& subject);
  std::vector<QZCActionOutcome> takeUntold(const std::string& kind);
  bool hasUntold(const std::string& kind, const std::string& subject);
  // Who settles a lent outcome: the page's watch (its words up a second while the page was in sight),
  // or a toast said in its own time (lentToToast: only the toast, or what told the same words in its
  // place, settles it; the watch's calls leave it).
  enum class Sayer { watch, toast };
  // The outcome, lent to the current owner, is said by a toast of its own from now on.
  void lentToToast(const QZCActionOutcome& outcome);
  // Whether the outcome is lent now to the current owner of its kind (false once seen, given back, or
  // the owner changed: a sign-out gives it back to his stored record).
  bool isLent(const QZCActionOutcome& outcome);
  // Whether it is lent now to a toast of its own (lentToToast).
  bool isLentToToast(const QZCActionOutcome& outcome);
  // `owner`'s outcomes whose words the courier has seen: no longer kept, in memory or in his stored
  // record (he may have signed out meanwhile). Ones lent to a toast only when `by` is the toast, which
  // also settles one given back meanwhile (what told it in its place was seen).
  void seen(const std::string& owner, const std::vector<QZCActionOutcome>& outcomes, Sayer by = Sayer::watch);
  // `owner`'s outcomes taken whose words the courier never saw (their page was covered as they were
  // said, or the toast saying them never came to its turn for him): untold again, in their place in the
  // order they settled. Only what is still lent goes back (outcomes seen meanwhile stay told); another
  // owner's are untold in his stored record already. Each kind and subject given back is posted
  // ("untoldAgain") once all are back.
  void putBack(const std::string& owner, const std::vector<QZCActionOutcome>& outcomes, Sayer by = Sayer::watch);

  // The owners of some kinds may have changed (a sign-in, a sign-out): loads and reads for the new ones.
  void ownersChanged();

  // The stored text and its reader (the reader gives nothing when the text does not read or names
  // another kind or owner; beyond kMostActions entries it keeps the newest).
  struct Record {
    std::vector<QZCKeptAction> actions;
    std::vector<QZCActionOutcome> untold;
  };
  static std::string defaultsKey(const std::string& kind, const std::string& owner);
  static std::string text(const std::string& kind, const std::string& owner, const Record& record);
  static std::optional<Record> parse(std::string_view text, const std::string& kind, const std::string& owner);

  // Drops what is in memory as a new process would have it (the defaults keep what is stored; kinds
  // stay registered) and loads again for the current owners, whose kept actions are read soon after, as
  // at the new process's sign-in (tests).
  void resetForRelaunch();
  // Forgets the current owner's action of `kind` on `subject` as if its request had never left the phone
  // (tests that follow one action of several).
  void forgetForTests(const std::string& kind, const std::string& subject);
  // Forgets every kind and everything in memory (tests; the defaults are reset by the test fixture).
  void resetForTests();

 private:
  QZCActionKeeper();
  struct Entry {
    QZCKeptAction action;
    std::uint64_t serial = 0;  // its sending's (the ticket's) or its load's: a read counts only for it
    std::unique_ptr<QZCConfirmRetry> retry;
    bool repeat = false;  // this sending repeats one a read showed not made (it may have been made since)
    // The service refused the repeat: its words, told should the read show it still not made.
    std::optional<std::optional<std::string>> refusedRepeat;
  };
  struct Lent {
    QZCActionOutcome outcome;
    Sayer by = Sayer::watch;
  };
  struct Owned {
    std::string owner;
    std::vector<Entry> actions;
    std::vector<QZCActionOutcome> untold;
    std::vector<Lent> lent;  // taken, not yet seen: stored with the untold ones
  };
  // Moves `taken` (of the kind's current owner) from the untold ones to the lent ones.
  void lend(Owned& o, const std::vector<QZCActionOutcome>& taken);
  // The lent entry of `outcome` in `o`, or o.lent.end().
  static std::vector<Lent>::iterator findLent(Owned& o, const QZCActionOutcome& outcome);

  // The kind's current owner's, loaded on first use and again when the owner changed (what is loaded is
  // read soon after); null while the kind has no owner. Never hold what it gives, or an Entry in it,
  // across post() or a kind's callback: an observer may change them.
  Owned* owned(const std::string& kind);
  // parse(), telling how many entries beyond the limits it left out.
  static std::optional<Record> readRecord(std::string_view text, const std::string& kind, const std::string& owner,
                                          std::size_t* beyondLimits);
  // Adds to `o` (of `kind`) the kind's records to adopt; whether it added any.
  bool adoptInto(const std::string& kind, Owned& o);
  Entry* find(const std::string& kind, const std::string& subject);
  Entry* findInGroup(const std::string& kind, const std::string& subject);
  bool store(const std::string& kind);
  void post(const QZCKeptAction& action, const char* state, const std::any& read = {},
            const std::string& outcome = {}, const std::optional<std::string>& message = std::nullopt,
            bool alreadyDone = false);
  void read(const std::string& kind, const std::string& subject);
  void judge(const std::string& kind, const std::string& subject, std::uint64_t serial, QZCActionRead result);
  void settle(const std::string& kind, const std::string& subject, const std::string& outcome,
              const std::optional<std::string>& message, const std::any& state);
  void readHeldOf(const std::string& kind);
  // The fates, for the sending of `ticket` only (sent() has checked it is awaited).
  void answered(const QZCActionTicket& ticket, const std::string& outcome, const std::optional<std::string>& words);
  void hold(const QZCActionTicket& ticket, bool alreadyDone);
  // sent(), knowing whether the error was the kind's "already done" answer (told with the hold).
  Fate ended(const QZCActionTicket& ticket, Fate fate, const std::string& outcome,
             const std::optional<std::string>& words, bool alreadyDone);
  void forget(const QZCActionTicket& ticket, const std::optional<std::string>& words);
  // Removes the ticket's action from its owner's record, in memory (the current owner) or stored, and
  // keeps `words` (when given) as its untold outcome; returns it when it was in memory.
  std::optional<QZCKeptAction> drop(const QZCActionTicket& ticket, const std::string& outcome,
                                    const std::optional<std::string>& words);
  // The next outcome's place in the order they settled (stored before it is given).
  std::uint64_t nextOrder();
  // Changes the record of an owner who is not the kind's current one, in the defaults only.
  bool editStored(const std::string& kind, const std::string& owner, const std::function<void(Record&)>& edit);

  std::map<std::string, std::shared_ptr<QZCActionKind>> kinds_;
  std::map<std::string, Owned> owned_;  // by kind, for its current owner
  // Sendings out now, by their ticket's serial (each names its kind, subject and owner).
  std::map<std::uint64_t, QZCActionTicket> inFlight_;
  std::uint64_t nextSerial_ = 1;  // each entry's and ticket's
  std::uint64_t lastOrder_ = 0;   // the last outcome's order given by this process
  std::uint64_t reachabilityObserver_ = 0;
  std::shared_ptr<os::ObserverToken> loginObserver_, logoutObserver_;
};
