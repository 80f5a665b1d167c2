#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"

#include "QZCProfile/PostmanInfo/QZCChangeMobileViewControllers.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Personel/QZCPersonelService.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"
#include "os/security/Digest.h"
#include "os/security/Keychain.h"
#include "os/security/Random.h"

namespace {

constexpr const char* kAccountKindsBindStatusAPI = "vendrel.pardo.mirelle.bind.status.get";
constexpr const char* kAccountKindsMobileHmacKey = "mobile_hmac";
constexpr std::size_t kAccountKindsKeyBytes = 32;

// The phone's key of the mobile digests, made on first use; absent when it can be neither read nor made.
std::optional<std::string> accountKindsDigestKey(bool make) {
  auto keychain = os::security::Keychain::standard();
  auto key = keychain.get(QZCMobileChangeActionKind::kKeychainService, QZCMobileChangeActionKind::kKeychainAccount);
  if (key && key->size() == kAccountKindsKeyBytes) return key;
  if (!make) return std::nullopt;
  auto fresh = os::security::randomBytes(kAccountKindsKeyBytes);
  if (!fresh) return std::nullopt;
  os::ErrorRef error;
  if (!keychain.set(QZCMobileChangeActionKind::kKeychainService, QZCMobileChangeActionKind::kKeychainAccount, *fresh,
                    &error)) {
    QZLogError("the key of the mobile digests cannot be kept: %@", error);
    return std::nullopt;
  }
  return fresh;
}

std::string accountKindsMobileDigest(const std::string& key, const std::string& mobile) {
  return os::security::hexEncode(os::security::hmacSha256(key, mobile));
}

// A read that could not even be sent (no gateway context): failed for the network, in a later turn.
void accountKindsNotSent(const std::function<void(QZCActionRead)>& done) {
  os::RunLoop::main().async([done] { done(QZCActionRead::notSent()); });
}

}  // namespace

// ------------------------------------------------------------------------------------ the bind status

QZCMirelleBindStatus QZCMirelleBindStatus::from(const os::Value& d) {
  QZCMirelleBindStatus status;
  status.opened = os::boolValue(os::valueForKey(d, "opened"));
  status.authLogin = os::boolValue(os::valueForKey(d, "mirelle_auth_login"));
  status.bound = os::boolValue(os::valueForKey(d, "binded"));
  const os::Value& account = os::valueForKey(d, "mirelle_login_account");
  if (account.is_string()) status.account = account.get<std::string>();
  return status;
}

// ------------------------------------------------------------------------------------ change of mobile

void QZCMobileChangeActionKind::ensureRegistered() {
  OS_DCHECK_MAIN_THREAD();
  auto& keeper = QZCActionKeeper::shared();
  if (!keeper.kind(kQZCMobileChangeActionKind)) keeper.registerKind(std::make_shared<QZCMobileChangeActionKind>());
}

QZCMobileChangeActionKind::QZCMobileChangeActionKind() : session_(QZCTrellisSessionManager::manager()) {}

std::optional<os::Value> QZCMobileChangeActionKind::asked(const std::string& mobile) {
  auto key = accountKindsDigestKey(true);
  if (!key) return std::nullopt;
  return os::Value{{kAccountKindsMobileHmacKey, accountKindsMobileDigest(*key, mobile)}};
}

bool QZCMobileChangeActionKind::asks(const QZCKeptAction& action, const std::string& mobile) {
  const os::Value& kept = os::valueForKey(action.asked, kAccountKindsMobileHmacKey);
  auto key = accountKindsDigestKey(false);
  return key && kept.is_string() && !mobile.empty() && kept.get<std::string>() == accountKindsMobileDigest(*key, mobile);
}

void QZCMobileChangeActionKind::read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) {
  auto session = session_;  // held by the read until it is answered
  auto task = session->GETWithAPI(
      kQZCPostmanInfoAPI, os::Value(),
      [session, done, action](const os::Value& data) {
        const os::Value& mobile = os::valueForKey(data, "mobile");
        if (!data.is_object()) {
          done(QZCActionRead::failed(true));  // an answer that does not tell the number
          return;
        }
        if (!mobile.is_string()) {
          done(QZCActionRead::unknown());
          return;
        }
        if (!asks(action, mobile.get<std::string>())) {
          // Still another number: not made (yet). The same change again sets the same number.
          done(QZCActionRead::notMadeYet());
          return;
        }
        // Made: his profile holds the number the service holds now, as after an answer in time, before
        // the keeper tells the pages it settled (a read answered after another courier signed in changes
        // nothing of the other's).
        if (auto profile = QZCSessionFacts::sharedInstance().profileOf(action.owner)) profile->mobile = mobile.get<std::string>();
        done(QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::string(kQZCMobileChangeDoneText)));
      },
      [session, done](const os::ErrorRef& error) { done(QZCActionRead::failedWith(error)); });
  if (!task) accountKindsNotSent(done);
}

bool QZCMobileChangeActionKind::repeats(const QZCKeptAction& action, const os::Value& asked) const {
  const os::Value& kept = os::valueForKey(action.asked, kAccountKindsMobileHmacKey);
  return kept.is_string() && kept == os::valueForKey(asked, kAccountKindsMobileHmacKey);
}

std::string QZCMobileChangeActionKind::notMadeMessage(const QZCKeptAction&) const {
  return kQZCMobileChangeNotDoneText;
}

// ------------------------------------------------------------------------------------ bind and unbind

void QZCMirelleActionKind::ensureRegistered() {
  OS_DCHECK_MAIN_THREAD();
  auto& keeper = QZCActionKeeper::shared();
  for (auto operation : {QZMirelleOperationTypeBind, QZMirelleOperationTypeUnbind}) {
    if (!keeper.kind(kindOf(operation))) keeper.registerKind(std::make_shared<QZCMirelleActionKind>(operation));
  }
}

const char* QZCMirelleActionKind::kindOf(QZMirelleOperationType operation) {
  return operation == QZMirelleOperationTypeUnbind ? kQZCMirelleUnbindActionKind : kQZCMirelleBindActionKind;
}

QZCMirelleActionKind::QZCMirelleActionKind(QZMirelleOperationType operation)
    : operation_(operation), session_(QZCTrellisSessionManager::manager()) {}

void QZCMirelleActionKind::read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) {
  auto session = session_;
  QZMirelleOperationType operation = operation_;
  auto task = session->GETWithAPI(
      kAccountKindsBindStatusAPI, os::Value::object(),
      [session, done, operation, owner = action.owner](const os::Value& data) {
        if (!data.is_object()) {
          done(QZCActionRead::failed(true));  // an answer that does not tell the status
          return;
        }
        QZCMirelleBindStatus status = QZCMirelleBindStatus::from(data);
        // The account the service holds is the one every page of his shows.
        if (auto profile = QZCSessionFacts::sharedInstance().profileOf(owner)) profile->mirelleAccount = status.account;
        if (!status.shows(operation)) {
          // Not made (yet): a repeat is answered "already bound" (2018) or "not bound" (2017) should the
          // first be carried out after all.
          done(QZCActionRead::notMadeYet(data));
          return;
        }
        done(QZCActionRead::settled(QZCActionKeeper::kDoneOutcome,
                                    std::string(operation == QZMirelleOperationTypeBind ? kQZCMirelleBindDoneText : kQZCMirelleUnbindDoneText), data));
      },
      [session, done](const os::ErrorRef& error) { done(QZCActionRead::failedWith(error)); });
  if (!task) accountKindsNotSent(done);
}

std::string QZCMirelleActionKind::notMadeMessage(const QZCKeptAction&) const { return kQZRealNameNotDoneText; }

bool QZCMirelleActionKind::isAlreadyDone(const QZCKeptAction&, const os::ErrorRef& error) const {
  if (!error || error->domain() != kQZDovovezIVEErrorDomain) return false;
  return error->code() == (operation_ == QZMirelleOperationTypeBind ? kQZRealNameAlreadyBoundCode : kQZRealNameNotBoundCode);
}

void QZCProfileRegisterActionKinds() {
  QZCMobileChangeActionKind::ensureRegistered();
  QZCMirelleActionKind::ensureRegistered();
  QZCUnconfirmedWithdrawal::ensureRegistered();
}
