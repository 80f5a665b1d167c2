/*
 * Keeps a courier's simulated account in SQL tables: a ledger of income and withdrawals, the
 * payment account, penalties, weekly pick-up counts and messages, with calendar and money helpers
 * beneath them. setUpAccountState has to run first, since it creates the tables the other
 * functions query and fills in the fixtures. Balances are not stored: walletSummary adds them up
 * from the ledger on each call, and withdraw checks against that sum before it adds a row. Amounts
 * are whole cents, and days, weeks and months begin at Shanghai midnight. Functions call one
 * another while holding state.lock(), so the same thread must be able to take that lock again.
 */
#include "tools/sandbox/Account.h"

#include <algorithm>
#include <cstdio>

namespace sandbox {

using os::storage::SQL;
using os::storage::Statement;

namespace {

// Each local day has exactly this length, because the fixed offset below has no clock changes.
// That is why day and week arithmetic can add and subtract multiples of it.
constexpr std::int64_t kDayMs = 86400LL * 1000;
// Asia/Shanghai has kept UTC+8 without daylight saving since 1991.
constexpr std::int64_t kShanghaiOffsetMs = 8LL * 3600 * 1000;
// 500.00 a day, used when the wallet.daily_limit setting is absent or does not parse as an amount.
constexpr std::int64_t kDefaultDailyLimitCents = 50000;

// Safe to repeat on existing tables because of IF NOT EXISTS. Withdrawals share the ledger with
// income and are stored as positive amounts, so the stream column alone tells whether a row adds
// or subtracts. AUTOINCREMENT never reuses an id, which lets the paging functions use ids as
// cursors. The ledger_user index matches the per-stream query in statementPage: user, stream, then
// id.
constexpr SQL kAccountSchema = R"SQL(
CREATE TABLE IF NOT EXISTS ledger (
  id INTEGER PRIMARY KEY AUTOINCREMENT, qz_user_id TEXT NOT NULL, stream TEXT NOT NULL, kind TEXT NOT NULL,
  cash_cents INTEGER NOT NULL, pobmi_cents INTEGER NOT NULL, description TEXT NOT NULL,
  sender_name TEXT NOT NULL DEFAULT '', frozen INTEGER NOT NULL DEFAULT 0, reward_pobmi_cents INTEGER,
  reward_description TEXT NOT NULL DEFAULT '', payee TEXT NOT NULL DEFAULT '', occurred INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS ledger_user ON ledger (qz_user_id, stream, id);
CREATE TABLE IF NOT EXISTS payment_accounts (
  qz_user_id TEXT PRIMARY KEY, opened INTEGER NOT NULL, auth_login INTEGER NOT NULL,
  bound_account TEXT NOT NULL, bound_user_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS penalties (
  id INTEGER PRIMARY KEY AUTOINCREMENT, qz_user_id TEXT NOT NULL, order_id TEXT NOT NULL, action TEXT NOT NULL,
  score INTEGER NOT NULL, handled INTEGER NOT NULL, current INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS weeks (
  qz_user_id TEXT NOT NULL, week_start INTEGER NOT NULL, grasped INTEGER NOT NULL, on_time INTEGER NOT NULL,
  PRIMARY KEY (qz_user_id, week_start));
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT, qz_user_id TEXT NOT NULL, group_id INTEGER NOT NULL,
  group_title TEXT NOT NULL, group_image_url TEXT NOT NULL, title TEXT NOT NULL, info TEXT NOT NULL,
  jump_path TEXT NOT NULL, date INTEGER NOT NULL, is_read INTEGER NOT NULL);
)SQL";

std::shared_ptr<os::storage::Database> dbOf(SandboxState& state) { return state.databaseHandle(); }

// Howard Hinnant's civil calendar conversions (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month formula regular.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The y - 399 makes the division round down for negative
  // years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March. For 1 January 1970, y is now 1969 and the shifted month
  // is 10, so doy is 306, doe is 135080, and 4 * 146097 + 135080 - 719468 gives day 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A calendar date with the month from 1 to 12 and the day from 1 to 31.
struct Civil {
  std::int64_t y;
  unsigned m, d;
};

// The inverse of daysFromCivil, for days before 1970 as well.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365; without these corrections the last days
  // of a leap year would fall into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Turns the March-based month back: mp 0 to 9 is March to December, 10 and 11 are January and
  // February, which the next line moves into the following year.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// C++ division rounds towards zero, so a negative inexact quotient is lowered by one: -1 /
// 86400000 gives -1 here and not 0. Times before 1970 would otherwise land on the wrong day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Number of the Shanghai day that contains ms, where day 0 is 1 January 1970 local time. The
// calendar functions below all start from it.
std::int64_t localDays(std::int64_t ms) { return floorDiv(ms + kShanghaiOffsetMs, kDayMs); }

// Reads the setting on each call, so a changed limit applies to the next summary. "500" and
// "500.00" both give 50000 cents; "0" is a valid limit and stops withdrawals.
std::int64_t dailyLimitCents(SandboxState& state) {
  if (auto text = state.setting("wallet.daily_limit")) {
    if (auto cents = parseAmountCents(*text)) return *cents;
  }
  return kDefaultDailyLimitCents;
}

// Builds one statement entry from a row of SELECT_LEDGER_ROW. The column numbers depend on that
// macro's order, so both must change together. The "id" key is there for the paging functions,
// which read it as the cursor and erase it before returning the row.
os::Value statementRow(const Statement& s) {
  // Columns: id, stream, kind, cash_cents, pobmi_cents, description, sender_name, reward_pobmi_cents,
  // reward_description, occurred, frozen
  std::string kind = s.text(2);
  std::int64_t cash = s.int64(3), pobmi = s.int64(4);
  os::Value row = {{"id", s.int64(0)},
                   {"type", kind},
                   {"description", s.text(5)},
                   {"occur_time", shanghaiDateTime(s.int64(9))},
                   {"sender_name", s.text(6)}};
  // A withdrawal also shows how its amount was split between cash and pobmi; other kinds show just
  // the sum.
  if (kind == kKindCash) {
    row["basic_income"] = formatCents(cash + pobmi);
    row["withdraw_item_cash"] = formatCents(cash);
    row["withdraw_item_pb_coin"] = formatCents(pobmi);
  } else {
    row["basic_income"] = formatCents(cash + pobmi);
    // The key is left out for a row that is not frozen, rather than being set to false.
    if (s.int64(10)) row["frozen"] = true;
  }
  // NULL means the row has no reward, which is different from a reward of zero, so the test is on
  // null and not on the value.
  if (!s.isNull(7)) {
    row["order_reward"] = {{"description", s.text(8)},
                           {"reward", formatCents(s.int64(7))},
                           {"gmt_create", shanghaiDateTime(s.int64(9))}};
  }
  return row;
}

// A string literal ending in a space, so a caller can put its WHERE clause straight after it. The
// column order is what statementRow indexes by.
#define SELECT_LEDGER_ROW                                                                                 \
  "SELECT id, stream, kind, cash_cents, pobmi_cents, description, sender_name, reward_pobmi_cents, "      \
  "reward_description, occurred, frozen FROM ledger "

// Takes over the statement and reads the first column of its first row. A null statement, an error
// and an empty result all come back as 0, so callers cannot tell these from a stored 0.
std::int64_t singleInt(SandboxState& state, std::unique_ptr<Statement> s) {
  (void)state;
  if (!s || s->step() != Statement::Result::Row) return 0;
  return s->int64(0);
}

// Writes the same 34 rows for any user it is given. One prepared statement serves them all, so
// each round resets it and clears its bindings first.
void insertFixtureLedger(SandboxState& state, const std::string& userId, std::int64_t now) {
  auto db = dbOf(state);
  auto insert = db->prepare(
      "INSERT INTO ledger (qz_user_id, stream, kind, cash_cents, pobmi_cents, description, sender_name, frozen, "
      "reward_pobmi_cents, reward_description, payee, occurred) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return;
  const char* senders[] = {"王女士", "陈先生", "刘女士", "赵先生", "孙女士", "周先生"};
  // 34 records over the last 40 days, oldest first (ids follow time): 3+ statement pages of 10.
  std::int64_t start = now - 40 * kDayMs;
  for (int i = 0; i < 34; ++i) {
    // Rows are 27 hours apart, the first 9 hours after start. Row 0 is therefore 951 hours before
    // now and row 33 is 60 hours before, so no fixture income counts towards the current day.
    std::int64_t at = start + i * (kDayMs + 3600LL * 1000 * 3) / 1 + 9 * 3600LL * 1000;
    if (at > now - 3600LL * 1000) at = now - 3600LL * 1000 - (34 - i) * 60000LL;
    insert->reset();
    insert->clearBindings();
    std::string stream = "settlement", kind = kKindFee, description = "寄件费", sender = senders[i % 6];
    std::int64_t cash = 800 + (i % 5) * 150, pobmi = 0;
    bool frozen = false;
    std::optional<std::int64_t> reward;
    std::string rewardDescription;
    // The first matching branch wins. Row 17 matches both i % 7 == 3 and i % 4 == 1 and becomes a
    // reward row; row 5 becomes a subsidy and gets no punctuality reward. Rows 8, 19 and 30 are
    // the withdrawals, and rows that match nothing stay plain fees.
    if (i % 7 == 3) {
      kind = kKindReward, description = "完成奖励", sender = "", cash = 500;
    } else if (i % 9 == 5) {
      kind = kKindSubsidy, description = "Pobmi补贴", sender = "", cash = 0, pobmi = 300;
    } else if (i % 11 == 8) {
      stream = "withdraw", kind = kKindCash, description = "提现", sender = "", cash = 2000, pobmi = 100;
    } else if (i % 4 == 1) {
      reward = 200, rewardDescription = "准时上门奖励";
    }
    // Row 32 is a subsidy because 32 % 9 is 5, so row 33 is the one that ends up frozen.
    if (i >= 32 && kind == kKindFee) frozen = true;
    insert->bind(1, userId);
    insert->bind(2, stream);
    insert->bind(3, kind);
    insert->bind(4, cash);
    insert->bind(5, pobmi);
    insert->bind(6, description);
    insert->bind(7, sender);
    insert->bind(8, frozen ? 1 : 0);
    // An explicit NULL marks a row without a reward; statementRow relies on it to leave out
    // order_reward.
    if (reward) insert->bind(9, *reward); else insert->bindNull(9);
    insert->bind(10, rewardDescription);
    insert->bind(11, stream == "withdraw" ? std::string("courier1@pay.example") : std::string());
    insert->bind(12, at);
    insert->execute();
  }
}

void insertFixturePenalties(SandboxState& state, std::int64_t now) {
  // The first courier has only history (his standing is good); the second one current points too.
  struct Row {
    const char* user;
    const char* order;
    const char* action;
    int score;
    int daysAgo;
    bool current;
  } rows[] = {{"10001", "SBXORDER0101", "超时未上门取件", 2, 60, false},
              {"10001", "SBXORDER0102", "取件后未及时回填运单号", 1, 45, false},
              {"10002", "SBXORDER0201", "超时未上门取件", 3, 5, true},
              {"10002", "SBXORDER0202", "虚假揽收", 6, 2, true},
              {"10002", "SBXORDER0203", "服务态度差被投诉", 2, 80, false}};
  // Leaves 10001 with 0 current points and 10002 with 3 + 6 = 9, since currentPenaltyScore skips
  // rows that are not current.
  for (const auto& r : rows) {
    addPenalty(state, r.user, Penalty{0, r.order, r.action, r.score, now - r.daysAgo * kDayMs, r.current});
  }
}

// Gives courier 10008 three current penalties of 6, 3 and 3 points, 12 together. It has a settings
// flag of its own in setUpAccountState.
void insertFrozenCourierPenalties(SandboxState& state, std::int64_t now) {
  const Penalty rows[] = {{0, "SBXORDER0801", "虚假揽收", 6, now - 3 * kDayMs, true},
                          {0, "SBXORDER0802", "超时未上门取件", 3, now - 6 * kDayMs, true},
                          {0, "SBXORDER0803", "取件后未及时回填运单号", 3, now - 9 * kDayMs, true}};
  for (const auto& p : rows) addPenalty(state, "10008", p);
}

// Fills the 24 weeks before the current one. The current week gets no row, because weekRecords
// builds it from grabbed groups. OR IGNORE keeps a row that already exists for the same user and
// week.
void insertFixtureWeeks(SandboxState& state, const std::string& userId, std::int64_t now) {
  auto db = dbOf(state);
  auto insert = db->prepare("INSERT OR IGNORE INTO weeks (qz_user_id, week_start, grasped, on_time) VALUES (?, ?, ?, ?)");
  std::int64_t week = shanghaiWeekStart(now);
  for (int i = 1; i <= 24; ++i) {
    // Pick-ups vary between 20 and 42. Every fourth week has 3 late ones, other multiples of three
    // have 1, and the rest have none: week 12 gets 20 + 84 % 23 = 35 picked up and 32 on time.
    std::int64_t grasped = 20 + (i * 7) % 23, onTime = grasped - (i % 4 == 0 ? 3 : i % 3 == 0 ? 1 : 0);
    insert->reset();
    insert->bind(1, userId);
    // Going back whole weeks from a Monday midnight lands on another one, so these keys equal what
    // shanghaiWeekStart returns and can be matched in weekRecords.
    insert->bind(2, week - i * 7 * kDayMs);
    insert->bind(3, grasped);
    insert->bind(4, onTime);
    insert->execute();
  }
}

// Stores two messages in each of two groups. The same object is changed and stored again, so
// fields not reassigned, such as the group and its title, carry over to the second message.
void insertFixtureMessages(SandboxState& state, const std::string& userId, std::int64_t now) {
  BoxMessage system{0, 1, now - 3600LL * 1000, "系统消息", "",
                    "接单提醒", "您有新的取件任务，请及时处理", "", false};
  storeMessage(state, userId, system);
  system.date = now - 2 * 3600LL * 1000, system.title = "规则更新", system.info = "取件超时扣分规则已更新，请查看";
  storeMessage(state, userId, system);
  BoxMessage wallet{0, 2, now - 26 * 3600LL * 1000, "钱包消息", "",
                    "奖励到账", "上周准时上门奖励已到账", "QZMyWalletNewViewController", false};
  storeMessage(state, userId, wallet);
  wallet.date = now - 50 * 3600LL * 1000, wallet.title = "提现成功", wallet.info = "您的提现已到账", wallet.read = true;
  storeMessage(state, userId, wallet);
}

}  // namespace

// May run at each start: the schema is repeatable and two settings flags stop the fixtures from
// being added twice. Returns false at the first failure, with the reason in *error when error is
// not null.
bool setUpAccountState(SandboxState& state, std::string* error) {
  auto db = dbOf(state);
  os::ErrorRef err;
  if (!db->exec(kAccountSchema, &err)) {
    if (error) *error = "cannot set up the account tables: " + (err ? err->localizedDescription().value_or("") : "");
    return false;
  }
  auto lock = state.lock();
  // The frozen fixture courier's current points, from which his standing is told; added once, also to
  // state folders made before.
  if (!state.setting("fixture.account.frozen")) {
    bool ok = db->transaction([&] {
      insertFrozenCourierPenalties(state, nowMillis());
      // Written in the same transaction block as the penalties, after them, so a later start sees
      // the flag and does not add the 12 points again.
      state.setSetting("fixture.account.frozen", "1");
      return true;
    }, &err);
    if (!ok) {
      if (error) *error = "cannot write the frozen courier's penalties: " + (err ? err->localizedDescription().value_or("") : "");
      return false;
    }
  }
  // The main fixture has its own flag, so a state that already has it still passes through the
  // frozen courier's step above and then stops here.
  if (state.setting("fixture.account")) return true;
  std::int64_t now = nowMillis();
  bool ok = db->transaction([&] {
    for (const char* user : {"10001", "10002"}) {
      insertFixtureLedger(state, user, now);
      insertFixtureWeeks(state, user, now);
      insertFixtureMessages(state, user, now);
    }
    insertFixturePenalties(state, now);
    state.setSetting("fixture.account", "1");
    return true;
  }, &err);
  if (!ok && error) *error = "cannot write the account fixture: " + (err ? err->localizedDescription().value_or("") : "");
  return ok;
}

// ---- Amounts ----

std::optional<std::int64_t> parseAmountCents(std::string_view text) {
  std::size_t i = 0, digits = 0;
  std::int64_t whole = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    whole = whole * 10 + (text[i] - '0');
    ++i;
    // At most nine digits before the point, leading zeros included, which keeps whole * 100 far
    // inside 64 bits.
    if (++digits > 9) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  std::int64_t fraction = 0;
  if (i < text.size()) {
    if (text[i] != '.') return std::nullopt;
    ++i;
    std::size_t places = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      fraction = fraction * 10 + (text[i] - '0');
      ++i;
      ++places;
    }
    if (places == 0 || places > 2 || i != text.size()) return std::nullopt;
    // A single decimal means tenths, so the 5 of "12.5" has to become 50 cents.
    if (places == 1) fraction *= 10;
  }
  return whole * 100 + fraction;
}

// Prints cents with two decimals, so 5 is "0.05" and -5 is "-0.05". weekRatePercent also uses it
// for hundredths of a per cent.
std::string formatCents(std::int64_t cents) {
  bool negative = cents < 0;
  // Negating as unsigned gives the right magnitude even for the smallest int64, where a signed
  // negation would overflow.
  std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "", static_cast<unsigned long long>(v / 100),
                static_cast<unsigned long long>(v % 100));
  return buf;
}

// ---- Shanghai calendar ----

std::int64_t shanghaiDayStart(std::int64_t ms) { return localDays(ms) * kDayMs - kShanghaiOffsetMs; }

std::int64_t shanghaiWeekStart(std::int64_t ms) {
  std::int64_t days = localDays(ms);
  // 1970-01-01 was a Thursday: Monday-based weekday = (days + 3) mod 7.
  std::int64_t weekday = ((days + 3) % 7 + 7) % 7;
  return (days - weekday) * kDayMs - kShanghaiOffsetMs;
}

// Months differ in length, so this goes through the calendar date and back with the day set to 1,
// instead of subtracting a fixed span.
std::int64_t shanghaiMonthStart(std::int64_t ms) {
  Civil c = civilFromDays(localDays(ms));
  return daysFromCivil(c.y, c.m, 1) * kDayMs - kShanghaiOffsetMs;
}

// Formats as "YYYY-MM-DD hh:mm:ss" in Shanghai time; ms = 0 gives "1970-01-01 08:00:00".
// shanghaiDate and weekPeriod cut pieces out by position, so the layout must stay fixed.
std::string shanghaiDateTime(std::int64_t ms) {
  std::int64_t days = localDays(ms);
  // Since localDays rounds down, this stays between 0 and one day less a millisecond, also for
  // negative times.
  std::int64_t inDay = ms + kShanghaiOffsetMs - days * kDayMs;
  Civil c = civilFromDays(days);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(c.y), c.m, c.d,
                static_cast<long long>(inDay / 3600000), static_cast<long long>(inDay / 60000 % 60),
                static_cast<long long>(inDay / 1000 % 60));
  return buf;
}

std::string shanghaiDate(std::int64_t ms) { return shanghaiDateTime(ms).substr(0, 10); }

// ---- Ledger ----

std::int64_t creditLedger(SandboxState& state, const std::string& userId, const Credit& credit) {
  auto lock = state.lock();
  auto db = dbOf(state);
  auto insert = db->prepare(
      "INSERT INTO ledger (qz_user_id, stream, kind, cash_cents, pobmi_cents, description, sender_name, frozen, "
      "reward_pobmi_cents, reward_description, occurred) VALUES (?, 'settlement', ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return 0;
  insert->bind(1, userId);
  insert->bind(2, credit.kind);
  insert->bind(3, credit.cashCents);
  insert->bind(4, credit.pobmiCents);
  insert->bind(5, credit.description);
  insert->bind(6, credit.senderName);
  insert->bind(7, credit.frozen ? 1 : 0);
  if (credit.rewardPobmiCents) insert->bind(8, *credit.rewardPobmiCents); else insert->bindNull(8);
  insert->bind(9, credit.rewardDescription);
  insert->bind(10, nowMillis());
  if (!insert->execute()) return 0;
  return db->lastInsertRowId();
}

// Reads all of the user's ledger rows once and sorts each amount into the totals it belongs to. If
// the query cannot be prepared or bound, the sums keep their initial values and the limit is still
// filled in.
WalletSummary walletSummary(SandboxState& state, const Courier& courier, std::int64_t now) {
  auto lock = state.lock();
  auto db = dbOf(state);
  WalletSummary w;
  const std::string& user = courier.qzUserId;
  std::int64_t day = shanghaiDayStart(now), month = shanghaiMonthStart(now);
  auto s = db->prepare(
      "SELECT stream, kind, cash_cents, pobmi_cents, frozen, occurred FROM ledger WHERE qz_user_id = ?");
  if (s && s->bind(1, user)) {
    std::int64_t cashIn = 0, pobmiIn = 0, cashOut = 0, pobmiOut = 0;
    while (s->step() == Statement::Result::Row) {
      std::string stream = s->text(0), kind = s->text(1);
      std::int64_t cash = s->int64(2), pobmi = s->int64(3), at = s->int64(5);
      bool frozen = s->int64(4) != 0;
      // Withdrawals are handled first and skip the rest, so they never count as income. They lower
      // the balance by their cash and pobmi parts separately.
      if (stream == "withdraw") {
        cashOut += cash, pobmiOut += pobmi;
        if (at >= day) w.withdrawnToday += cash + pobmi;
        continue;
      }
      w.totalIncome += cash + pobmi;
      // Frozen amounts are in totalIncome, dayIncome and the month figures, but not in what can be
      // withdrawn.
      if (!frozen) cashIn += cash, pobmiIn += pobmi;
      if (at >= day) w.dayIncome += cash + pobmi;
      // Covers frozen subsidies of any age, so it stands before the month test; monthSubsidyFrozen
      // is the part of it from this month.
      if (kind == kKindSubsidy && frozen) w.frozenSubsidyAll += pobmi;
      if (at >= month) {
        if (kind == kKindFee) {
          w.monthFees += cash;
          if (frozen) w.monthFeesFrozen += cash;
        }
        if (kind == kKindSubsidy) {
          w.monthSubsidy += pobmi;
          if (frozen) w.monthSubsidyFrozen += pobmi;
        }
      }
    }
    // The balance holds both kinds of money and pobmiBalance is a part of it, not an addition to
    // it. withdraw gets the cash part by subtracting one from the other.
    w.balance = cashIn + pobmiIn - cashOut - pobmiOut;
    w.pobmiBalance = pobmiIn - pobmiOut;
  }
  w.dailyLimit = dailyLimitCents(state);
  w.couldWithdraw = w.balance > 0 && w.withdrawnToday < w.dailyLimit && payeeOf(state, courier).has_value();
  return w;
}

// Merges the settlement and withdrawal streams into one list, newest first, with a separate cursor
// for each. A cursor of 0 starts at the newest row, and a positive one continues strictly below
// that id.
StatementPage statementPage(SandboxState& state, const std::string& userId, std::int64_t settlementCursor,
                            std::int64_t withdrawCursor, std::int64_t limit) {
  auto lock = state.lock();
  auto db = dbOf(state);
  StatementPage page;
  // Each stream's next rows below its cursor (one more than the page, to tell whether more follow).
  auto take = [&](const char* stream, std::int64_t cursor) {
    std::vector<os::Value> rows;
    auto s = db->prepare(SELECT_LEDGER_ROW
                         "WHERE qz_user_id = ? AND stream = ? AND (? = 0 OR id < ?) ORDER BY id DESC LIMIT ?");
    if (s && s->bind(1, userId) && s->bind(2, stream) && s->bind(3, cursor) && s->bind(4, cursor) &&
        s->bind(5, limit + 1)) {
      while (s->step() == Statement::Result::Row) rows.push_back(statementRow(*s));
    }
    return rows;
  };
  // A cursor below 0 means the stream is used up.
  std::vector<os::Value> settlements = settlementCursor < 0 ? std::vector<os::Value>{} : take("settlement", settlementCursor);
  std::vector<os::Value> withdrawals = withdrawCursor < 0 ? std::vector<os::Value>{} : take("withdraw", withdrawCursor);
  std::size_t a = 0, b = 0;
  std::int64_t lastS = settlementCursor, lastW = withdrawCursor, oldest = 0;
  // Ids follow time across both streams: the newer row is the one with the higher id.
  while (static_cast<std::int64_t>(page.rows.size()) < limit && (a < settlements.size() || b < withdrawals.size())) {
    // When the withdrawals are used up, the loop condition guarantees a settlement is left, so
    // neither index can run past its end.
    bool fromS = b >= withdrawals.size() ||
                 (a < settlements.size() && settlements[a]["id"].get<std::int64_t>() > withdrawals[b]["id"].get<std::int64_t>());
    os::Value row = fromS ? settlements[a++] : withdrawals[b++];
    std::int64_t id = row["id"].get<std::int64_t>();
    (fromS ? lastS : lastW) = id;
    oldest = id;
    row.erase("id");
    page.rows.push_back(std::move(row));
  }
  // Each query fetched up to limit + 1 rows, so a row left over in either list proves that more
  // follow.
  bool moreS = a < settlements.size(), moreW = b < withdrawals.size();
  page.isEnd = !moreS && !moreW;
  // A stream that gave nothing to this page goes on below the page's oldest row; one that is used up
  // says so, so that nothing added later enters a later page.
  auto next = [&](std::int64_t cursor, std::int64_t last, bool more, std::size_t taken) {
    if (taken == 0 && !more) return cursor < 0 ? cursor : std::int64_t{-1};
    // Its unused rows all have ids below oldest, because the merge takes the higher id first, so
    // none is skipped. Keeping a cursor of 0 instead would let a row added meanwhile show up in a
    // later page.
    if (taken == 0) return oldest > 0 ? oldest : cursor;
    return last;
  };
  page.nextSettlement = next(settlementCursor, lastS, moreS, a);
  page.nextWithdraw = next(withdrawCursor, lastW, moreW, b);
  return page;
}

// Pages through both streams by one cursor, so withdrawals appear in it too. The cursor comes back
// in nextSettlement, and nextWithdraw is not set here.
StatementPage incomePage(SandboxState& state, const std::string& userId, std::int64_t start, std::int64_t limit) {
  auto lock = state.lock();
  auto db = dbOf(state);
  StatementPage page;
  auto s = db->prepare(SELECT_LEDGER_ROW "WHERE qz_user_id = ? AND (? = 0 OR id < ?) ORDER BY id DESC LIMIT ?");
  // An empty page hands back the cursor it was given.
  std::int64_t last = start;
  std::size_t count = 0;
  if (s && s->bind(1, userId) && s->bind(2, start) && s->bind(3, start) && s->bind(4, limit + 1)) {
    while (s->step() == Statement::Result::Row) {
      // The extra row shows that another page exists; it is not returned, and last stays on the
      // final row that was.
      if (static_cast<std::int64_t>(count) == limit) {
        page.isEnd = false;
        break;
      }
      os::Value row = statementRow(*s);
      last = row["id"].get<std::int64_t>();
      row.erase("id");
      page.rows.push_back(std::move(row));
      ++count;
    }
  }
  page.nextSettlement = last;
  return page;
}

// An account bound explicitly comes before the one the courier logs in with, and the latter counts
// only while authLogin is set. Without either there is no payee, and both couldWithdraw and
// withdraw refuse.
std::optional<std::string> payeeOf(SandboxState& state, const Courier& courier) {
  PaymentState p = paymentState(state, courier);
  if (!p.boundAccount.empty()) return p.boundAccount;
  if (p.authLogin && !courier.mirelleLoginAccount.empty()) return courier.mirelleLoginAccount;
  return std::nullopt;
}

// Checks and insert happen under one lock, so two requests at once cannot both spend the same
// balance. A refusal carries its reason and writes nothing to the ledger.
WithdrawOutcome withdraw(SandboxState& state, const Courier& courier, std::int64_t cents) {
  auto lock = state.lock();
  WithdrawOutcome out;
  if (cents <= 0) {
    out.reason = "提现金额必须大于0";
    return out;
  }
  // One time serves both the day's total and the new row, so a request around midnight is checked
  // against the same day it is booked on.
  std::int64_t now = nowMillis();
  WalletSummary w = walletSummary(state, courier, now);
  auto payee = payeeOf(state, courier);
  if (!payee) {
    out.reason = "请先绑定本人Mirello账号";
  } else if (cents > w.balance) {
    out.reason = "提现金额大于可提现余额";
  } else if (cents > w.dailyLimit - w.withdrawnToday) {
    out.reason = "超出今日提现额度，今日还可提现" + formatCents(std::max<std::int64_t>(0, w.dailyLimit - w.withdrawnToday)) + "元";
  }
  if (!out.reason.empty()) return out;
  std::int64_t cashBalance = w.balance - w.pobmiBalance;
  // Cash is spent before pobmi. With a balance of 30.00, of which 5.00 is pobmi, a withdrawal of
  // 27.00 takes 25.00 in cash and 2.00 in pobmi.
  std::int64_t cash = std::min(cents, std::max<std::int64_t>(0, cashBalance));
  std::int64_t pobmi = cents - cash;
  auto db = dbOf(state);
  auto insert = db->prepare(
      "INSERT INTO ledger (qz_user_id, stream, kind, cash_cents, pobmi_cents, description, payee, occurred) "
      "VALUES (?, 'withdraw', 'CASH', ?, ?, '提现', ?, ?)");
  // The payee is copied into the row, so binding another account later does not change where this
  // withdrawal is recorded as going.
  if (!insert || !insert->bind(1, courier.qzUserId) || !insert->bind(2, cash) || !insert->bind(3, pobmi) ||
      !insert->bind(4, *payee) || !insert->bind(5, now) || !insert->execute()) {
    out.reason = "提现失败，请稍后重试";
    return out;
  }
  out.accepted = true;
  out.rowId = db->lastInsertRowId();
  return out;
}

// ---- Payment account ----

PaymentState paymentState(SandboxState& state, const Courier& courier) {
  auto lock = state.lock();
  auto db = dbOf(state);
  PaymentState p;
  // The default for a courier with no stored row: he counts as authorised if he has a
  // mirelleUserId. A stored row replaces this, even with a 0.
  p.authLogin = !courier.mirelleUserId.empty();
  auto s = db->prepare(
      "SELECT opened, auth_login, bound_account, bound_user_id FROM payment_accounts WHERE qz_user_id = ?");
  if (s && s->bind(1, courier.qzUserId) && s->step() == Statement::Result::Row) {
    p.opened = s->int64(0) != 0;
    p.authLogin = s->int64(1) != 0;
    p.boundAccount = s->text(2);
    p.boundUserId = s->text(3);
  }
  return p;
}

// Replaces the whole row, so a caller that changes one field must start from the result of
// paymentState or the others are overwritten. A failed write is not reported.
void setPaymentState(SandboxState& state, const std::string& userId, const PaymentState& p) {
  auto lock = state.lock();
  auto s = dbOf(state)->prepare(
      "INSERT OR REPLACE INTO payment_accounts (qz_user_id, opened, auth_login, bound_account, bound_user_id) "
      "VALUES (?, ?, ?, ?, ?)");
  if (s && s->bind(1, userId) && s->bind(2, p.opened ? 1 : 0) && s->bind(3, p.authLogin ? 1 : 0) &&
      s->bind(4, p.boundAccount) && s->bind(5, p.boundUserId)) {
    s->execute();
  }
}

// Looks for somebody other than except who uses this payment user, first among the stored bindings
// and then among login accounts. nullopt means no other holder was found.
std::optional<std::string> otherHolderOfPaymentUser(SandboxState& state, const std::string& paymentUserId,
                                                    const std::string& except) {
  auto lock = state.lock();
  auto s = dbOf(state)->prepare("SELECT qz_user_id FROM payment_accounts WHERE bound_user_id = ? AND qz_user_id != ?");
  // A stored binding settles it at once; the login lookup below is reached only when no other
  // courier has bound this payment user.
  if (s && s->bind(1, paymentUserId) && s->bind(2, except) && s->step() == Statement::Result::Row) return s->text(0);
  auto signer = state.courierByPaymentUser(paymentUserId);
  if (!signer) return std::nullopt;
  // An account not registered with a company has no qz_user_id yet; it is somebody else all the same.
  std::string id = signer->qzUserId.empty() ? "account " + std::to_string(signer->accountId) : signer->qzUserId;
  if (id == except) return std::nullopt;
  return id;
}

// ---- Penalties ----

std::int64_t addPenalty(SandboxState& state, const std::string& userId, const Penalty& p) {
  auto lock = state.lock();
  auto db = dbOf(state);
  auto s = db->prepare(
      "INSERT INTO penalties (qz_user_id, order_id, action, score, handled, current) VALUES (?, ?, ?, ?, ?, ?)");
  if (!s || !s->bind(1, userId) || !s->bind(2, p.orderId) || !s->bind(3, p.action) || !s->bind(4, p.score) ||
      !s->bind(5, p.handled) || !s->bind(6, p.current ? 1 : 0) || !s->execute()) {
    return 0;
  }
  return db->lastInsertRowId();
}

std::vector<Penalty> penalties(SandboxState& state, const std::string& userId) {
  auto lock = state.lock();
  std::vector<Penalty> out;
  // Latest handled first; for equal times the row added later comes first, so the order is stable.
  auto s = dbOf(state)->prepare(
      "SELECT id, order_id, action, score, handled, current FROM penalties WHERE qz_user_id = ? "
      "ORDER BY handled DESC, id DESC");
  if (s && s->bind(1, userId)) {
    while (s->step() == Statement::Result::Row) {
      out.push_back({s->int64(0), s->text(1), s->text(2), s->int64(3), s->int64(4), s->int64(5) != 0});
    }
  }
  return out;
}

std::int64_t currentPenaltyScore(SandboxState& state, const std::string& userId) {
  auto lock = state.lock();
  // SUM over no rows is NULL, and COALESCE turns it into 0 for a courier without current
  // penalties.
  auto s = dbOf(state)->prepare("SELECT COALESCE(SUM(score), 0) FROM penalties WHERE qz_user_id = ? AND current = 1");
  if (!s || !s->bind(1, userId)) return 0;
  return singleInt(state, std::move(s));
}

// ---- Weekly pick-up records ----

std::vector<WeekRecord> weekRecords(SandboxState& state, const std::string& userId, std::int64_t now) {
  auto lock = state.lock();
  std::vector<WeekRecord> weeks;
  std::int64_t thisWeek = shanghaiWeekStart(now);
  // The current week is present even with no pick-ups, so the list is never empty and extendedInfo
  // can take its front. The query below asks for earlier weeks only, which avoids a second record
  // for this one.
  weeks.push_back({thisWeek, 0, 0, true});
  auto s = dbOf(state)->prepare(
      "SELECT week_start, grasped, on_time FROM weeks WHERE qz_user_id = ? AND week_start < ? ORDER BY week_start DESC");
  if (s && s->bind(1, userId) && s->bind(2, thisWeek)) {
    while (s->step() == Statement::Result::Row) weeks.push_back({s->int64(0), s->int64(1), s->int64(2), false});
  }
  // His grabbed groups count in the week he grabbed them; a group not cancelled counts as on time.
  for (const auto& group : state.groupsGrabbedBy(userId)) {
    std::int64_t week = shanghaiWeekStart(group.grabbed);
    // A week may already have a stored record, and the group is then added to its counts instead
    // of opening a duplicate.
    auto it = std::find_if(weeks.begin(), weeks.end(), [&](const WeekRecord& w) { return w.weekStart == week; });
    if (it == weeks.end()) {
      weeks.push_back({week, 0, 0, false});
      // push_back may move the elements, so the iterator is taken afresh.
      it = weeks.end() - 1;
    }
    ++it->grasped;
    if (group.status != -1) ++it->onTime;
  }
  // Weeks opened in the loop were appended at the end, so the order from the query no longer
  // holds.
  std::sort(weeks.begin(), weeks.end(), [](const WeekRecord& a, const WeekRecord& b) { return a.weekStart > b.weekStart; });
  return weeks;
}

// Month and day of the Monday and the Sunday, cut from "YYYY-MM-DD" by position: a week from 29
// December reads "12.29-01.04".
std::string weekPeriod(std::int64_t weekStart) {
  std::string from = shanghaiDate(weekStart), to = shanghaiDate(weekStart + 6 * kDayMs);
  return from.substr(5, 2) + "." + from.substr(8, 2) + "-" + to.substr(5, 2) + "." + to.substr(8, 2);
}

// Share of on-time pick-ups in units of 0.01%, so 10000 is all of them. A week without pick-ups
// gives 0, which also avoids dividing by zero.
std::int64_t weekRateBasisPoints(const WeekRecord& week) {
  if (week.grasped <= 0) return 0;
  // Rounded half up to a hundredth of a per cent: 2 of 3 is 66.67%.
  return (week.onTime * 20000 + week.grasped) / (2 * week.grasped);
}

std::string weekRatePercent(const WeekRecord& week) { return formatCents(weekRateBasisPoints(week)) + "%"; }

// The same rate as a fraction with four decimals: 6667 becomes "0.6667" and 10000 becomes
// "1.0000".
std::string weekRateFraction(const WeekRecord& week) {
  std::int64_t bp = weekRateBasisPoints(week);
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%04lld", static_cast<long long>(bp / 10000), static_cast<long long>(bp % 10000));
  return text;
}

// Reads the standing override that extendedInfo also uses. A missing setting or text that is not
// JSON gives 0, the default there too.
std::int64_t handleStatus(SandboxState& state, const std::string& userId) {
  auto stored = state.setting("standing." + userId);
  if (!stored) return 0;
  bool ok = false;
  os::Value v = os::parseJSON(*stored, &ok);
  return ok ? os::longLongValue(os::valueForKey(v, "handle_status")) : 0;
}

os::Value extendedInfo(SandboxState& state, const Courier& courier, std::int64_t now) {
  auto lock = state.lock();
  os::Value info = {{"handle_status", 0}, {"frezee_date", ""}};
  // A developer's override of the standing ("handle_status", "frezee_date").
  if (auto stored = state.setting("standing." + courier.qzUserId)) {
    bool ok = false;
    os::Value v = os::parseJSON(*stored, &ok);
    if (ok && v.is_object()) {
      // Just these two keys are taken from the stored object, so an override cannot replace other
      // fields. One that is absent keeps its default.
      for (const char* key : {"handle_status", "frezee_date"}) {
        if (v.contains(key)) info[key] = v[key];
      }
    }
  }
  auto weeks = weekRecords(state, courier.qzUserId, now);
  std::int64_t total = 0;
  // Covers all the weeks listed, the current one included, while the rate further down is for the
  // front week alone.
  for (const auto& w : weeks) total += w.grasped;
  WalletSummary wallet = walletSummary(state, courier, now);
  info["user_id"] = courier.qzUserId;
  info["name"] = courier.name;
  // The number the service holds for him now: what a page reads to learn whether a change of it went
  // through when its answer never came.
  info["mobile"] = courier.mobile;
  info["avatar_url"] = courier.avatarUrl;
  info["rate_of_good_remarks"] = state.setting("remarks." + courier.qzUserId).value_or("4.6");
  info["rate_of_take_package_per_weak"] = weekRateFraction(weeks.front());
  info["times_of_take_package"] = std::to_string(total);
  info["total_deposit"] = formatCents(wallet.balance);
  info["score"] = currentPenaltyScore(state, courier.qzUserId);
  return info;
}

// ---- Message box ----

std::int64_t storeMessage(SandboxState& state, const std::string& userId, BoxMessage m) {
  auto lock = state.lock();
  auto db = dbOf(state);
  auto s = db->prepare(
      "INSERT INTO messages (qz_user_id, group_id, group_title, group_image_url, title, info, jump_path, date, is_read) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!s || !s->bind(1, userId) || !s->bind(2, m.groupId) || !s->bind(3, m.groupTitle) || !s->bind(4, m.groupImageUrl) ||
      !s->bind(5, m.title) || !s->bind(6, m.info) || !s->bind(7, m.jumpPath) || !s->bind(8, m.date) ||
      !s->bind(9, m.read ? 1 : 0) || !s->execute()) {
    return 0;
  }
  return db->lastInsertRowId();
}

// Messages of a group stand next to each other, newest first, so a reader can build the groups in
// one pass. The column order follows the fields of BoxMessage, which are filled by position below.
std::vector<BoxMessage> messages(SandboxState& state, const std::string& userId) {
  auto lock = state.lock();
  std::vector<BoxMessage> out;
  auto s = dbOf(state)->prepare(
      "SELECT id, group_id, date, group_title, group_image_url, title, info, jump_path, is_read FROM messages "
      "WHERE qz_user_id = ? ORDER BY group_id, date DESC, id DESC");
  if (s && s->bind(1, userId)) {
    while (s->step() == Statement::Result::Row) {
      out.push_back({s->int64(0), s->int64(1), s->int64(2), s->text(3), s->text(4), s->text(5), s->text(6), s->text(7),
                     s->int64(8) != 0});
    }
  }
  return out;
}

// Returns true also when the group was already read, and false when the user has no messages in
// it.
bool markGroupRead(SandboxState& state, const std::string& userId, std::int64_t groupId) {
  auto lock = state.lock();
  auto db = dbOf(state);
  auto known = db->prepare("SELECT COUNT(*) FROM messages WHERE qz_user_id = ? AND group_id = ?");
  if (!known || !known->bind(1, userId) || !known->bind(2, groupId)) return false;
  // An UPDATE that matches no rows still succeeds, so the count is what tells an unknown group
  // apart.
  if (singleInt(state, std::move(known)) == 0) return false;
  auto s = db->prepare("UPDATE messages SET is_read = 1 WHERE qz_user_id = ? AND group_id = ?");
  return s && s->bind(1, userId) && s->bind(2, groupId) && s->execute();
}

// Wraps a single message in the nested form of a group list: one group holding one message.
// Nothing is stored or marked here, and the id is sent as it stands in m.
os::Value messagePush(const BoxMessage& m) {
  os::Value message = {{"read", m.read},          {"jumpPath", m.jumpPath}, {"messageDate", m.date},
                       {"messageId", m.id},        {"messageInfo", m.info},  {"messageTitle", m.title}};
  os::Value group = {{"groupId", m.groupId},
                     {"groupImageURL", m.groupImageUrl},
                     {"groupTitle", m.groupTitle},
                     {"subMessageDTOList", os::Value::array({message})}};
  return os::Value{{"messageType", 1001}, {"messageDTOList", os::Value::array({group})}};
}

}  // namespace sandbox
