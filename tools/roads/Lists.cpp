/*
 * Turns a screen's flat set of texts and positions into lists, and puts the service's own numbers
 * into the same text form, so that the two can be compared as strings. The readers pick out texts
 * by pattern, then pair them by height: a cell is known only by how near its texts stand to one
 * another. The agreement checks take a screen that may show only part of a list, so most of them
 * accept a leading part or pass over what is not in view. No state is kept between calls but the
 * constant patterns.
 */
#include "tools/roads/Lists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <vector>

namespace roads {

bool Screen::has(const std::string& text) const { return find(text) != nullptr; }
// The whole text must be equal, and the first match in the order of views wins. The pointer leads
// into views, so it holds only while this screen lives unchanged.
const View* Screen::find(const std::string& text) const {
  for (const auto& v : views) {
    if (v.text == text) return &v;
  }
  return nullptr;
}
int Screen::count(const std::string& text) const {
  int n = 0;
  for (const auto& v : views) n += v.text == text;
  return n;
}
// The search from position 0 can match only at the start of the text; an empty prefix matches as
// soon as there is one view.
bool Screen::any(const std::string& prefix) const {
  for (const auto& v : views) {
    if (v.text.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

namespace {

// The sign is written apart from the digits because whole-number division would lose it under one
// unit: -5 gives "-0.05", though -5 / 100 is 0.
std::string moneyText(std::int64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", value < 0 ? "-" : "", static_cast<long long>(std::llabs(value) / 100),
                static_cast<long long>(std::llabs(value) % 100));
  return buf;
}

bool higher(const View* a, const View* b) { return a->cy() < b->cy(); }

}  // namespace

std::string statementRow(const std::string& minute, const std::string& description, bool withdrawal, std::int64_t amountCents,
                         const std::string& rewardCents) {
  // A negative amount gets no sign here, as moneyText writes its own minus. A withdrawal of 1250
  // gives "-12.50", any other 1250 "+12.50".
  std::string row = minute + "|" + description + "|" + (amountCents < 0 ? "" : withdrawal ? "-" : "+") + moneyText(amountCents);
  if (!rewardCents.empty()) {
    std::int64_t r = std::atoll(rewardCents.c_str());
    row += "|" + std::string(r < 0 ? "" : "+") + moneyText(r);
  }
  return row + "\n";
}

std::string statementShown(const Screen& s) {
  // A cell ends with its minute; its amounts stand above it (the row's, then its order's reward), the
  // description left of the first.
  static const std::regex minute("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}$"), signedMoney("^[+-][0-9]+\\.[0-9]{2}$");
  std::vector<const View*> times;
  for (const auto& v : s.views) {
    if (std::regex_match(v.text, minute)) times.push_back(&v);
  }
  std::sort(times.begin(), times.end(), higher);
  std::string shown;
  int rows = 0;
  double above = -1e9;
  for (const View* t : times) {
    // A cell reaches up 80 at most, and never past the minute before it. With minutes at 200 and
    // 260 the second takes amounts between 200 and 260, not from 180, where the first cell's could
    // stand.
    double top = std::max(above, t->cy() - 80);
    above = t->cy();
    std::vector<const View*> amounts;
    for (const auto& v : s.views) {
      if (std::regex_match(v.text, signedMoney) && v.cy() > top && v.cy() < t->cy()) amounts.push_back(&v);
    }
    // A minute with no signed amount over it makes no row, yet it has already moved the bound for
    // the next cell.
    if (amounts.empty()) continue;
    std::sort(amounts.begin(), amounts.end(), higher);
    const View* description = nullptr;
    for (const auto& v : s.views) {
      // The description shares the amount's line (centres within 6) and starts left of it; of
      // several, the rightmost is taken.
      if (&v == amounts[0] || v.text.empty() || std::fabs(v.cy() - amounts[0]->cy()) > 6 || v.x >= amounts[0]->x) continue;
      if (!description || v.x > description->x) description = &v;
    }
    // Counted only for cells that have amounts, so the ninth such cell ends the reading.
    if (rows++ >= kStatementRows) break;
    shown += t->text + "|" + (description ? description->text : "") + "|" + amounts[0]->text +
             (amounts.size() > 1 ? "|" + amounts[1]->text : "") + "\n";
  }
  return shown;
}

PenaltiesShown penaltiesShown(const Screen& s) {
  PenaltiesShown out;
  const View* historyHeader = nullptr;
  std::vector<const View*> orders;
  static const std::regex totalText("^当前：合计([0-9]+)分$"), points("^-([0-9]+)分$");
  for (const auto& v : s.views) {
    std::smatch m;
    if (std::regex_match(v.text, m, totalText)) out.total = m[1].str(), out.shown = true;
    if (v.text == "历史" && v.kind == "Label") historyHeader = &v;
    if (v.text.rfind("运单号：", 0) == 0) orders.push_back(&v), out.shown = true;
  }
  std::sort(orders.begin(), orders.end(), higher);
  for (const View* o : orders) {
    // Its points stand at the right of the cell's first line, the order's number on the second.
    const View* score = nullptr;
    for (const auto& v : s.views) {
      if (std::regex_match(v.text, points) && v.cy() > o->cy() - 45 && v.cy() < o->cy() + 5) score = &v;
    }
    std::smatch m;
    // An order without points in view gets "?", which keeps the row but cannot equal a numeric
    // score.
    std::string value = score && std::regex_match(score->text, m, points) ? m[1].str() : "?";
    std::string row = o->text.substr(std::string("运单号：").size()) + ":" + value + ",";
    (historyHeader && o->cy() > historyHeader->cy() ? out.history : out.current) += row;
  }
  out.historyHeader = historyHeader != nullptr;
  return out;
}

bool penaltiesAgree(const PenaltiesShown& shown, const std::string& value) {
  auto bar = value.find('|'), bar2 = value.find('|', bar + 1);
  if (bar == std::string::npos || bar2 == std::string::npos) return false;
  std::string total = value.substr(0, bar), current = value.substr(bar + 1, bar2 - bar - 1), history = value.substr(bar2 + 1);
  if (!shown.total.empty() && shown.total != total) return false;
  // Without the history's header more current rows may lie below the screen, so a leading part is
  // enough; with it they must match in full. The comma ending each row keeps "A:5," from passing
  // as the start of "A:50,".
  if (shown.historyHeader ? current != shown.current : current.rfind(shown.current, 0) != 0) return false;
  return history.rfind(shown.history, 0) == 0;
}

// 99 stays "99", 100 becomes "99+", and zero or less gives the empty text badgeShown returns when
// it finds no badge.
std::string badgeText(long long unread) { return unread < 1 ? "" : unread > 99 ? "99+" : std::to_string(unread); }

std::string badgeShown(const Screen& s) {
  // (The envelope stands at the right of the navigation bar; the badge on its upper corner.)
  static const std::regex count("^([0-9]{1,2}|99\\+)$");
  for (const auto& v : s.views) {
    if (v.kind == "Label" && v.cy() < 80 && v.cx() > 300 && std::regex_match(v.text, count)) return v.text;
  }
  return "";
}

std::string boxGroupsShown(const Screen& s) {
  static const std::regex header("^.*· 共 ([0-9]+) 条$");
  for (const auto& v : s.views) {
    std::smatch m;
    if (std::regex_match(v.text, m, header)) return m[1].str();
  }
  return "";
}

bool boxAgrees(const Screen& s, const std::string& value) {
  static const std::regex digits("^[0-9]+$");
  auto bar = value.find('|');
  // The header's count must match first, so a page without its header fails against any value that
  // has a count.
  if (bar == std::string::npos || value.substr(0, bar) != boxGroupsShown(s)) return false;
  std::istringstream each(value.substr(bar + 1));
  for (std::string group; std::getline(each, group, ';');) {
    auto eq = group.find('=');
    if (eq == std::string::npos) continue;
    const View* title = s.find(group.substr(0, eq));
    // A group whose title is not on the screen is passed over; the header's count still covers it.
    if (!title) continue;
    // Its unread count on the row's second line, under the title.
    const View* badge = nullptr;
    for (const auto& v : s.views) {
      if (std::regex_match(v.text, digits) && v.cy() > title->cy() && v.cy() < title->cy() + 45) badge = &v;
    }
    if ((badge ? badge->text : "0") != group.substr(eq + 1)) return false;
  }
  return true;
}

std::string withdrawalPageDisagrees(const Screen& s, bool bound) {
  static const std::string caption = "Mirello账号";
  const View* line = nullptr;
  for (const auto& v : s.views) {
    if (v.text.rfind(caption, 0) == 0) line = &v;
  }
  if (!line) return "the withdrawal page shows no account line";
  std::string named = line->text.substr(caption.size());
  // If only spaces follow the caption, nothing but a space is found, so this erases the whole name
  // and the next line leaves it empty.
  named.erase(0, named.find_first_not_of(' '));
  named.erase(named.find_last_not_of(' ') + 1);
  bool live = false;
  for (const auto& v : s.views) live = live || (v.text == "提现" && v.kind == "Button" && v.enabled);
  if (bound && (named.empty() || named == "未绑定")) return "the withdrawal page names no account with his payment account bound\n" + line->text;
  // Asked before the wording, so an unbound page with a live button is reported for the button
  // even when its account line is wrong too.
  if (!bound && live) return "the withdrawal page offers 提现 with his payment account unbound\n" + line->text;
  if (!bound && named != "未绑定") return "the withdrawal page does not say his payment account is unbound\n" + line->text;
  return "";
}

}  // namespace roads
