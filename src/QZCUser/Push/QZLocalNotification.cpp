/*
 * Builds local notifications and hands them to the system's notification manager, which keeps the
 * schedule; this class holds no list of its own. Scheduling first compares the system version,
 * registers the category with its two actions where supported, and then refers to that category by
 * its identifier. Cancelling by order relies on the sender having put the order id into the user
 * information under QZOrderNotificationKey.
 */
#include "QZCUser/Push/QZLocalNotification.h"

#include <cctype>
#include <memory>
#include <mutex>

#include "os/foundation/DateFormatter.h"
#include "os/foundation/Device.h"

namespace {

// The registered category and the notification must carry the same identifier for the actions to
// appear, so both take it from here.
constexpr const char* kCategoryIdentifier = "alert";

// Compares two version texts the way numbers in text compare: runs of digits by their value, other
// characters one by one ("10.0" is later than "8.2"). Negative, zero or positive.
int compareNumerically(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      std::string da = a.substr(i, ei - i), db = b.substr(j, ej - j);
      // Leading zeros do not count, so "08" equals "8". For a run of zeros alone the search finds
      // nothing, and the minimum then limits the erase to the whole run, making "0" equal "00".
      da.erase(0, std::min(da.find_first_not_of('0'), da.size()));
      db.erase(0, std::min(db.find_first_not_of('0'), db.size()));
      // Without leading zeros the longer run is the larger number: "10" against "8" is two digits
      // against one. Nothing is converted to an integer, so a long run cannot overflow.
      if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
      // Runs of equal length order as text just as they do by value.
      if (int c = da.compare(db)) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
    } else {
      // The unsigned comparison keeps bytes above 127 after the ASCII characters, whether or not
      // plain char is signed.
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
      ++i;
      ++j;
    }
  }
  // When one text is the start of the other, the longer is later: "8.0.1" ranks above "8.0", and
  // "8" below "8.0".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// The actionable category: open the app, or close the notification in the background.
os::notify::NotificationCategory alertCategory() {
  os::notify::NotificationAction accept;
  accept.identifier = "accept";
  accept.title = "启动应用";
  // Foreground activation brings the application up when the action is chosen; the other action
  // leaves it in the background.
  accept.activationMode = os::notify::ActivationMode::Foreground;

  os::notify::NotificationAction reject;
  reject.identifier = "reject";
  reject.title = "关闭";
  reject.activationMode = os::notify::ActivationMode::Background;
  reject.authenticationRequired = true;
  reject.destructive = true;

  os::notify::NotificationCategory category;
  category.identifier = kCategoryIdentifier;
  category.setActions({accept, reject}, os::notify::ActionContext::Minimal);
  return category;
}

}  // namespace

QZLocalNotification& QZLocalNotification::sharedInstance() {
  static std::once_flag once;
  static std::shared_ptr<QZLocalNotification> instance;
  // Threads arriving together wait until the one instance is made, and all get the same object.
  std::call_once(once, [] { instance = std::make_shared<QZLocalNotification>(); });
  return *instance;
}

void QZLocalNotification::sendLocalNotification(const std::optional<std::string>& body, const os::Value& userInfo) {
  // No fire date or category is set, so this form is shown straight away and carries none of the
  // custom actions.
  os::notify::LocalNotification notification;
  notification.alertBody = body;
  notification.alertAction = "打开应用";
  notification.userInfo = userInfo;
  os::notify::NotificationManager::shared().presentLocalNotificationNow(notification);
}

void QZLocalNotification::createCommonLocalNotification(std::optional<os::Date> fireDate,
                                                        const std::optional<std::string>& title,
                                                        const std::optional<std::string>& content,
                                                        const os::Value& userInfo) {
  auto& manager = os::notify::NotificationManager::shared();
  std::string systemVersion = os::deviceDescription().systemVersion;
  // Comparing runs of digits matters here: as plain text "10.0" would sort before "8.0" and lose
  // the actions.
  bool actionable = compareNumerically(systemVersion, "8.0") >= 0;
  if (actionable) {
    os::notify::UserNotificationSettings settings;
    settings.types = os::notify::NotificationTypeAlert | os::notify::NotificationTypeSound;
    settings.categories = {alertCategory()};
    // Registration comes before scheduling so that the category is known when the notification
    // names it. It is repeated with the same settings at each call.
    manager.registerUserNotificationSettings(settings);
  }

  os::notify::LocalNotification notification;
  // On older systems the category stays unset, since none was registered.
  if (actionable) notification.category = kCategoryIdentifier;
  notification.hasAction = true;
  notification.fireDate = fireDate;
  notification.timeZone = os::deviceTimeZoneName();
  notification.repeatInterval = os::notify::RepeatInterval::None;
  notification.alertAction = "启动应用";
  notification.soundName = os::notify::kDefaultSoundName;
  notification.userInfo = userInfo;
  // The title needs a later system than the actions do: 8.1 gets the actions and the body, 8.2 the
  // title as well.
  if (os::doubleValue(systemVersion) >= 8.2) notification.alertTitle = title;
  notification.alertBody = content;
  manager.scheduleLocalNotification(notification);
}

void QZLocalNotification::handleNotification(const os::notify::LocalNotification& notification) {
  auto& manager = os::notify::NotificationManager::shared();
  if (!manager.isApplicationActive()) manager.cancelLocalNotification(notification);
}

void QZLocalNotification::cancelNotification(const os::Value& orderId) {
  if (orderId.is_null()) return;  // an absent id equals nothing
  auto& manager = os::notify::NotificationManager::shared();
  for (const auto& notification : manager.scheduledLocalNotifications()) {
    if (os::valueForKey(notification.userInfo, QZOrderNotificationKey) == orderId) {
      manager.cancelLocalNotification(notification);
      // One call cancels one notification at most, so an order with two scheduled needs two calls.
      // Leaving at once also means the loop does not go on after the schedule has changed.
      break;
    }
  }
}

void QZLocalNotification::cancelAllNotification() { os::notify::NotificationManager::shared().cancelAllLocalNotifications(); }

void QZLocalNotification::sentOrderStatusDidChangeNotification(const os::Value& message, long msgType) {
  (void)message;
  (void)msgType;
}
