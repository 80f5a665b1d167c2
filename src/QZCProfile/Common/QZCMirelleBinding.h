#pragma once
// QZCMirelleBinding: binding and unbinding the courier's payment account, one flow for the two pages
// that offer it, the wallet and "个人资料". Each page owns one and hands it the taps.
//
// Binding: an SMS code to his mobile, its check, the server's sign, the payment app's authorisation,
// then the auth code to the server, which binds the account behind it. Unbinding: the sign, the
// authorisation and the auth code alike. The code card shows once the service has taken the send (or may
// have: its answer never came, and the code may still come); a send it refused, or that never left the
// phone, says why and starts no countdown.
//
// The bind and the unbind themselves are actions of the keeper (QZCMirelleActionKind, one group): stored
// before they are sent, through the page's QZCActionWatch (so the page shows its own request out as its
// loading, and the keeper's sent() judges how it went). While one is kept (out, or held: its answer
// lost, or the service's "already bound" or "not bound") nothing of either is sent: a tap says the kept
// kind's words (kQZRealNameUnconfirmedText, kQZCMirelleUnbindUnconfirmedText) and reads the bind status
// instead. An answer in time goes to the page (mirelleBindingAnswered), and its words, success ("绑定成功",
// "解绑成功") and refusal alike, to the keeper whatever became of the page, told by the first page showing
// the bind state that the courier sees (after the reading the page starts on the answer); a held
// one is settled by the bind status, which every page showing it follows through its watch, and its
// words are kept until a page showing the bind state tells them (tellOutcomes), once.
//
// Main thread only; service results and the payment app's result arrive on it. Every step holds the page
// weakly: a result that comes after the page is gone does nothing but tell the keeper how the request
// went.
#include <memory>
#include <optional>
#include <string>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCUser/Keeper/QZCActionWatch.h"

class QZCInternalBaseNavigationViewController;
class QZPopVerifyMobileView;

// The page a binding flow belongs to.
class QZCMirelleBindingPage {
 public:
  virtual ~QZCMirelleBindingPage() = default;
  // The page the flow's loading HUDs and messages show on.
  virtual QZCInternalBaseNavigationViewController& mirelleBindingPage() = 0;
  // The service answered the bind or the unbind in time; the loading HUD is gone, and after a bind the
  // session's profile already holds the account it bound. Called before the keeper is told (whose words
  // the page's watch then says once the page can: after a loading started here).
  virtual void mirelleBindingAnswered(QZMirelleOperationType operation) = 0;
  // The page's tracking of the bind's steps ("sendCode", "codeComfirm", "codeCancel").
  virtual void mirelleBindingEvent(const char* control) { (void)control; }
  // Whether the page shows its loading HUD while the payment app authorises (the wallet does).
  virtual bool mirelleBindingShowsLoadingWhileAuthorising() const { return false; }
};

class QZCMirelleBinding {
 public:
  // `watch`: the page's watch of the bind and the unbind, which lives as long as the page (and the flow).
  QZCMirelleBinding(std::weak_ptr<QZCMirelleBindingPage> page, QZCActionWatch& watch);

  // The bind button: nothing while a bind or unbind is held (refusedWhileHeld), an error for a mobile the
  // code cannot go to ("您的手机号码有误，无法绑定Mirello"), nothing while the first send is on its way;
  // else the code to his mobile, and the card once the service has taken it.
  void startBinding();
  // The card's resend: the code again; a refusal stops the card's countdown and says why.
  void resendCode();
  // The card's confirm with a non-empty code: its check, then the sign step (a wrong code shakes the
  // card's code box, without a message).
  void verifyCode(const std::string& code);
  // The sign step, then the payment app's authorisation, then the bind or unbind with its auth code.
  void sign(QZMirelleOperationType operation);
  void authorise(const std::optional<std::string>& info, QZMirelleOperationType operation);
  void send(QZMirelleOperationType operation, const std::string& authCode);

  // A bind or unbind is kept: the watch says its kind's words on the page and has the bind status read; true.
  bool refusedWhileHeld();
  // Says each of the bind's and unbind's outcomes among `outcomes` on `page`, in their order (a success
  // HUD for "done", an error HUD otherwise; the HUD shows each in turn): a page showing the bind state
  // does it when its watch tells them. tellOutcome says one, if it is a bind's or an unbind's.
  static void tellOutcomes(QZCInternalBaseNavigationViewController& page, const std::vector<QZCActionOutcome>& outcomes);
  static bool tellOutcome(QZCInternalBaseNavigationViewController& page, const QZCActionOutcome& outcome);

  std::shared_ptr<QZPopVerifyMobileView> verifyMobileView() const { return verifyMobileView_; }

 private:
  void sendCode(bool first);
  void showCodeCard(const std::string& mobile);

  std::weak_ptr<QZCMirelleBindingPage> page_;
  QZCActionWatch& watch_;
  std::shared_ptr<QZPopVerifyMobileView> verifyMobileView_;
  bool sendingCode_ = false;
  // Lives as long as the flow: steps that come back after it is gone do nothing.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};
