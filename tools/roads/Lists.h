#pragma once
// Check 2's lists (docs/roads.md): what the wallet's statement, the penalties' page, the unread badge and
// the message box show, read from the screen as the app lays them out, and whether that is a value the
// service held (the values the Runner notes on every line, in the forms below).
#include <cstdint>
#include <string>

#include "tools/roads/Screen.h"

namespace roads {

// The statement's newest rows compared (its first screen holds fewer).
inline constexpr int kStatementRows = 8;

// A statement row as its cell shows it: "minute|description|amount[|reward]", the amount signed "-" for a
// withdrawal and "+" otherwise (as the app signs an unsigned amount), the order's reward "+R.RR".
// The service's value: its newest rows in this form, newest first, each ending in a newline.
std::string statementRow(const std::string& minute, const std::string& description, bool withdrawal, std::int64_t amountCents,
                         const std::string& rewardCents);
// The rows the wallet page shows, top first, in the same form (up to kStatementRows); empty: none.
std::string statementShown(const Screen& s);
// Rows shown agree with the service's value when they are its newest rows, in order, none left out; and
// none shown, once the page's statement has been read (`read`: nothing of it out or failed), only when
// the service held none. (While it is being read an empty page says nothing.)
inline bool statementAgrees(const std::string& shown, const std::string& value, bool read = false) {
  if (shown.empty()) return !read || value.empty();
  return value.rfind(shown, 0) == 0;
}

// The penalties' page: the current total ("当前：合计N分"), the current rows and the history's rows, top
// first, each "order:points,". The service's value: "total|current rows|history rows" (newest handled first).
struct PenaltiesShown {
  bool shown = false;       // a total or a row shows
  std::string total;        // empty: not shown
  std::string current, history;
  bool historyHeader = false;  // the history's header shows below the current rows: they are all shown
};
PenaltiesShown penaltiesShown(const Screen& s);
bool penaltiesAgree(const PenaltiesShown& shown, const std::string& value);

// The home screen's unread badge on the messages' envelope: its text ("1".."99", "99+"), empty when none.
// The service's value: the same form of his unread count.
std::string badgeShown(const Screen& s);
std::string badgeText(long long unread);

// The message box: "N" of its header ("我的消息 · 共 N 条"; empty: not shown). The service's value:
// "groups|title=unread;title=unread;...". Agrees when the number of groups is the service's and each
// group shown has its unread count under its title (none shown: 0).
std::string boxGroupsShown(const Screen& s);
bool boxAgrees(const Screen& s, const std::string& value);

// The withdrawal page once the day settled, against the service's binding (`bound`): its account line
// ("Mirello账号 ...") names the account it pays into while one is bound and says none is ("未绑定") while
// none is; "提现" is live (enabled, an amount typed) only while one is bound. Empty when it agrees, else
// what does not (check 3's words; the line shown follows them).
std::string withdrawalPageDisagrees(const Screen& s, bool bound);

}  // namespace roads
