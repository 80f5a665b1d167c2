#pragma once
// The courier's own side in the sandbox: his wallet ledger in integer cents, his penalties, his weekly
// pick-up records and his message box, each a table of the state database (docs/sandbox.md). Days,
// weeks and months are those of Asia/Shanghai.
//
// Every function takes the state's lock itself; a caller that reads and then writes holds
// SandboxState::lock() across both (it is recursive).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/Value.h"
#include "tools/sandbox/SandboxState.h"

namespace sandbox {

// Creates the tables of this file and, once per state folder, their fixture rows.
bool setUpAccountState(SandboxState& state, std::string* error);

// ---- Amounts ----

// A decimal amount in cents: 1 to 9 integer digits, optionally "." and 1 or 2 decimals, nothing else
// (no sign, blank, exponent or second point). Absent when the text is not such an amount.
std::optional<std::int64_t> parseAmountCents(std::string_view text);
// Cents as a decimal text with two places ("12.50", "-0.30").
std::string formatCents(std::int64_t cents);

// ---- Shanghai calendar ----

// Start (ms since 1970) of the Asia/Shanghai day, week (Monday) and month holding `ms`.
std::int64_t shanghaiDayStart(std::int64_t ms);
std::int64_t shanghaiWeekStart(std::int64_t ms);
std::int64_t shanghaiMonthStart(std::int64_t ms);
// "yyyy-MM-dd HH:mm:ss" and "yyyy-MM-dd" in Asia/Shanghai.
std::string shanghaiDateTime(std::int64_t ms);
std::string shanghaiDate(std::int64_t ms);

// ---- Ledger ----

// Record kinds of the statement: sender fees, rewards and subsidy are credits (stream "settlement"),
// withdrawals are debits (stream "withdraw").
inline constexpr const char* kKindFee = "SEND_FEE";
inline constexpr const char* kKindReward = "OTHER_REWARD";
inline constexpr const char* kKindSubsidy = "SUBSIDY";
inline constexpr const char* kKindCash = "CASH";

struct Credit {
  std::string kind = kKindFee;   // SEND_FEE, OTHER_REWARD or SUBSIDY
  std::int64_t cashCents = 0;    // yuan part
  std::int64_t pobmiCents = 0;   // Pobmi part (subsidy)
  std::string description, senderName;
  bool frozen = false;           // not settled yet: counted in the month, not in the balance
  std::optional<std::int64_t> rewardPobmiCents;  // a reward attached to the record
  std::string rewardDescription;
};

// Adds a credit now; its row id.
std::int64_t creditLedger(SandboxState& state, const std::string& userId, const Credit& credit);

struct WalletSummary {
  std::int64_t balance = 0;        // settled credits − withdrawals (cash and Pobmi)
  std::int64_t pobmiBalance = 0;   // the Pobmi part of the balance
  std::int64_t totalIncome = 0;    // every credit
  std::int64_t dayIncome = 0;      // today's credits
  std::int64_t monthFees = 0, monthFeesFrozen = 0;
  std::int64_t monthSubsidy = 0, monthSubsidyFrozen = 0;
  std::int64_t frozenSubsidyAll = 0;
  std::int64_t dailyLimit = 0, withdrawnToday = 0;
  bool couldWithdraw = false;
};

WalletSummary walletSummary(SandboxState& state, const Courier& courier, std::int64_t now);

// One statement row in the wire form.
struct StatementPage {
  os::Value rows = os::Value::array();
  std::int64_t nextSettlement = 0, nextWithdraw = 0;
  bool isEnd = true;
};

// Keyset paging, newest first: a cursor names the last row taken from its stream (0 before the first);
// the rows of that stream below it come next. A stream that gave no row to a page continues below the
// page's oldest row, so a record added between loads never enters a later page.
StatementPage statementPage(SandboxState& state, const std::string& userId, std::int64_t settlementCursor,
                            std::int64_t withdrawCursor, std::int64_t limit);
// Both streams under one cursor (the last row taken, 0 before the first).
StatementPage incomePage(SandboxState& state, const std::string& userId, std::int64_t start, std::int64_t limit);

// The account a withdrawal goes to: the bound payment account, else the payment account he signed in
// with; absent when he has neither.
std::optional<std::string> payeeOf(SandboxState& state, const Courier& courier);

struct WithdrawOutcome {
  bool accepted = false;
  std::string reason;  // why not
  std::int64_t rowId = 0;
};
// Withdraws `cents` (> 0): cash first, then Pobmi, one statement row at once. Refused above the
// balance, above today's remaining limit, or without a payee.
WithdrawOutcome withdraw(SandboxState& state, const Courier& courier, std::int64_t cents);

// ---- Payment account ----

struct PaymentState {
  bool opened = true;        // the payment-account function is open for him
  bool authLogin = false;    // he signed in through the payment app
  std::string boundAccount, boundUserId;
};
// His payment state; a courier never set signed in through the payment app when he has a payment user.
PaymentState paymentState(SandboxState& state, const Courier& courier);
void setPaymentState(SandboxState& state, const std::string& userId, const PaymentState& payment);
// The courier (qz_user_id) other than `except` who holds the payment user: has it bound, or signs in
// with it; absent when nobody else does.
std::optional<std::string> otherHolderOfPaymentUser(SandboxState& state, const std::string& paymentUserId,
                                                    const std::string& except);

// ---- Penalties ----

struct Penalty {
  std::int64_t id = 0;
  std::string orderId, action;
  std::int64_t score = 0;
  std::int64_t handled = 0;  // ms since 1970
  bool current = true;
};
std::int64_t addPenalty(SandboxState& state, const std::string& userId, const Penalty& penalty);
std::vector<Penalty> penalties(SandboxState& state, const std::string& userId);
std::int64_t currentPenaltyScore(SandboxState& state, const std::string& userId);

// ---- Weekly pick-up records ----

struct WeekRecord {
  std::int64_t weekStart = 0;  // ms, a Shanghai Monday
  std::int64_t grasped = 0, onTime = 0;
  bool current = false;
};
// Newest first: the running week from his grabbed orders, then the fixture's past weeks (with the
// grabbed orders of those weeks added).
std::vector<WeekRecord> weekRecords(SandboxState& state, const std::string& userId, std::int64_t now);
// "MM.dd-MM.dd" of a week.
std::string weekPeriod(std::int64_t weekStart);
// A week's on-time rate, one rounding for every answer: hundredths of a per cent, half up (2 of 3 is
// 6667); 0 for an empty week. As a per cent text ("66.67%", the weekly records) and as a fraction
// with four places ("0.6667", the user info, which the personal centre shows times 100 with two places).
std::int64_t weekRateBasisPoints(const WeekRecord& week);
std::string weekRatePercent(const WeekRecord& week);
std::string weekRateFraction(const WeekRecord& week);

// The courier's extended info (user info API) made from the tables above.
os::Value extendedInfo(SandboxState& state, const Courier& courier, std::int64_t now);
// The courier's handle status as his extended info tells it: 0 good, 1 warned, 2 frozen until a date,
// 3 frozen for good (the setting "standing.<user id>"; 0 without one).
std::int64_t handleStatus(SandboxState& state, const std::string& userId);
inline bool standingFrozen(std::int64_t status) { return status == 2 || status == 3; }

// ---- Message box ----

struct BoxMessage {
  std::int64_t id = 0, groupId = 0, date = 0;
  std::string groupTitle, groupImageUrl, title, info, jumpPath;
  bool read = false;
};
std::int64_t storeMessage(SandboxState& state, const std::string& userId, BoxMessage message);
std::vector<BoxMessage> messages(SandboxState& state, const std::string& userId);
// Marks the group read; false when he has no such group.
bool markGroupRead(SandboxState& state, const std::string& userId, std::int64_t groupId);
// The push of one stored message (message type 1001).
os::Value messagePush(const BoxMessage& message);

}  // namespace sandbox
