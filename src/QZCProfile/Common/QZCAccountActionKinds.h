#pragma once
// The account centre's actions whose answer may be lost, as kinds of the action keeper
// (QZCActionKeeper): the change of the courier's mobile, and the bind and the unbind of his payment
// account (one group: while either is held, nothing of the other is sent). Each is kept for the
// signed-in courier before it is sent, subject "" (he has one mobile and one payment account), and read
// with no page open until the service's state settles it.
//
// The change of mobile asks {"mobile_hmac": HMAC-SHA256 of the new number, in hex}, keyed with a random
// key of the phone kept in the keychain: the defaults never hold the number, and the digest cannot be
// turned back into it without that key. Its reader asks the service for the courier's profile
// ("vendrel.pobble.delivery.userinfo", "mobile"): the number asked settles it "done" (the profile in
// memory takes it and "QZCChangeMobileSuccess" is posted, as for an answer in time; words kept:
// kQZCMobileChangeDoneText); another number shows it not made yet (the same change again, to the same
// number, may go at once: setting a number twice is harmless; a change to another number only reads
// while it is held); the keeper ends it "not made" with kQZCMobileChangeNotDoneText once its stamp window
// has passed. The service has no "already done" answer for it.
//
// The bind and the unbind ask nothing ({}). Their reader asks for the bind status
// ("vendrel.pardo.mirelle.bind.status.get"), whose "binded" alone says whether an account is bound (one
// rule, QZCMirelleBindStatus): a bind is settled "done" by "binded" true ("绑定成功"), an unbind by
// "binded" false ("解绑成功"); anything else shows it not made yet (a tap may send it again: a repeat
// after the first was carried out is answered "already bound" or "not bound"), until the window ends it
// "not made" (kQZRealNameNotDoneText). "opened" false (the payment-account function is not open for him) says
// nothing of a bind. The service's "already bound" (2018) to a bind and "not bound" (2017) to an unbind
// are held and settled by that read. Every read of the status hands observers the status dictionary
// (os::Value) and sets the account the profile in memory shows ("mirelle_login_account").
//
// A read the service refuses, or one without an answer, fails as the keeper's header says; a read that
// cannot be sent at all (no gateway context) fails for the network. Main thread only; a read's
// completion runs on the main queue, in a later turn.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "os/foundation/Value.h"

class QZCTrellisSessionManager;

inline constexpr const char* kQZCMobileChangeActionKind = "mobileChange";
inline constexpr const char* kQZCMirelleBindActionKind = "mirelleBind";
inline constexpr const char* kQZCMirelleUnbindActionKind = "mirelleUnbind";
inline constexpr const char* kQZCMirelleActionGroup = "mirelle";

// What the pages show while each is held: a row's line, and what a tap or a read after a lost answer
// says (QZCActionKind::holdWords; a button reads the words' title, "确认中", in place of its own).
inline constexpr const char* kQZCMobileChangeHeldLine = "手机号更换结果确认中";
inline constexpr const char* kQZCMobileChangeUnconfirmedText = "手机号更换结果确认中，请稍候";
inline constexpr const char* kQZCMirelleBindHeldLine = "Mirello账号绑定结果确认中";
inline constexpr const char* kQZRealNameUnconfirmedText = "Mirello账号绑定结果确认中，请稍候";
inline constexpr const char* kQZCMirelleUnbindHeldLine = "Mirello账号解绑结果确认中";
inline constexpr const char* kQZCMirelleUnbindUnconfirmedText = "Mirello账号解绑结果确认中，请稍候";
// Said once when a change of mobile whose answer never came was found made, by a page other than the
// one that asked (that one says "验证成功", as for an answer in time).
inline constexpr const char* kQZCMobileChangeDoneText = "手机号更换成功";
// What a bind and an unbind made are told with (answered in time, or settled by a read).
inline constexpr const char* kQZCMirelleBindDoneText = "绑定成功";
inline constexpr const char* kQZCMirelleUnbindDoneText = "解绑成功";

enum QZMirelleOperationType : long { QZMirelleOperationTypeBind = 0, QZMirelleOperationTypeUnbind = 1 };

// The bind status as the service reports it, read by one rule on every page: "binded" says whether an
// account is bound, "opened" whether the payment-account function is open for the courier,
// "mirelle_auth_login" whether he signed in through the payment service (his account is the sign-in
// one). Missing keys read as false or absent.
struct QZCMirelleBindStatus {
  bool opened = false;
  bool authLogin = false;
  bool bound = false;
  std::optional<std::string> account;  // "mirelle_login_account"

  static QZCMirelleBindStatus from(const os::Value& status);
  // The pages offer a bind only when the function is open, he did not sign in through the payment
  // service, and nothing is bound; an unbind when something is bound; otherwise no bind action.
  bool offersBind() const { return opened && !authLogin && !bound; }
  bool offersUnbind() const { return opened && !authLogin && bound; }
  // Whether the status shows what `operation` asked: bound for a bind, not bound for an unbind.
  bool shows(QZMirelleOperationType operation) const {
    return operation == QZMirelleOperationTypeBind ? bound : !bound;
  }
};

class QZCMobileChangeActionKind : public QZCActionKind {
 public:
  // Registers the kind once per process (later calls do nothing).
  static void ensureRegistered();
  // What a change to `mobile` asks, as kept; absent when the phone's key cannot be had (nothing is
  // sent then).
  static std::optional<os::Value> asked(const std::string& mobile);
  // Whether the kept change asked for `mobile`.
  static bool asks(const QZCKeptAction& action, const std::string& mobile);

  QZCMobileChangeActionKind();
  std::string name() const override { return kQZCMobileChangeActionKind; }
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override;
  std::string notMadeMessage(const QZCKeptAction& action) const override;
  QZCHoldWords holdWords(const QZCKeptAction&) const override {
    return {"确认中", kQZCMobileChangeHeldLine, kQZCMobileChangeUnconfirmedText};
  }
  // The same change again: to the same number.
  bool repeats(const QZCKeptAction& action, const os::Value& asked) const override;

  // The keychain's item of the phone's key: service and account.
  static constexpr const char* kKeychainService = "QZCMobileChangeDigest";
  static constexpr const char* kKeychainAccount = "key";

 private:
  std::shared_ptr<QZCTrellisSessionManager> session_;
};

class QZCMirelleActionKind : public QZCActionKind {
 public:
  // Registers both kinds once per process (later calls do nothing).
  static void ensureRegistered();
  // The kind's name of an operation.
  static const char* kindOf(QZMirelleOperationType operation);

  explicit QZCMirelleActionKind(QZMirelleOperationType operation);
  std::string name() const override { return kindOf(operation_); }
  std::string group() const override { return kQZCMirelleActionGroup; }
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override;
  std::string notMadeMessage(const QZCKeptAction& action) const override;
  bool isAlreadyDone(const QZCKeptAction& action, const os::ErrorRef& error) const override;
  QZCHoldWords holdWords(const QZCKeptAction&) const override {
    if (operation_ == QZMirelleOperationTypeBind) return {"确认中", kQZCMirelleBindHeldLine, kQZRealNameUnconfirmedText};
    return {"确认中", kQZCMirelleUnbindHeldLine, kQZCMirelleUnbindUnconfirmedText};
  }

 private:
  QZMirelleOperationType operation_;
  std::shared_ptr<QZCTrellisSessionManager> session_;
};

// Registers the account centre's kinds (the change of mobile, the bind and the unbind) and the
// withdrawal's, once, before any sign-in reads what is kept of them.
void QZCProfileRegisterActionKinds();
