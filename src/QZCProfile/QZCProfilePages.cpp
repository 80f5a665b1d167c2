/*
 * Ties five page classes to the text names that other screens use to open them, behind a guard
 * that makes repeated calls harmless.
 */
#include "QZCProfile/QZCProfilePages.h"

#include <mutex>

#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"
#include "QZCProfile/Pickup/QZPickupDetailViewController.h"
#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"
#include "QZCProfile/Punishment/QZPunishDetailViewController.h"
#include "QZCProfile/Wallet/QZMyWalletNewViewController.h"
#include "ui/QZCURLRouteProtocols.h"

void QZCProfileRegisterPages() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The quoted text is what a caller looks up, so renaming a class here must leave the string
    // alone or change its callers too.
    QZCRegisterPageClass<QZPersonelViewController>("QZPersonelViewController");
    QZCRegisterPageClass<QZPunishDetailViewController>("QZPunishDetailViewController");
    QZCRegisterPageClass<QZMyWalletNewViewController>("QZMyWalletNewViewController");
    QZCRegisterPageClass<QZPickupDetailViewController>("QZPickupDetailViewController");
    QZCRegisterPageClass<QZPostmanInfoNewViewController>("QZPostmanInfoNewViewController");
  });
}
