/*
 * Keeps the sandbox's whole server state in one SQLite database: couriers, tokens, sessions, SMS
 * codes, password and broker logins, orders and settings. SandboxState::open creates or extends
 * the tables, settles the clock and writes the fixture accounts once, before the state is handed
 * out. After that each request is a short prepared statement run under lock(), and methods call
 * one another while holding it, so the lock has to be re-entrant. Times are milliseconds from
 * nowMillis, which can be stopped or moved on, so expiry can be tried without waiting. One-time
 * decisions, such as grabbing an order or using an auth target, rest on a conditional write and
 * the number of rows it changed.
 */
#include "tools/sandbox/SandboxState.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "os/security/Digest.h"
#include "os/security/Encoding.h"
#include "os/foundation/Text.h"
#include "os/security/Random.h"
#include "tools/sandbox/Account.h"
#include "tools/sandbox/Verification.h"

namespace sandbox {

using os::storage::SQL;
using os::storage::Statement;

namespace {
// How far the sandbox's clock stands ahead of the machine's (own setting "clock.offset", milliseconds),
// or of where it was stopped (own setting "clock.stopped", ms since 1970; 0: it runs).
std::atomic<std::int64_t> gClockOffsetMs{0};
// Atomic because nowMillis reads both values without the state's lock. They are a copy in memory:
// the lasting values sit in the settings table and are read back when a state is opened.
std::atomic<std::int64_t> gClockStoppedMs{0};
}  // namespace

// Adds the offset to a stopped clock as well as to a running one, so a stopped clock still moves
// by advanceClock. Stopped at 1000 with an offset of 500 it gives 1500 on each call.
std::int64_t nowMillis() {
  std::int64_t stopped = gClockStoppedMs.load();
  std::int64_t base = stopped ? stopped
                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  return base + gClockOffsetMs.load();
}

// Touches only the values in memory. Call it before SandboxState::open, which writes a stopped
// clock into the settings; the offset goes back to 0 so that the clock reads exactly the given
// time. Passing 0 lets the clock run.
void stopClockAt(std::int64_t millis) {
  gClockStoppedMs.store(millis);
  gClockOffsetMs.store(0);
}

std::int64_t clockOffsetMillis() { return gClockOffsetMs.load(); }

// Moves add up, since the new offset starts from the stored one: "5000" and a move of 2000 store
// "7000". The setting is written first and the value in memory follows, both under the lock, so
// that two threads moving the clock cannot lose one move.
std::int64_t SandboxState::advanceClock(std::int64_t millis) {
  auto guard = lock();
  // A negative move counts as 0, so this method cannot turn the clock back. A missing setting
  // reads as "0".
  std::int64_t offset = std::stoll(setting("clock.offset").value_or("0")) + std::max<std::int64_t>(0, millis);
  setSetting("clock.offset", std::to_string(offset));
  gClockOffsetMs.store(offset);
  return offset;
}

// Gives two characters for each byte, so 24 bytes make a text of 48. When no random bytes can be
// had the result is empty, which is why lookups by token, proof or session id refuse an empty text
// before they ask the database.
std::string randomHex(std::size_t bytes) {
  auto random = os::security::randomBytes(bytes);
  return random ? os::security::hexEncode(*random) : std::string();
}

namespace {

// The LL keeps the arithmetic in 64 bits. Thirty of these days are 2,592,000,000 ms, more than a
// 32-bit int holds.
constexpr std::int64_t kStateDayMs = 86400LL * 1000;

// Runs at every open, which IF NOT EXISTS allows, but it never changes a table that is already
// there. A new column for an existing table therefore also needs an ALTER step in
// createSchemaAndFixture. The index couriers_user leaves out empty user ids, so many couriers may
// have none while a real id stays unique. The nullable mail_no is UNIQUE too, and SQLite lets any
// number of rows hold NULL there.
constexpr SQL kSchema = R"SQL(
PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS companies (
  cp_code TEXT PRIMARY KEY, name TEXT NOT NULL, partner_code TEXT NOT NULL, logo_url TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS couriers (
  account_id INTEGER PRIMARY KEY, mirelle_user_id TEXT UNIQUE, mirelle_login_account TEXT, mirelle_open_id TEXT,
  real_name TEXT, biz_uid TEXT, open_id INTEGER, status INTEGER NOT NULL, mobile TEXT, cp_code TEXT,
  postman_id TEXT, qz_user_id TEXT, cp_user_id TEXT, name TEXT, avatar_url TEXT, company TEXT,
  company_type INTEGER, employee_no TEXT, duty TEXT, work_station TEXT, city TEXT, identity_card TEXT,
  user_agent TEXT, device_id TEXT, opened INTEGER NOT NULL DEFAULT 1, not_open_announce TEXT);
CREATE UNIQUE INDEX IF NOT EXISTS couriers_user ON couriers (qz_user_id) WHERE qz_user_id <> '';
CREATE TABLE IF NOT EXISTS tokens (
  token TEXT PRIMARY KEY, account_id INTEGER NOT NULL, expire_time INTEGER NOT NULL, fixture TEXT NOT NULL,
  issued INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sessions (
  session_id TEXT PRIMARY KEY, qz_user_id TEXT NOT NULL, created INTEGER NOT NULL, device_id TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS sms_codes (
  id INTEGER PRIMARY KEY AUTOINCREMENT, mobile TEXT NOT NULL, account_id INTEGER NOT NULL, code TEXT NOT NULL,
  created INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS orders (
  task_group_id TEXT PRIMARY KEY, to_user TEXT NOT NULL, created INTEGER NOT NULL, status INTEGER NOT NULL,
  record TEXT NOT NULL, courier_id TEXT, grabbed INTEGER);
CREATE TABLE IF NOT EXISTS order_parties (
  order_id TEXT PRIMARY KEY, task_group_id TEXT NOT NULL, sender_mobile TEXT NOT NULL,
  receiver_mobile TEXT NOT NULL, mail_no TEXT UNIQUE);
CREATE TABLE IF NOT EXISTS duty (
  qz_user_id TEXT PRIMARY KEY, online INTEGER NOT NULL, auto_online INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS config (major_key TEXT PRIMARY KEY, version INTEGER NOT NULL, data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS auth_targets (
  target_id TEXT PRIMARY KEY, signed INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS login_proofs (
  proof TEXT PRIMARY KEY, account_id INTEGER NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS password_accounts (
  login_account TEXT PRIMARY KEY, account_id INTEGER NOT NULL, cp_code TEXT NOT NULL, salt TEXT NOT NULL,
  hash TEXT NOT NULL, iterations INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS password_tries (
  login_account TEXT PRIMARY KEY, wrong INTEGER NOT NULL, locked_at INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS broker_logins (
  username TEXT PRIMARY KEY, app TEXT NOT NULL, device TEXT NOT NULL, user_id TEXT NOT NULL, hash TEXT NOT NULL,
  issued INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS phone_logins (
  account_id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE, password TEXT NOT NULL, hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS seen_requests (
  app_key TEXT NOT NULL, sign TEXT NOT NULL, seen INTEGER NOT NULL, PRIMARY KEY (app_key, sign));
)SQL";



// Every column of a courier, in the order readCourier takes them.
#define SELECT_COURIER                                                                                       \
  "SELECT account_id, mirelle_user_id, mirelle_login_account, mirelle_open_id, real_name, biz_uid, open_id, " \
  "status, mobile, cp_code, postman_id, qz_user_id, cp_user_id, name, avatar_url, company, company_type, "     \
  "employee_no, duty, work_station, city, identity_card, user_agent, device_id, opened, not_open_announce "     \
  "FROM couriers"

// The text n has to be a single digit and differ between couriers: it completes fixed-length
// numbers and keeps mirelle_user_id unique. With 10003 and "3" the mobile becomes 13800000003, the
// open id 710003 and the user id "10003". The result is a complete, registered courier;
// addRoadAccounts then alters single fields to make the other cases.
Courier fixtureCourier(std::int64_t accountId, const std::string& n, const std::string& name) {
  Courier c;
  c.accountId = accountId;
  c.mirelleUserId = "208800000000000" + n;
  c.mirelleLoginAccount = "courier" + n + "@pay.example";
  c.mirelleOpenId = "0200" + n + "0000000000000000000" + n;
  c.realName = name;
  c.bizUid = "biz-" + std::to_string(accountId);
  c.openId = 700000 + accountId;
  c.status = 10;
  c.mobile = "1380000000" + n;
  c.cpCode = "SBX";
  c.postmanId = "P" + std::to_string(accountId);
  c.qzUserId = std::to_string(accountId);  // the gateway's user id is the account id
  c.cpUserId = "SBX100" + n;
  c.name = name;
  c.avatarUrl = "";
  c.company = "沙盒速递";
  c.companyType = 1;
  c.employeeNo = "E100" + n;
  c.duty = "快递员";
  c.workStation = "西湖网点";
  c.city = "杭州市";
  c.identityCard = "33010619900101000" + n;
  c.opened = true;
  return c;
}

}  // namespace

// The order matters: the tables, the clock and the accounts must be in place before
// setUpVerificationState works on the same state, which also gets the folder the database lies in.
// If a step fails the half-built state is dropped and null comes back. The error text is optional,
// so callers may pass null for it.
std::unique_ptr<SandboxState> SandboxState::open(const std::filesystem::path& file, std::string* error) {
  os::ErrorRef err;
  auto db = os::storage::Database::open(file, &err);
  if (!db) {
    if (error) *error = "cannot open " + file.string() + (err ? ": " + err->localizedDescription().value_or("") : "");
    return nullptr;
  }
  // Several processes can use one state folder, so a statement that meets another's write lock
  // waits for a while before it fails.
  db->setBusyTimeout(5);
  std::unique_ptr<SandboxState> state(new SandboxState(db));
  if (!state->createSchemaAndFixture(error)) return nullptr;
  if (!setUpVerificationState(*state, file.parent_path(), error)) return nullptr;
  return state;
}

// Runs at every open and has to be repeatable: each step first checks whether its work is done.
// The clock comes before the fixture rows because issueToken reckons expiry from nowMillis, and
// the column steps come before any statement that names those columns.
bool SandboxState::createSchemaAndFixture(std::string* error) {
  os::ErrorRef err;
  if (!db_->exec(kSchema, &err)) {
    if (error) *error = "cannot set up the state database: " + (err ? err->localizedDescription().value_or("") : "");
    return false;
  }
  // The clock a road stopped (`serve --clock-at`) or moved on (`courier-sandbox clock`) holds for every
  // process of the state folder.
  if (std::int64_t stopped = gClockStoppedMs.load()) {
    // A clock stopped in this process wins over the one stored in the folder. The offset is stored
    // with it, because otherwise the later read of "clock.offset" would add an older move to the
    // stop: an old offset of 3600000 would put the clock an hour past the chosen time.
    setSetting("clock.stopped", std::to_string(stopped));
    setSetting("clock.offset", std::to_string(gClockOffsetMs.load()));
  } else if (auto at = setting("clock.stopped")) {
    // Nothing was stopped here, so a stop made earlier by another process is taken over.
    gClockStoppedMs.store(std::stoll(*at));
  }
  if (auto offset = setting("clock.offset")) gClockOffsetMs.store(std::stoll(*offset));
  // State folders made before orders could be grabbed get the grabbing courier's columns.
  if (!db_->prepare("SELECT courier_id, grabbed FROM orders LIMIT 0") &&
      (!db_->exec("ALTER TABLE orders ADD COLUMN courier_id TEXT", &err) ||
       !db_->exec("ALTER TABLE orders ADD COLUMN grabbed INTEGER", &err))) {
    if (error) *error = "cannot extend the orders table: " + (err ? err->localizedDescription().value_or("") : "");
    return false;
  }
  // State folders made before sessions were per device: their sessions count as of no device.
  if (!db_->prepare("SELECT device_id FROM sessions LIMIT 0") &&
      !db_->exec("ALTER TABLE sessions ADD COLUMN device_id TEXT NOT NULL DEFAULT ''", &err)) {
    if (error) *error = "cannot extend the sessions table: " + (err ? err->localizedDescription().value_or("") : "");
    return false;
  }
  // State folders made before tokens were revoked at sign-out: their tokens count as issued at 0.
  if (!db_->prepare("SELECT issued FROM tokens LIMIT 0") &&
      !db_->exec("ALTER TABLE tokens ADD COLUMN issued INTEGER NOT NULL DEFAULT 0", &err)) {
    if (error) *error = "cannot extend the tokens table: " + (err ? err->localizedDescription().value_or("") : "");
    return false;
  }
  // State folders made before the module's SMS procedures get their columns.
  auto extend = [&](SQL probe, SQL alter) {
    // Preparing the probe is the whole test: SQLite refuses to prepare a query that names an
    // unknown column, and the query is never run. Only then is the column added, so a second open
    // changes nothing.
    if (db_->prepare(probe) || db_->exec(alter, &err)) return true;
    if (error) *error = "cannot extend the sms_codes table: " + (err ? err->localizedDescription().value_or("") : "");
    return false;
  };
  // The schema creates sms_codes without these four columns, so a new state folder gets them here
  // as well. Each is probed by itself, so a run that ended between two of them goes on where it
  // stopped. Rows from before count as purpose 'bind', which is what lastSmsCode looks for.
  if (!extend("SELECT tries FROM sms_codes LIMIT 0", "ALTER TABLE sms_codes ADD COLUMN tries INTEGER NOT NULL DEFAULT 0") ||
      !extend("SELECT purpose FROM sms_codes LIMIT 0",
              "ALTER TABLE sms_codes ADD COLUMN purpose TEXT NOT NULL DEFAULT 'bind'") ||
      !extend("SELECT security_code FROM sms_codes LIMIT 0",
              "ALTER TABLE sms_codes ADD COLUMN security_code TEXT NOT NULL DEFAULT ''") ||
      !extend("SELECT device_id FROM sms_codes LIMIT 0",
              "ALTER TABLE sms_codes ADD COLUMN device_id TEXT NOT NULL DEFAULT ''")) {
    return false;
  }
  // Made once for each state folder and then kept, so that processes opening the folder one after
  // another find the same value.
  if (!setting("payment.app.secret")) setSetting("payment.app.secret", randomHex(32));
  if (!setUpAccountState(*this, error)) return false;
  // The marker says that the base rows are in. The road accounts have a marker of their own, so a
  // folder that has only the base rows still gets them.
  if (setting("fixture")) return addRoadAccounts(error);
  bool ok = db_->transaction([&] {
    auto company = db_->prepare("INSERT INTO companies (cp_code, name, partner_code, logo_url) VALUES (?, ?, ?, ?)");
    const Company companies[] = {{"SBX", "沙盒速递", "SBX-STD", "https://static.courier.example/cp/sbx.png"},
                                 {"LQX", "蓝鹊快运", "LQX-STD", "https://static.courier.example/cp/lqx.png"}};
    for (const auto& c : companies) {
      // The statement is used again for each company. SQLite refuses new bindings on a statement
      // that has been stepped and not reset, so the second company could not be bound without
      // this.
      company->reset();
      if (!company->bind(1, c.cpCode) || !company->bind(2, c.name) || !company->bind(3, c.partnerCode) ||
          !company->bind(4, c.logoUrl) || !company->execute()) {
        return false;
      }
    }
    Courier valid = fixtureCourier(kValidAccountId, "1", "张三");
    Courier expired = fixtureCourier(kExpiredAccountId, "2", "李四");
    if (!saveCourier(valid) || !saveCourier(expired)) return false;
    // Both tokens are reckoned from the sandbox's clock: the first lasts 30 days and the second
    // ended a day ago. They are written only with the fixture, so moving the clock on by 30 days
    // makes the first fail tokenValid as well.
    issueToken(kValidAccountId, 30 * kStateDayMs, "valid");
    issueToken(kExpiredAccountId, -kStateDayMs, "expired");
    auto config = db_->prepare("INSERT INTO config (major_key, version, data) VALUES (?, ?, ?)");
    os::Value ferrow = {{"version", 1}, {"vendrel_official_tel_title", "联系客服"}, {"vendrel_official_tel", "4000000000"}};
    if (!config->bind(1, "kFerrowConfig") || !config->bind(2, 1) || !config->bind(3, os::jsonText(ferrow)) ||
        !config->execute()) {
      return false;
    }
    // Written in the same transaction as the rows it vouches for. Set apart from them, it could
    // mark a folder as filled when it is not.
    setSetting("fixture", "1");
    return true;
  }, &err);
  if (!ok && error) *error = "cannot write the fixture data: " + (err ? err->localizedDescription().value_or("") : std::string("?"));
  return ok && addRoadAccounts(error);
}

// One fixture account for every road of the sign-in; added once, also to state folders made before.
bool SandboxState::addRoadAccounts(std::string* error) {
  // The marker keeps later opens from saving these couriers again, which would undo whatever a
  // sign-in has changed in them since.
  if (setting("fixture.roads")) return true;
  os::ErrorRef err;
  bool ok = db_->transaction([&] {
    Courier fresh = fixtureCourier(10003, "3", "王五");
    // The same status that createAccount gives a newly made account.
    fresh.status = 1;
    // With an empty user id the courier falls outside the unique index, so he and the one under
    // review can both lack an id. He is still found by courierByPaymentUser, as his payment ids
    // stay in place.
    fresh.mobile = fresh.cpCode = fresh.postmanId = fresh.qzUserId = fresh.cpUserId = fresh.name = "";
    fresh.company = fresh.employeeNo = fresh.duty = fresh.workStation = fresh.city = fresh.identityCard = "";
    fresh.companyType = 0;
    Courier review = fixtureCourier(kReviewAccountId, "4", "赵六");
    review.status = 5;
    review.qzUserId = review.cpUserId = "";
    Courier closed = fixtureCourier(10005, "5", "钱七");
    closed.opened = false;
    closed.city = "拉萨市";
    closed.notOpenAnnounce = "您所在的城市暂未开通服务，开通后我们将第一时间通知您";
    Courier moved = fixtureCourier(10006, "6", "孙八");
    moved.deviceId = "ANOTHER-PHONE-0006";  // bound to a phone that is not this one
    Courier partner = fixtureCourier(10007, "7", "周九");
    partner.cpCode = "D_HLKD";
    // Changed together with the company code, since courierByLogin matches on the pair of both.
    partner.cpUserId = "D_HLKD1007";
    partner.company = "Halvardo快递";
    Courier frozen = fixtureCourier(10008, "8", "吴十");
    for (const Courier* c : {&fresh, &review, &closed, &moved, &partner, &frozen}) {
      if (!saveCourier(*c)) return false;
    }
    // Frozen for his current penalty points (the account fixture's penalties of 10008).
    setSetting("standing." + frozen.qzUserId,
               os::jsonText(os::Value{{"handle_status", 2}, {"frezee_date", "2099-12-31"}}));
    // The hash stays empty at first because it depends on the salt and the count of iterations,
    // which are fixed here.
    PasswordAccount login{"hl1007", "D_HLKD", randomHex(16), "", partner.accountId, kPasswordIterations};
    // What gets hashed is the MD5 hex of the MD5 hex of the password, not the password. A sign-in
    // check has to give passwordHash the same doubled form, with the stored salt and iterations,
    // to arrive at the same text.
    login.hash = passwordHash(os::security::md5Hex(os::security::md5Hex("halvardo-1007")), login.salt,
                              login.iterations);
    savePasswordAccount(login);
    setSetting("fixture.roads", "1");
    return true;
  }, &err);
  if (!ok && error) *error = "cannot write the fixture accounts: " + (err ? err->localizedDescription().value_or("") : std::string("?"));
  return ok;
}

// The list is built at the first call and lives until the program ends, so the reference stays
// good. The phone numbers have to agree with the mobiles that fixtureCourier builds, such as
// 13800000005 for 10005. The new courier 10003 is the exception: his record starts without a
// mobile, and his number stands only here, where phoneGrants picks it up.
const std::vector<FixtureAccount>& fixtureAccounts() {
  static const std::vector<FixtureAccount> all = {
      {"registered", kValidAccountId, "13800000001", "a registered courier: straight to the order-taking screen"},
      {"new", 10003, "13900000003", "a new courier: mobile binding with an SMS code, identification, registration"},
      {"review", kReviewAccountId, "13800000004", "a courier whose verification is under review: the identification page waits"},
      {"city-not-open", 10005, "13800000005", "a registered courier whose city is not served: the city-not-open page"},
      {"changed-device", 10006, "13800000006", "a registered courier on a changed device: held at the SMS verify page"},
      {"frozen", 10008, "13800000008", "a registered courier whose account is frozen: the home screen shows it"},
      {"manual", kManualAccountId, "13800000009", "a new courier whose automatic identification fails: manual verification"},
      {"disputed", kDisputedAccountId, "13800000010",
       "a new courier without a real name who disputes his automatic identification: manual verification"},
      {"partner", 10007, "13800000007", "the partner company's password account hl1007 (password halvardo-1007)"},
      {"expired", kExpiredAccountId, "13800000002", "a registered courier whose stored token has expired"},
  };
  return all;
}

std::optional<FixtureAccount> fixtureAccount(const std::string& name) {
  for (const auto& a : fixtureAccounts()) {
    if (a.name == name) return a;
  }
  return std::nullopt;
}

// Runs PBKDF2 with HMAC-SHA-256 and returns the 32 bytes as 64 hex characters, or an empty text if
// OpenSSL reports a failure. The salt goes in as the characters it is stored as, not decoded from
// hex, so a salt from randomHex(16) counts as 32 bytes. Decoding it here would make every stored
// hash stop matching.
std::string passwordHash(const std::string& sent, const std::string& salt, std::int64_t iterations) {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(sent.data(), static_cast<int>(sent.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(), sizeof out,
                        out) != 1) {
    return "";
  }
  return os::security::hexEncode(std::string(reinterpret_cast<const char*>(out), sizeof out));
}

// No value and a failed query look the same to the caller. A key stored with an empty text is
// different: it comes back as a present, empty value, so the test for a missing setting does not
// catch it.
std::optional<std::string> SandboxState::setting(const std::string& key) {
  auto l = lock();
  auto s = db_->prepare("SELECT value FROM settings WHERE key = ?");
  if (!s || !s->bind(1, key) || s->step() != Statement::Result::Row) return std::nullopt;
  return s->text(0);
}

void SandboxState::setSetting(const std::string& key, const std::string& value) {
  auto l = lock();
  auto s = db_->prepare("INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (s && s->bind(1, key) && s->bind(2, value)) s->execute();
}

std::vector<Company> SandboxState::companies() {
  auto l = lock();
  std::vector<Company> out;
  auto s = db_->prepare("SELECT cp_code, name, partner_code, logo_url FROM companies ORDER BY cp_code");
  while (s && s->step() == Statement::Result::Row) out.push_back({s->text(0), s->text(1), s->text(2), s->text(3)});
  return out;
}

// Filters the full list in memory; the lock is taken and released within companies().
std::optional<Company> SandboxState::company(const std::string& cpCode) {
  for (auto& c : companies()) {
    if (c.cpCode == cpCode) return c;
  }
  return std::nullopt;
}

// Takes one step of an already bound statement, so no row gives nullopt. Columns are read by
// position, counted from 0, in exactly the order of SELECT_COURIER: status is the eighth column
// and so has index 7. A new column has to go into the same place in the macro, here and, counted
// from 1, in saveCourier; a shift between two text columns would compile and mix up the fields.
std::optional<Courier> SandboxState::readCourier(Statement& s) {
  if (s.step() != Statement::Result::Row) return std::nullopt;
  Courier c;
  int i = 0;
  c.accountId = s.int64(i++);
  c.mirelleUserId = s.text(i++);
  c.mirelleLoginAccount = s.text(i++);
  c.mirelleOpenId = s.text(i++);
  c.realName = s.text(i++);
  c.bizUid = s.text(i++);
  c.openId = s.int64(i++);
  c.status = s.int64(i++);
  c.mobile = s.text(i++);
  c.cpCode = s.text(i++);
  c.postmanId = s.text(i++);
  c.qzUserId = s.text(i++);
  c.cpUserId = s.text(i++);
  c.name = s.text(i++);
  c.avatarUrl = s.text(i++);
  c.company = s.text(i++);
  c.companyType = s.int64(i++);
  c.employeeNo = s.text(i++);
  c.duty = s.text(i++);
  c.workStation = s.text(i++);
  c.city = s.text(i++);
  c.identityCard = s.text(i++);
  c.userAgent = s.text(i++);
  c.deviceId = s.text(i++);
  c.opened = s.int64(i++) != 0;
  c.notOpenAnnounce = s.text(i++);
  return c;
}

std::optional<Courier> SandboxState::courierByAccount(std::int64_t accountId) {
  auto l = lock();
  auto s = db_->prepare(
      SELECT_COURIER " WHERE account_id = ?");
  if (!s || !s->bind(1, accountId)) return std::nullopt;
  return readCourier(*s);
}

// A courier without a user id is passed over even if company and employee number match, since he
// is not registered yet.
std::optional<Courier> SandboxState::courierByLogin(const std::string& cpCode, const std::string& cpUserId) {
  auto l = lock();
  auto s = db_->prepare(
      SELECT_COURIER " WHERE cp_code = ? AND cp_user_id = ? AND qz_user_id <> ''");
  if (!s || !s->bind(1, cpCode) || !s->bind(2, cpUserId)) return std::nullopt;
  return readCourier(*s);
}

// Couriers who have not registered are stored with an empty user id, so without this check an
// empty argument would return one of them.
std::optional<Courier> SandboxState::courierByUserId(const std::string& qzUserId) {
  if (qzUserId.empty()) return std::nullopt;
  auto l = lock();
  auto s = db_->prepare(
      SELECT_COURIER " WHERE qz_user_id = ?");
  if (!s || !s->bind(1, qzUserId)) return std::nullopt;
  return readCourier(*s);
}

// Callers may hold either of the two payment identifiers, so one value is compared with both
// columns.
std::optional<Courier> SandboxState::courierByPaymentUser(const std::string& mirelleUserId) {
  if (mirelleUserId.empty()) return std::nullopt;
  auto l = lock();
  auto s = db_->prepare(
      SELECT_COURIER " WHERE mirelle_user_id = ? OR mirelle_open_id = ?");
  if (!s || !s->bind(1, mirelleUserId) || !s->bind(2, mirelleUserId)) return std::nullopt;
  return readCourier(*s);
}

// Accounts that have bound no number hold an empty mobile, and an empty argument would match one
// of those.
std::optional<Courier> SandboxState::courierByMobile(const std::string& mobile) {
  if (mobile.empty()) return std::nullopt;
  auto l = lock();
  auto s = db_->prepare(
      SELECT_COURIER " WHERE mobile = ?");
  if (!s || !s->bind(1, mobile)) return std::nullopt;
  return readCourier(*s);
}

// The next id is one above the highest in use: 10010 gives 10011, and an empty table gives 10001.
// The fallback 20001 serves only when the query itself fails. The lock is held from reading the
// maximum to saving, so two threads do not arrive at the same id. The new courier has no user id,
// so courierByUserId cannot find him until one is saved.
Courier SandboxState::createAccount(const std::string& mirelleUserId, const std::string& mirelleOpenId) {
  auto l = lock();
  Courier c;
  auto s = db_->prepare("SELECT COALESCE(MAX(account_id), 10000) + 1 FROM couriers");
  c.accountId = (s && s->step() == Statement::Result::Row) ? s->int64(0) : 20001;
  c.mirelleUserId = mirelleUserId;
  c.mirelleOpenId = mirelleOpenId;
  c.mirelleLoginAccount = "user" + std::to_string(c.accountId) + "@pay.example";
  c.bizUid = "biz-" + std::to_string(c.accountId);
  c.openId = 700000 + c.accountId;
  c.status = 1;
  saveCourier(c);
  return c;
}

// Writes the whole row, so pass a courier that was read first and then changed; a field left empty
// overwrites the stored one. REPLACE also deletes any other row that clashes on mirelle_user_id or
// on a non-empty qz_user_id, so callers have to keep both distinct between accounts.
bool SandboxState::saveCourier(const Courier& c) {
  auto l = lock();
  auto s = db_->prepare(
      "INSERT OR REPLACE INTO couriers (account_id, mirelle_user_id, mirelle_login_account, mirelle_open_id, "
      "real_name, biz_uid, open_id, status, mobile, cp_code, postman_id, qz_user_id, cp_user_id, name, avatar_url, "
      "company, company_type, employee_no, duty, work_station, city, identity_card, user_agent, device_id, opened, "
      "not_open_announce) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!s) return false;
  int i = 1;
  bool ok = s->bind(i++, c.accountId) && s->bind(i++, c.mirelleUserId) && s->bind(i++, c.mirelleLoginAccount) &&
            s->bind(i++, c.mirelleOpenId) && s->bind(i++, c.realName) && s->bind(i++, c.bizUid) &&
            s->bind(i++, c.openId) && s->bind(i++, c.status) && s->bind(i++, c.mobile) && s->bind(i++, c.cpCode) &&
            s->bind(i++, c.postmanId) && s->bind(i++, c.qzUserId) && s->bind(i++, c.cpUserId) &&
            s->bind(i++, c.name) && s->bind(i++, c.avatarUrl) && s->bind(i++, c.company) &&
            s->bind(i++, c.companyType) && s->bind(i++, c.employeeNo) && s->bind(i++, c.duty) &&
            s->bind(i++, c.workStation) && s->bind(i++, c.city) && s->bind(i++, c.identityCard) &&
            s->bind(i++, c.userAgent) && s->bind(i++, c.deviceId) && s->bind(i++, c.opened ? 1 : 0) &&
            s->bind(i++, c.notOpenAnnounce);
  return ok && s->execute();
}

// A token with a fixture name replaces the earlier one of that name, so fixtureToken has a single
// row to find. With an empty name nothing is deleted and an account can hold several tokens at
// once. A negative lifetime is allowed and makes a token that is already expired.
Token SandboxState::issueToken(std::int64_t accountId, std::int64_t lifetimeMs, const std::string& fixture) {
  auto l = lock();
  Token t{randomHex(24), nowMillis() + lifetimeMs};
  if (!fixture.empty()) {
    auto d = db_->prepare("DELETE FROM tokens WHERE fixture = ?");
    if (d && d->bind(1, fixture)) d->execute();
  }
  auto s = db_->prepare("INSERT INTO tokens (token, account_id, expire_time, fixture, issued) VALUES (?, ?, ?, ?, ?)");
  if (s && s->bind(1, t.token) && s->bind(2, accountId) && s->bind(3, t.expireTime) && s->bind(4, fixture) &&
      s->bind(5, nowMillis())) {
    s->execute();
  }
  return t;
}

// The token must belong to the given account, not merely exist. The comparison is strict, so a
// token is no longer good in the very millisecond it expires.
bool SandboxState::tokenValid(std::int64_t accountId, const std::string& token) {
  if (token.empty()) return false;
  auto l = lock();
  auto s = db_->prepare("SELECT 1 FROM tokens WHERE token = ? AND account_id = ? AND expire_time > ?");
  return s && s->bind(1, token) && s->bind(2, accountId) && s->bind(3, nowMillis()) &&
         s->step() == Statement::Result::Row;
}

std::string SandboxState::issueLoginProof(std::int64_t accountId) {
  auto l = lock();
  std::int64_t lifetime = kDefaultLoginProofLifetimeSeconds;
  // The pattern describes a whole number from 1 to 999999999; any other text leaves the default in
  // force. At the upper end the lifetime in milliseconds is still below 10^12, far inside 64 bits.
  if (auto text = setting("login.proof.lifetime"); text && os::text::matchesRegex(*text, R"([1-9][0-9]{0,8})")) {
    lifetime = std::stoll(*text);
  }
  std::string proof = randomHex(24);
  // A newer sign-in of the account replaces the proofs of its earlier ones.
  endLoginProofs(accountId);
  auto s = db_->prepare("INSERT INTO login_proofs (proof, account_id, expires) VALUES (?, ?, ?)");
  if (s && s->bind(1, proof) && s->bind(2, accountId) && s->bind(3, nowMillis() + lifetime * 1000)) s->execute();
  return proof;
}

// Looking a proof up does not use it up: it stays good until it expires or endLoginProofs removes
// it.
std::optional<std::int64_t> SandboxState::loginProofAccount(const std::string& proof) {
  if (proof.empty()) return std::nullopt;
  auto l = lock();
  auto s = db_->prepare("SELECT account_id FROM login_proofs WHERE proof = ? AND expires > ?");
  if (!s || !s->bind(1, proof) || !s->bind(2, nowMillis()) || s->step() != Statement::Result::Row) return std::nullopt;
  return s->int64(0);
}

// Does not look at the expiry, so the token made to be expired can be fetched here too.
std::optional<Token> SandboxState::fixtureToken(const std::string& name) {
  auto l = lock();
  auto s = db_->prepare("SELECT token, expire_time FROM tokens WHERE fixture = ?");
  if (!s || !s->bind(1, name) || s->step() != Statement::Result::Row) return std::nullopt;
  return Token{s->text(0), s->int64(1)};
}

// A courier has one session per device: signing in again on the same device replaces the old one,
// and sessions on his other devices stay. The delete and the insert share a transaction so that
// the old session is not lost without a new one. No expiry is stored, only the time of creation.
std::string SandboxState::createSession(const std::string& qzUserId, const std::string& deviceId) {
  auto l = lock();
  std::string id = randomHex(16);
  db_->transaction([&] {
    auto d = db_->prepare("DELETE FROM sessions WHERE qz_user_id = ? AND device_id = ?");
    auto s = db_->prepare("INSERT INTO sessions (session_id, qz_user_id, created, device_id) VALUES (?, ?, ?, ?)");
    return d && d->bind(1, qzUserId) && d->bind(2, deviceId) && d->execute() && s && s->bind(1, id) &&
           s->bind(2, qzUserId) && s->bind(3, nowMillis()) && s->bind(4, deviceId) && s->execute();
  });
  return id;
}

// The time bound spares a session that was opened on this device after the given moment, so a late
// sign-out does not end a newer sign-in. Returns how many went, and 0 also when the statement
// fails.
int SandboxState::endSessions(const std::string& qzUserId, const std::string& deviceId, std::int64_t openedBy) {
  auto l = lock();
  auto d = db_->prepare("DELETE FROM sessions WHERE qz_user_id = ? AND device_id = ? AND created <= ?");
  if (!d || !d->bind(1, qzUserId) || !d->bind(2, deviceId) || !d->bind(3, openedBy) || !d->execute()) return 0;
  return db_->changes();
}

// The delete also goes by username because that is the table's primary key: a name issued again
// would otherwise clash with its old row and fail the insert. Both run in one transaction, so a
// failed insert does not leave the courier without his earlier login.
bool SandboxState::replaceDeviceGrant(const DeviceGrant& grant) {
  auto l = lock();
  return db_->transaction([&] {
    // The courier's earlier logins go, on this device and his others, whatever app key they were issued
    // under: he is signed in on one device. Another courier's login on this device is his own and stays.
    auto d = db_->prepare("DELETE FROM broker_logins WHERE user_id = ? OR username = ?");
    auto s = db_->prepare(
        "INSERT INTO broker_logins (username, app, device, user_id, hash, issued) VALUES (?, ?, ?, ?, ?, ?)");
    return d && d->bind(1, grant.userId) && d->bind(2, grant.username) && d->execute() && s &&
           s->bind(1, grant.username) && s->bind(2, grant.app) && s->bind(3, grant.device) && s->bind(4, grant.userId) &&
           s->bind(5, grant.passwordHash) && s->bind(6, nowMillis()) && s->execute();
  });
}

// DeviceGrant is filled by position from this list, so its columns must keep the order of the
// struct's fields. All five are text, and two of them swapped would go unnoticed by the compiler.
#define SELECT_GRANT "SELECT username, hash, app, device, user_id FROM broker_logins "

// Several couriers can have a login on one device, so the latest row wins. It is chosen by rowid
// because on a stopped clock two logins can carry the same issued time. The bound is strict: a
// login issued exactly at the given time is left out.
std::optional<DeviceGrant> SandboxState::currentDeviceGrant(const std::string& app, const std::string& device,
                                                            std::int64_t before) {
  auto l = lock();
  auto s = db_->prepare(SELECT_GRANT "WHERE app = ? AND device = ? AND issued < ? ORDER BY rowid DESC LIMIT 1");
  if (!s || !s->bind(1, app) || !s->bind(2, device) || !s->bind(3, before) || s->step() != Statement::Result::Row) {
    return std::nullopt;
  }
  return DeviceGrant{s->text(0), s->text(1), s->text(2), s->text(3), s->text(4)};
}

// Reads the row before deleting it so that the caller learns which login has gone. A login issued
// at or after the given time is kept.
std::optional<DeviceGrant> SandboxState::removeDeviceGrant(const std::string& app, const std::string& device,
                                                           const std::string& userId, std::int64_t issuedBefore) {
  auto l = lock();
  auto s = db_->prepare(SELECT_GRANT "WHERE app = ? AND device = ? AND user_id = ? AND issued < ?");
  if (!s || !s->bind(1, app) || !s->bind(2, device) || !s->bind(3, userId) || !s->bind(4, issuedBefore) ||
      s->step() != Statement::Result::Row) {
    return std::nullopt;
  }
  DeviceGrant gone{s->text(0), s->text(1), s->text(2), s->text(3), s->text(4)};
  auto d = db_->prepare("DELETE FROM broker_logins WHERE username = ?");
  // Another process may have deleted the row since it was read. Zero changed rows then means that
  // this call removed nothing, and it reports nothing.
  if (!d || !d->bind(1, gone.username) || !d->execute() || db_->changes() == 0) return std::nullopt;
  return gone;
}

int SandboxState::removeCourierGrantsExcept(const std::string& userId, const std::string& keptDevice) {
  auto l = lock();
  auto d = db_->prepare("DELETE FROM broker_logins WHERE user_id = ? AND device != ?");
  if (!d || !d->bind(1, userId) || !d->bind(2, keptDevice) || !d->execute()) return 0;
  return db_->changes();
}

std::vector<DeviceGrant> SandboxState::deviceGrants() {
  auto l = lock();
  std::vector<DeviceGrant> out;
  auto s = db_->prepare(SELECT_GRANT "ORDER BY username");
  while (s && s->step() == Statement::Result::Row) {
    out.push_back(DeviceGrant{s->text(0), s->text(1), s->text(2), s->text(3), s->text(4)});
  }
  return out;
}

std::optional<BrokerLogin> SandboxState::phoneLogin(std::int64_t accountId) {
  auto l = lock();
  auto s = db_->prepare("SELECT username, password FROM phone_logins WHERE account_id = ?");
  if (!s || !s->bind(1, accountId) || s->step() != Statement::Result::Row) return std::nullopt;
  return BrokerLogin{s->text(0), s->text(1)};
}

// Keeps the password beside its hash because the two are read by different methods: phoneLogin
// returns the password for the phone to sign in with, phoneGrants the hash. Saving again replaces
// the account's login.
bool SandboxState::savePhoneLogin(std::int64_t accountId, const BrokerLogin& login, const std::string& passwordHash) {
  auto l = lock();
  auto s = db_->prepare("INSERT OR REPLACE INTO phone_logins (account_id, username, password, hash) VALUES (?, ?, ?, ?)");
  return s && s->bind(1, accountId) && s->bind(2, login.username) && s->bind(3, login.password) &&
         s->bind(4, passwordHash) && s->execute();
}

// Collects the rows first and then works out the numbers of each. The fixture's phone comes first
// and the courier's stored mobile is added only if it differs: 10005 has 13800000005 in both
// places and gets one entry, while 10003 gets a second one once he binds a number other than
// 13900000003.
std::vector<PhoneGrant> SandboxState::phoneGrants() {
  auto l = lock();
  std::vector<PhoneGrant> out;
  auto s = db_->prepare("SELECT username, hash, account_id FROM phone_logins ORDER BY account_id");
  while (s && s->step() == Statement::Result::Row) out.push_back(PhoneGrant{s->text(0), s->text(1), s->int64(2), {}});
  for (auto& grant : out) {
    // The phone the account was set up for holds its number; a number the account bound since is his too.
    for (const auto& fixture : fixtureAccounts()) {
      if (fixture.accountId == grant.accountId) grant.numbers.push_back(fixture.phone);
    }
    auto courier = courierByAccount(grant.accountId);
    if (courier && !courier->mobile.empty() &&
        std::find(grant.numbers.begin(), grant.numbers.end(), courier->mobile) == grant.numbers.end()) {
      grant.numbers.push_back(courier->mobile);
    }
  }
  return out;
}

// Picks the latest login on the device as currentDeviceGrant does, but without a time bound.
std::optional<std::string> SandboxState::deviceGrantUser(const std::string& app, const std::string& device) {
  auto l = lock();
  auto s = db_->prepare("SELECT user_id FROM broker_logins WHERE app = ? AND device = ? ORDER BY rowid DESC LIMIT 1");
  if (!s || !s->bind(1, app) || !s->bind(2, device) || s->step() != Statement::Result::Row) return std::nullopt;
  return s->text(0);
}

std::int64_t SandboxState::sessionLifetimeSeconds() {
  auto text = setting("session.lifetime");
  // At most twelve digits and nothing else, so std::stoll cannot throw and the value times 1000
  // stays below 10^15. A text of zeros passes this test and is turned into the default at the end.
  if (!text || text->empty() || text->size() > 12 || text->find_first_not_of("0123456789") != std::string::npos) {
    return kDefaultSessionLifetimeSeconds;
  }
  std::int64_t seconds = std::stoll(*text);
  return seconds > 0 ? seconds : kDefaultSessionLifetimeSeconds;
}

// The age limit is worked out at each check, so a changed "session.lifetime" or a moved clock acts
// at once on sessions already open. With a lifetime of 3600 seconds and the clock at 10000000, a
// session created at 6400000 is just too old and one created at 6400001 still holds.
bool SandboxState::sessionValid(const std::string& sessionId, const std::string& qzUserId) {
  if (sessionId.empty() || qzUserId.empty()) return false;
  auto l = lock();
  std::int64_t oldest = nowMillis() - sessionLifetimeSeconds() * 1000;
  auto s = db_->prepare("SELECT 1 FROM sessions WHERE session_id = ? AND qz_user_id = ? AND created > ?");
  return s && s->bind(1, sessionId) && s->bind(2, qzUserId) && s->bind(3, oldest) &&
         s->step() == Statement::Result::Row;
}

// The used flag and the count of tries are not written; both start at 0 from the column defaults.
// The time comes from the caller and is what countSmsCodesSent compares with, so it should be
// taken from nowMillis.
void SandboxState::storeSmsCode(const SmsCode& code) {
  auto l = lock();
  auto s = db_->prepare(
      "INSERT INTO sms_codes (mobile, account_id, code, created, purpose, security_code, device_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (s && s->bind(1, code.mobile) && s->bind(2, code.accountId) && s->bind(3, code.code) &&
      s->bind(4, code.created) && s->bind(5, code.purpose) && s->bind(6, code.securityCode) &&
      s->bind(7, code.deviceId)) {
    s->execute();
  }
}

// Tokens issued after the given time survive, so a late sign-out does not reach a newer sign-in.
// Rows from before the issued column hold 0 and therefore go with any present-day time.
int SandboxState::revokeTokens(std::int64_t accountId, std::int64_t issuedBy) {
  auto l = lock();
  auto s = db_->prepare("DELETE FROM tokens WHERE account_id = ? AND issued <= ?");
  if (!s || !s->bind(1, accountId) || !s->bind(2, issuedBy) || !s->execute()) return 0;
  return db_->changes();
}

int SandboxState::endLoginProofs(std::int64_t accountId) {
  auto l = lock();
  auto s = db_->prepare("DELETE FROM login_proofs WHERE account_id = ?");
  if (!s || !s->bind(1, accountId) || !s->execute()) return 0;
  return db_->changes();
}

namespace {
// readSms takes these columns by position and fills SmsCode in the same order, so the two have to
// change together.
#define SELECT_SMS \
  "SELECT id, mobile, code, account_id, created, used, tries, purpose, security_code, device_id FROM sms_codes "
SmsCode readSms(Statement& s) {
  return SmsCode{s.int64(0), s.text(1), s.text(2), s.int64(3), s.int64(4), s.int64(5) != 0,
                 s.int64(6), s.text(7), s.text(8), s.text(9)};
}
}  // namespace

// The latest code is the one with the highest id. Ordering by the created time would leave a tie
// when two codes are sent on a stopped clock. A used code is returned as well, with its flag set,
// and it is for the caller to look at that.
std::optional<SmsCode> SandboxState::lastSmsCode(std::int64_t accountId) {
  auto l = lock();
  auto s = db_->prepare(SELECT_SMS "WHERE account_id = ? AND purpose = 'bind' ORDER BY id DESC LIMIT 1");
  if (!s || !s->bind(1, accountId) || s->step() != Statement::Result::Row) return std::nullopt;
  return readSms(*s);
}

// Takes in every purpose and account, unlike lastSmsCode, which sees only codes for binding.
std::optional<SmsCode> SandboxState::lastSmsCodeForMobile(const std::string& mobile) {
  auto l = lock();
  auto s = db_->prepare(SELECT_SMS "WHERE mobile = ? ORDER BY id DESC LIMIT 1");
  if (!s || !s->bind(1, mobile) || s->step() != Statement::Result::Row) return std::nullopt;
  return readSms(*s);
}

// All four values must match, so a code sent for another purpose or to another device is not
// found, even if it is newer.
std::optional<SmsCode> SandboxState::lastSmsCodeSent(const std::string& mobile, std::int64_t accountId,
                                                     const std::string& purpose, const std::string& deviceId) {
  auto l = lock();
  auto s = db_->prepare(SELECT_SMS
                        "WHERE mobile = ? AND account_id = ? AND purpose = ? AND device_id = ? ORDER BY id DESC LIMIT 1");
  if (!s || !s->bind(1, mobile) || !s->bind(2, accountId) || !s->bind(3, purpose) || !s->bind(4, deviceId) ||
      s->step() != Statement::Result::Row) {
    return std::nullopt;
  }
  return readSms(*s);
}

// Used codes count too, since the question is how many were sent. The bound includes sinceMs
// itself. A failed query gives 0, the same as none sent.
std::int64_t SandboxState::countSmsCodesSent(const std::string& mobile, const std::string& purpose, std::int64_t sinceMs) {
  auto l = lock();
  auto s = db_->prepare("SELECT COUNT(*) FROM sms_codes WHERE mobile = ? AND purpose = ? AND created >= ?");
  if (!s || !s->bind(1, mobile) || !s->bind(2, purpose) || !s->bind(3, sinceMs) || s->step() != Statement::Result::Row) {
    return 0;
  }
  return s->int64(0);
}

void SandboxState::markSmsCodeUsed(std::int64_t id) {
  auto l = lock();
  auto s = db_->prepare("UPDATE sms_codes SET used = 1 WHERE id = ?");
  if (s && s->bind(1, id)) s->execute();
}

// Rows without a security code hold an empty text, so an empty argument would match the first of
// them.
std::optional<SmsCode> SandboxState::smsCodeBySecurityCode(const std::string& securityCode) {
  if (securityCode.empty()) return std::nullopt;
  auto l = lock();
  auto s = db_->prepare(SELECT_SMS "WHERE security_code = ?");
  if (!s || !s->bind(1, securityCode) || s->step() != Statement::Result::Row) return std::nullopt;
  return readSms(*s);
}

// The database does the adding, so two wrong tries at once both count. Returns the total including
// this one, or 0 if there is no such code.
std::int64_t SandboxState::countWrongSmsCode(std::int64_t id) {
  auto l = lock();
  auto u = db_->prepare("UPDATE sms_codes SET tries = tries + 1 WHERE id = ?");
  if (u && u->bind(1, id)) u->execute();
  auto s = db_->prepare("SELECT tries FROM sms_codes WHERE id = ?");
  if (!s || !s->bind(1, id) || s->step() != Statement::Result::Row) return 0;
  return s->int64(0);
}

// Recording the same target again is ignored: it keeps its first signing time and, once used,
// stays used.
void SandboxState::recordAuthTarget(const std::string& targetId) {
  auto l = lock();
  auto s = db_->prepare("INSERT OR IGNORE INTO auth_targets (target_id, signed) VALUES (?, ?)");
  if (s && s->bind(1, targetId) && s->bind(2, nowMillis())) s->execute();
}

std::optional<std::int64_t> SandboxState::authTargetSigned(const std::string& targetId) {
  auto l = lock();
  auto s = db_->prepare("SELECT signed FROM auth_targets WHERE target_id = ?");
  if (!s || !s->bind(1, targetId) || s->step() != Statement::Result::Row) return std::nullopt;
  return s->int64(0);
}

// True only for the one call that turns the flag from 0 to 1. A second use and an unknown target
// both change no row and give false.
bool SandboxState::useAuthTarget(const std::string& targetId) {
  auto l = lock();
  auto s = db_->prepare("UPDATE auth_targets SET used = 1 WHERE target_id = ? AND used = 0");
  return s && s->bind(1, targetId) && s->execute() && db_->changes() == 1;
}

// True only when this app key has not sent this signature within the kept time; a repeat meets the
// primary key, is ignored and changes no row. Old rows are deleted first: with now at 1000000 and
// keepMs 600000, those seen before 400000 go. keepMs must cover the whole time in which the
// gateway accepts a stamp, or a repeated request could pass as new.
bool SandboxState::recordSignedRequest(const std::string& appKey, const std::string& sign, std::int64_t now,
                                       std::int64_t keepMs) {
  auto l = lock();
  // Forget what can no longer come back: its stamp is out of the gateway's window by now.
  if (auto old = db_->prepare("DELETE FROM seen_requests WHERE seen < ?")) {
    if (old->bind(1, now - keepMs)) old->execute();
  }
  auto s = db_->prepare("INSERT OR IGNORE INTO seen_requests (app_key, sign, seen) VALUES (?, ?, ?)");
  return s && s->bind(1, appKey) && s->bind(2, sign) && s->bind(3, now) && s->execute() && db_->changes() == 1;
}

std::optional<PasswordAccount> SandboxState::passwordAccount(const std::string& loginAccount) {
  auto l = lock();
  auto s = db_->prepare(
      "SELECT login_account, cp_code, salt, hash, account_id, iterations FROM password_accounts WHERE login_account = ?");
  if (!s || !s->bind(1, loginAccount) || s->step() != Statement::Result::Row) return std::nullopt;
  return PasswordAccount{s->text(0), s->text(1), s->text(2), s->text(3), s->int64(4), s->int64(5)};
}

void SandboxState::savePasswordAccount(const PasswordAccount& a) {
  auto l = lock();
  auto s = db_->prepare(
      "INSERT OR REPLACE INTO password_accounts (login_account, account_id, cp_code, salt, hash, iterations) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  if (s && s->bind(1, a.loginAccount) && s->bind(2, a.accountId) && s->bind(3, a.cpCode) && s->bind(4, a.salt) &&
      s->bind(5, a.hash) && s->bind(6, a.iterations)) {
    s->execute();
  }
}

PasswordTries SandboxState::passwordTries(const std::string& loginAccount) {
  auto l = lock();
  auto s = db_->prepare("SELECT wrong, locked_at FROM password_tries WHERE login_account = ?");
  if (!s || !s->bind(1, loginAccount) || s->step() != Statement::Result::Row) return {};
  return PasswordTries{s->int64(0), s->int64(1)};
}

// The first wrong password inserts a row with 1 and each later one adds to it. With lockAt 3 the
// third call also stores the current time as locked_at. A fourth raises the count to 4 but leaves
// that time alone, because only a row with locked_at = 0 is updated, so further tries do not
// prolong the lock.
std::int64_t SandboxState::countWrongPassword(const std::string& loginAccount, std::int64_t lockAt) {
  auto l = lock();
  auto u = db_->prepare(
      "INSERT INTO password_tries (login_account, wrong, locked_at) VALUES (?1, 1, 0) "
      "ON CONFLICT (login_account) DO UPDATE SET wrong = wrong + 1");
  if (u && u->bind(1, loginAccount)) u->execute();
  std::int64_t wrong = passwordTries(loginAccount).wrong;
  if (wrong >= lockAt) {
    auto lockNow = db_->prepare("UPDATE password_tries SET locked_at = ? WHERE login_account = ? AND locked_at = 0");
    if (lockNow && lockNow->bind(1, nowMillis()) && lockNow->bind(2, loginAccount)) lockNow->execute();
  }
  return wrong;
}

// Deleting the row clears the count and the lock together. True means that there was something to
// clear.
bool SandboxState::clearWrongPasswords(const std::string& loginAccount) {
  auto l = lock();
  auto s = db_->prepare("DELETE FROM password_tries WHERE login_account = ?");
  return s && s->bind(1, loginAccount) && s->execute() && db_->changes() > 0;
}

// Orders start with status 20 and no courier, which makes them open. The status has its own
// column, and setGroupStatus later changes that column and not the JSON record. A group id that
// already exists is refused by the primary key, so the first order stays as it was.
void SandboxState::insertOrder(const std::string& taskGroupId, const std::string& toUser, const os::Value& record) {
  auto l = lock();
  auto s = db_->prepare("INSERT INTO orders (task_group_id, to_user, created, status, record) VALUES (?, ?, ?, 20, ?)");
  if (s && s->bind(1, taskGroupId) && s->bind(2, toUser) && s->bind(3, nowMillis()) &&
      s->bind(4, os::jsonText(record))) {
    s->execute();
  }
}

// The group id settles the order of records created in the same millisecond, which is common on a
// stopped clock, so the list comes out the same each time.
std::vector<os::Value> SandboxState::orders() {
  auto l = lock();
  std::vector<os::Value> out;
  auto s = db_->prepare("SELECT record FROM orders ORDER BY created, task_group_id");
  while (s && s->step() == Statement::Result::Row) out.push_back(os::parseJSON(s->text(0)));
  return out;
}

// A NULL courier_id is what marks an order as not yet grabbed; grabOrder fills it.
std::vector<os::Value> SandboxState::openOrders() {
  auto l = lock();
  std::vector<os::Value> out;
  auto s = db_->prepare("SELECT record FROM orders WHERE courier_id IS NULL ORDER BY created, task_group_id");
  while (s && s->step() == Statement::Result::Row) out.push_back(os::parseJSON(s->text(0)));
  return out;
}

std::optional<os::Value> SandboxState::order(const std::string& taskGroupId) {
  auto l = lock();
  auto s = db_->prepare("SELECT record FROM orders WHERE task_group_id = ?");
  if (s && s->bind(1, taskGroupId) && s->step() == Statement::Result::Row) return os::parseJSON(s->text(0));
  return std::nullopt;
}

// Gives nullopt for an unknown group as well as for one nobody has grabbed. Use order() to tell
// the two apart.
std::optional<std::string> SandboxState::grabbingCourier(const std::string& taskGroupId) {
  auto l = lock();
  auto s = db_->prepare("SELECT courier_id FROM orders WHERE task_group_id = ?");
  if (s && s->bind(1, taskGroupId) && s->step() == Statement::Result::Row) return s->optionalText(0);
  return std::nullopt;
}

// The condition on courier_id lets the database settle a race: if two couriers grab the same
// group, the first update changes one row and the second none. Reading first and writing
// afterwards would let both processes believe they had won.
GrabOutcome SandboxState::grabOrder(const std::string& taskGroupId, const std::string& courierId) {
  auto l = lock();
  auto s = db_->prepare("UPDATE orders SET courier_id = ?, grabbed = ? WHERE task_group_id = ? AND courier_id IS NULL");
  if (s && s->bind(1, courierId) && s->bind(2, nowMillis()) && s->bind(3, taskGroupId) && s->execute() &&
      db_->changes() == 1) {
    return GrabOutcome::Grabbed;
  }
  // Nothing was changed, so the group is either gone or taken. A courier who grabs his own group a
  // second time also gets AlreadyTaken.
  return order(taskGroupId) ? GrabOutcome::AlreadyTaken : GrabOutcome::NoSuchGroup;
}

std::vector<os::Value> SandboxState::ordersGrabbedBy(const std::string& courierId) {
  auto l = lock();
  std::vector<os::Value> out;
  auto s = db_->prepare("SELECT record FROM orders WHERE courier_id = ? ORDER BY grabbed DESC, task_group_id");
  if (s && s->bind(1, courierId)) {
    while (s->step() == Statement::Result::Row) out.push_back(os::parseJSON(s->text(0)));
  }
  return out;
}

// Returns the status column next to the record because the record keeps what it held when the
// order was inserted.
std::vector<GrabbedGroup> SandboxState::groupsGrabbedBy(const std::string& courierId) {
  auto l = lock();
  std::vector<GrabbedGroup> out;
  auto s = db_->prepare(
      "SELECT record, grabbed, status FROM orders WHERE courier_id = ? ORDER BY grabbed DESC, task_group_id");
  if (s && s->bind(1, courierId)) {
    while (s->step() == Statement::Result::Row) out.push_back({os::parseJSON(s->text(0)), s->int64(1), s->int64(2)});
  }
  return out;
}

// SQLite counts the rows matched, so setting the status a group already has still gives true.
// False means an unknown group or a failed statement.
bool SandboxState::setGroupStatus(const std::string& taskGroupId, std::int64_t status) {
  auto l = lock();
  auto s = db_->prepare("UPDATE orders SET status = ? WHERE task_group_id = ?");
  return s && s->bind(1, status) && s->bind(2, taskGroupId) && s->execute() && db_->changes() == 1;
}

// Applies the same age limit as sessionValid, for callers that know only the session id. Change
// both together, or a session could be good for one and expired for the other.
std::optional<std::string> SandboxState::sessionUser(const std::string& sessionId) {
  if (sessionId.empty()) return std::nullopt;
  auto l = lock();
  std::int64_t oldest = nowMillis() - sessionLifetimeSeconds() * 1000;
  auto s = db_->prepare("SELECT qz_user_id FROM sessions WHERE session_id = ? AND created > ?");
  if (!s || !s->bind(1, sessionId) || !s->bind(2, oldest) || s->step() != Statement::Result::Row) return std::nullopt;
  return s->text(0);
}

// The waybill number is not among the columns written, so inserting an order's parties again
// resets it to NULL. setWaybillNumber therefore has to come after this, and it needs the row to
// exist.
void SandboxState::insertOrderParties(const OrderParties& parties) {
  auto l = lock();
  auto s = db_->prepare(
      "INSERT OR REPLACE INTO order_parties (order_id, task_group_id, sender_mobile, receiver_mobile) "
      "VALUES (?, ?, ?, ?)");
  if (s && s->bind(1, parties.orderId) && s->bind(2, parties.taskGroupId) && s->bind(3, parties.senderMobile) &&
      s->bind(4, parties.receiverMobile)) {
    s->execute();
  }
}

// An empty number is refused because it would count as a value in the UNIQUE column, where only
// NULL may repeat. A number that another order already carries makes the update fail, and the
// result is false.
bool SandboxState::setWaybillNumber(const std::string& orderId, const std::string& mailNo) {
  if (mailNo.empty()) return false;
  auto l = lock();
  auto s = db_->prepare("UPDATE order_parties SET mail_no = ? WHERE order_id = ?");
  return s && s->bind(1, mailNo) && s->bind(2, orderId) && s->execute() && db_->changes() == 1;
}

namespace {

#define SELECT_PARTIES "SELECT order_id, task_group_id, sender_mobile, receiver_mobile, mail_no FROM order_parties "

// An order without a waybill number holds NULL, which callers see as an empty text.
std::optional<OrderParties> readParties(os::storage::Statement& s) {
  if (s.step() != os::storage::Statement::Result::Row) return std::nullopt;
  return OrderParties{s.text(0), s.text(1), s.text(2), s.text(3), s.optionalText(4).value_or("")};
}

}  // namespace

std::optional<OrderParties> SandboxState::orderParties(const std::string& orderId) {
  auto l = lock();
  auto s = db_->prepare(SELECT_PARTIES "WHERE order_id = ?");
  if (!s || !s->bind(1, orderId)) return std::nullopt;
  return readParties(*s);
}

// Orders that have no number yet cannot turn up here, since NULL equals nothing in SQL.
std::optional<OrderParties> SandboxState::orderPartiesByWaybill(const std::string& mailNo) {
  auto l = lock();
  auto s = db_->prepare(SELECT_PARTIES "WHERE mail_no = ?");
  if (!s || !s->bind(1, mailNo)) return std::nullopt;
  return readParties(*s);
}

// A courier who has never set his duty has no row and gets the defaults of DutyState.
DutyState SandboxState::duty(const std::string& qzUserId) {
  auto l = lock();
  auto s = db_->prepare("SELECT online, auto_online FROM duty WHERE qz_user_id = ?");
  if (s && s->bind(1, qzUserId) && s->step() == Statement::Result::Row) return {s->int64(0) != 0, s->int64(1) != 0};
  return DutyState{};
}

// Both flags are written each time, so to change one of them read duty() first and pass the other
// on unchanged.
void SandboxState::setDuty(const std::string& qzUserId, const DutyState& duty) {
  auto l = lock();
  auto s = db_->prepare(
      "INSERT INTO duty (qz_user_id, online, auto_online) VALUES (?, ?, ?) "
      "ON CONFLICT(qz_user_id) DO UPDATE SET online = excluded.online, auto_online = excluded.auto_online");
  if (s && s->bind(1, qzUserId) && s->bind(2, duty.online ? 1 : 0) && s->bind(3, duty.autoOnline ? 1 : 0)) s->execute();
}

// The data column holds JSON text and is parsed for each entry, so callers get values and not
// text.
std::vector<ConfigEntry> SandboxState::configEntries() {
  auto l = lock();
  std::vector<ConfigEntry> out;
  auto s = db_->prepare("SELECT major_key, version, data FROM config ORDER BY major_key");
  while (s && s->step() == Statement::Result::Row) out.push_back({s->text(0), s->int64(1), os::parseJSON(s->text(2))});
  return out;
}

}  // namespace sandbox
