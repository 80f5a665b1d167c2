#pragma once
// The sandbox's state in one SQLite file: settings, courier companies, couriers with their accounts,
// access tokens, gateway sessions, SMS codes, orders and the configuration centre's entries.
// The first open creates the schema and the fixture data (docs/sandbox.md).
//
// One connection serves every thread; callers that read and then write hold lock() across both.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "os/storage/Database.h"

namespace sandbox {

// Fixture position: the location simulator's default position, where the fixture orders wait.
inline constexpr double kFixtureLatitude = 30.274085;
inline constexpr double kFixtureLongitude = 120.155070;
inline constexpr std::int64_t kValidAccountId = 10001;
inline constexpr std::int64_t kExpiredAccountId = 10002;
inline constexpr std::int64_t kDefaultSessionLifetimeSeconds = 7 * 86400;
inline constexpr std::int64_t kDefaultLoginProofLifetimeSeconds = 86400;

// A login on the push broker.
struct BrokerLogin {
  std::string username;
  std::string password;
};

// What one device may do on the push broker: the login its courier was issued (the password only as
// its salted hash), and the app, device and courier whose topics it reaches.
struct DeviceGrant {
  std::string username;
  std::string passwordHash;
  std::string app;
  std::string device;
  std::string userId;
};

// What one simulated phone may do on the broker: the login `courier-sandbox app-settings` made for the
// account the phone is set up for (the password only as its salted hash here), and the numbers whose
// SMS it reads: the account's own phone, and the number bound to the account now.
struct PhoneGrant {
  std::string username;
  std::string passwordHash;
  std::int64_t accountId = 0;
  std::vector<std::string> numbers;
  bool operator==(const PhoneGrant&) const = default;
};

struct Company {
  std::string cpCode, name, partnerCode, logoUrl;
};

// Account statuses of the app login: 1 mobile not bound, 5 under review, 6 review failed, 7 verified,
// 10 registered.
struct Courier {
  std::int64_t accountId = 0;
  std::string mirelleUserId, mirelleLoginAccount, mirelleOpenId, realName, bizUid;
  std::int64_t openId = 0;
  std::int64_t status = 1;
  std::string mobile, cpCode, postmanId;
  // Profile once registered with a company (empty qzUserId: not yet). The gateway's user id is the
  // account id as decimal text.
  std::string qzUserId, cpUserId, name, avatarUrl, company, employeeNo, duty, workStation, city, identityCard,
      userAgent, deviceId;
  std::int64_t companyType = 0;
  bool opened = true;
  std::string notOpenAnnounce;
};

struct Token {
  std::string token;
  std::int64_t expireTime = 0;  // ms since 1970
};

// An SMS code sent to a mobile. `purpose` names the procedure ("bind" for the shell's binding, and the
// module's "member.bind", "member.unbind", "member.device"); `securityCode` ties a send of the module's
// procedures to its check; `tries` counts the wrong codes typed against it.
struct SmsCode {
  std::int64_t id = 0;
  std::string mobile, code;
  std::int64_t accountId = 0, created = 0;  // created: ms since 1970
  bool used = false;
  std::int64_t tries = 0;
  std::string purpose = "bind", securityCode, deviceId;
};

// A partner company's own sign-in: the account, its salted slow hash of the password as the app sends
// it, and the sign-in account it stands for.
struct PasswordAccount {
  std::string loginAccount, cpCode, salt, hash;
  std::int64_t accountId = 0, iterations = 0;
};

// Wrong passwords of the partner sign-in for one login account (one the sandbox knows or not): how
// many since the last success or the last lock's end, and when the one that locked the account came
// (ms since 1970; 0 while it is not locked).
struct PasswordTries {
  std::int64_t wrong = 0;
  std::int64_t lockedAt = 0;
};

// The fixture accounts by name (`courier-sandbox accounts`): registered, expired, new, review,
// city-not-open, changed-device, frozen, partner.
struct FixtureAccount {
  std::string name;
  std::int64_t accountId = 0;
  std::string phone;  // the number of the phone its courier holds (where his SMS arrive)
  std::string shows;  // what signing in with it shows
};
const std::vector<FixtureAccount>& fixtureAccounts();
std::optional<FixtureAccount> fixtureAccount(const std::string& name);

struct ConfigEntry {
  std::string majorKey;
  std::int64_t version = 0;
  os::Value data;
};

// Whether a courier is on duty, and his automatic on-duty switch. A courier never switched is on duty.
struct DutyState {
  bool online = true;
  bool autoOnline = false;
};

enum class GrabOutcome { Grabbed, AlreadyTaken, NoSuchGroup };

// A task group a courier grabbed: its record, when he grabbed it (ms since 1970) and its status (20 to
// pick up, 30 waybill number due, 40 finished, -1 cancelled).
struct GrabbedGroup {
  os::Value record;
  std::int64_t grabbed = 0;
  std::int64_t status = 20;
};

// The phone numbers behind one order of a group, and its waybill number once the courier has returned
// one (empty before). Kept apart from the group's record, which the grab list hands to every courier.
struct OrderParties {
  std::string orderId, taskGroupId, senderMobile, receiverMobile, mailNo;
};

// The sandbox's clock, ms since 1970: the machine's, moved on by what a road asked of it
// (SandboxState::advanceClock, `courier-sandbox clock`); every rule of the service that reads the time
// reads it here.
std::int64_t nowMillis();
std::int64_t clockOffsetMillis();
// The sandbox's clock stands still at `millis` (ms since 1970) and moves only by advanceClock; the
// state opened next keeps it for every process of its folder (`serve --clock-at`). 0: it runs again.
void stopClockAt(std::int64_t millis);

class SandboxState {
 public:
  // Opens (creating with the fixture) the state database; nullptr with the reason in `error`.
  static std::unique_ptr<SandboxState> open(const std::filesystem::path& file, std::string* error);

  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }
  // The connection itself, for features that keep tables of their own (hold lock() while using it).
  os::storage::Database& database() { return *db_; }

  std::optional<std::string> setting(const std::string& key);
  void setSetting(const std::string& key, const std::string& value);
  // Moves the sandbox's clock on by `millis` (kept in the state folder for every process of it); the
  // offset from the machine's clock now.
  std::int64_t advanceClock(std::int64_t millis);

  std::vector<Company> companies();
  std::optional<Company> company(const std::string& cpCode);

  std::optional<Courier> courierByAccount(std::int64_t accountId);
  std::optional<Courier> courierByLogin(const std::string& cpCode, const std::string& cpUserId);
  std::optional<Courier> courierByUserId(const std::string& qzUserId);
  std::optional<Courier> courierByPaymentUser(const std::string& mirelleUserId);
  std::optional<Courier> courierByMobile(const std::string& mobile);
  // A new account for a payment user who has never signed in (status 1); its account id.
  Courier createAccount(const std::string& mirelleUserId, const std::string& mirelleOpenId);
  bool saveCourier(const Courier& courier);

  // A new access token for the account, valid for `lifetimeMs` from now (negative: already expired).
  Token issueToken(std::int64_t accountId, std::int64_t lifetimeMs, const std::string& fixture = "");
  // Whether `token` is an unexpired access token of the account.
  bool tokenValid(std::int64_t accountId, const std::string& token);
  // The courier signed out: the account's tokens issued up to `issuedBy` (ms since 1970) end, so a copy
  // of one kept by whoever held the phone (a backup) is refused with 2022; one issued since, a sign-in
  // that came later, stays. How many ended.
  int revokeTokens(std::int64_t accountId, std::int64_t issuedBy);
  // A new sign-in proof for the account: what the app login (and the partner password sign-in) hands
  // the app, which every later request about the account must carry. It lives for the setting
  // "login.proof.lifetime" (seconds), else a day, and replaces the account's earlier proofs.
  std::string issueLoginProof(std::int64_t accountId);
  // The account an unexpired proof was issued for.
  std::optional<std::int64_t> loginProofAccount(const std::string& proof);
  // Ends every sign-in proof of the courier (his log-out); how many ended.
  int endLoginProofs(std::int64_t accountId);
  // The token the fixture courier `name` ("valid" or "expired") holds.
  std::optional<Token> fixtureToken(const std::string& name);

  // The push broker's device logins: one per app, device and courier, made at the courier's module
  // login. A new one replaces the courier's logins (on this device and his others, under any app key);
  // other couriers' logins on the same device (a shared phone) stay, and the new one is the device's
  // current login.
  bool replaceDeviceGrant(const DeviceGrant& grant);
  // The device's current login as it stood at `before` (ms since 1970): the latest issued before then.
  std::optional<DeviceGrant> currentDeviceGrant(const std::string& app, const std::string& device, std::int64_t before);
  // Ends the courier's login on the device when it was issued before `issuedBefore` (ms since 1970): he
  // signed out there. A login issued since (a sign-in that came later) stays. The login that ended.
  std::optional<DeviceGrant> removeDeviceGrant(const std::string& app, const std::string& device, const std::string& userId,
                                               std::int64_t issuedBefore);
  // Ends the courier's logins on every device but `keptDevice` (his device changed). How many ended.
  int removeCourierGrantsExcept(const std::string& userId, const std::string& keptDevice);
  std::vector<DeviceGrant> deviceGrants();
  // The courier of the device's current login.
  std::optional<std::string> deviceGrantUser(const std::string& app, const std::string& device);

  // The simulated phone's broker login of the account, once made (it is kept: the same one each time
  // app-settings asks); and its making. Every phone login with the numbers it reads now.
  std::optional<BrokerLogin> phoneLogin(std::int64_t accountId);
  bool savePhoneLogin(std::int64_t accountId, const BrokerLogin& login, const std::string& passwordHash);
  std::vector<PhoneGrant> phoneGrants();

  // A new gateway session for the courier on a device (an empty id is a device of its own). It replaces
  // the courier's earlier sessions on that device; those on other devices stay.
  std::string createSession(const std::string& qzUserId, const std::string& deviceId);
  // The courier signed out on the device: his sessions there opened up to `openedBy` (ms since 1970) end,
  // so a copy of one is refused; a login since, and his sessions on other devices, stay. How many ended.
  int endSessions(const std::string& qzUserId, const std::string& deviceId, std::int64_t openedBy);
  // The session exists, is the user's, and is younger than the session lifetime.
  bool sessionValid(const std::string& sessionId, const std::string& qzUserId);
  // How long a session lives: the setting "session.lifetime" (whole seconds above 0), else 7 days.
  std::int64_t sessionLifetimeSeconds();

  void storeSmsCode(const SmsCode& code);
  std::optional<SmsCode> lastSmsCode(std::int64_t accountId);
  std::optional<SmsCode> lastSmsCodeForMobile(const std::string& mobile);
  // The last code sent to the mobile for this account's procedure (and, for a changed device, this
  // device): what the one-a-minute allowance of that sender counts.
  std::optional<SmsCode> lastSmsCodeSent(const std::string& mobile, std::int64_t accountId, const std::string& purpose,
                                         const std::string& deviceId);
  // How many codes of the procedure went to the mobile at or after `sinceMs` (ms since 1970), from
  // every account and device together.
  std::int64_t countSmsCodesSent(const std::string& mobile, const std::string& purpose, std::int64_t sinceMs);
  void markSmsCodeUsed(std::int64_t id);
  // The code of the module's procedures that a send answered with this security code.
  std::optional<SmsCode> smsCodeBySecurityCode(const std::string& securityCode);
  // One more wrong code typed against the code; the new count.
  std::int64_t countWrongSmsCode(std::int64_t id);

  // Target ids of the authorisation requests the sandbox signed, with the time (ms) it signed them.
  void recordAuthTarget(const std::string& targetId);
  std::optional<std::int64_t> authTargetSigned(const std::string& targetId);
  // Takes the target's one exchange; false when it was exchanged before or never signed.
  bool useAuthTarget(const std::string& targetId);

  // Records a signed request (its app key and sign) seen at `now` (ms); false when the same one was
  // recorded within `keepMs` before, that is, when this is a replay. Older records are forgotten.
  bool recordSignedRequest(const std::string& appKey, const std::string& sign, std::int64_t now, std::int64_t keepMs);

  std::optional<PasswordAccount> passwordAccount(const std::string& loginAccount);
  void savePasswordAccount(const PasswordAccount& account);
  PasswordTries passwordTries(const std::string& loginAccount);
  // One more wrong password for the login account; the new count. Reaching `lockAt` locks it from now.
  std::int64_t countWrongPassword(const std::string& loginAccount, std::int64_t lockAt);
  // No wrong password any more (a success, the lock's end, the sandbox's unlock command); false when
  // none was counted.
  bool clearWrongPasswords(const std::string& loginAccount);

  // Task groups in the grab list's record form. A group is open until a courier grabs it; then the
  // grabbing courier's qz_user_id (courier_id) and the time (grabbed, ms) are kept on its row.
  void insertOrder(const std::string& taskGroupId, const std::string& toUser, const os::Value& record);
  std::vector<os::Value> orders();
  std::vector<os::Value> openOrders();  // not grabbed yet, oldest first
  std::optional<os::Value> order(const std::string& taskGroupId);
  // The courier who grabbed the group; absent while it is open or unknown.
  std::optional<std::string> grabbingCourier(const std::string& taskGroupId);
  // Takes the group for the courier unless someone has it already (one atomic update).
  GrabOutcome grabOrder(const std::string& taskGroupId, const std::string& courierId);
  std::vector<os::Value> ordersGrabbedBy(const std::string& courierId);  // the latest grab first
  std::vector<GrabbedGroup> groupsGrabbedBy(const std::string& courierId);  // the latest grab first
  // Moves a group to another status (20, 30, 40, -1); false when there is no such group.
  bool setGroupStatus(const std::string& taskGroupId, std::int64_t status);
  // The user whose live session this is (absent for an unknown or expired session).
  std::optional<std::string> sessionUser(const std::string& sessionId);

  void insertOrderParties(const OrderParties& parties);
  // Gives the order its waybill number; false when the order is unknown or another order has the number.
  bool setWaybillNumber(const std::string& orderId, const std::string& mailNo);
  std::optional<OrderParties> orderParties(const std::string& orderId);
  std::optional<OrderParties> orderPartiesByWaybill(const std::string& mailNo);

  DutyState duty(const std::string& qzUserId);
  void setDuty(const std::string& qzUserId, const DutyState& duty);

  std::vector<ConfigEntry> configEntries();

  // The connection, for features that keep tables of their own (each creates its tables).
  std::shared_ptr<os::storage::Database> databaseHandle() const { return db_; }

 private:
  explicit SandboxState(std::shared_ptr<os::storage::Database> db) : db_(std::move(db)) {}
  bool createSchemaAndFixture(std::string* error);
  bool addRoadAccounts(std::string* error);
  std::optional<Courier> readCourier(os::storage::Statement& s);

  std::shared_ptr<os::storage::Database> db_;
  std::recursive_mutex mutex_;
};

// The stored form of a partner password as the app sends it (lower-case hex MD5 of the hex MD5 of the
// typed text): PBKDF2-HMAC-SHA256 over it with the salt, as lower-case hex.
std::string passwordHash(const std::string& sent, const std::string& salt, std::int64_t iterations);
inline constexpr std::int64_t kPasswordIterations = 120000;

// A random token of `bytes` random bytes as lower-case hex.
std::string randomHex(std::size_t bytes);

}  // namespace sandbox
