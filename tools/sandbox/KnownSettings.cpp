// The table of settings `courier-sandbox set` takes (see KnownSettings.h).
#include "tools/sandbox/KnownSettings.h"

#include <vector>

#include "os/foundation/Text.h"
#include "os/foundation/Value.h"
#include "tools/sandbox/Account.h"
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/ControlBodies.h"

namespace sandbox::cli {

namespace {

using Check = bool (*)(const std::string&);

struct KnownSetting {
  const char* key;       // the key, or its prefix when `perUser`
  bool perUser;          // the key is the prefix followed by a user id
  Check check;           // whether the value is one the reader takes
  const char* accepts;   // what the value may be, as the refusal says it
};

bool matches(const std::string& value, const char* pattern) { return os::text::matchesRegex(value, pattern); }

// Text the APIs answer in JSON: any UTF-8 text, empty included.
bool anyText(const std::string& value) {
  try {
    (void)os::Value(value).dump();
    return true;
  } catch (...) {
    return false;
  }
}
bool wholeAbove0(const std::string& v) { return matches(v, "[1-9][0-9]{0,8}"); }
bool byteCount(const std::string& v) { return matches(v, "[1-9][0-9]{0,11}"); }
bool regionName(const std::string& v) { return v.size() <= 63 && matches(v, "[a-z0-9]+(-[a-z0-9]+)*"); }
bool webAddress(const std::string& v) { return control::isWebAddress(v); }
bool announcementId(const std::string& v) { return v.empty() || matches(v, "[0-9]{1,18}"); }
bool confirmedId(const std::string& v) { return matches(v, "[0-9]{1,18}"); }
bool yuan(const std::string& v) { return parseAmountCents(v).has_value(); }
bool rating(const std::string& v) { return matches(v, R"([0-4](\.[0-9]{1,2})?|5(\.0{1,2})?)"); }
bool pickupCode(const std::string& v) { return v.empty() || matches(v, "[0-9]{6}"); }
bool versionText(const std::string& v) { return control::isVersionText(v); }
bool zeroOrOne(const std::string& v) { return v == "0" || v == "1"; }
bool nonEmptyText(const std::string& v) { return !v.empty() && anyText(v); }

// A JSON object of "handle_status" (a whole number) and "frezee_date" (a text), either or both.
bool standing(const std::string& v) {
  bool ok = false;
  os::Value o = os::parseJSON(v, &ok);
  if (!ok || !o.is_object() || o.empty()) return false;
  for (const auto& [key, value] : o.items()) {
    if (key == "handle_status" ? !value.is_number_integer() : key == "frezee_date" ? !value.is_string() : true) return false;
  }
  return true;
}

// The APIs the gateway serves, for the fault settings.
bool servedApi(const std::string& name) {
  static const ApiTable apis = defaultApis();
  return apis.find(name) != nullptr;
}

// The entries of a comma-separated list, blanks around them dropped (as the gateway reads it).
std::vector<std::string> listEntries(const std::string& list) {
  std::vector<std::string> out;
  std::string entry;
  for (char c : list + ",") {
    if (c == ',') {
      out.push_back(entry);
      entry.clear();
    } else if (c != ' ' && c != '\t') {
      entry += c;
    }
  }
  return out;
}

// Empty (no API), or API names the gateway serves, comma-separated.
bool apiList(const std::string& v) {
  if (v.empty()) return true;
  for (const auto& name : listEntries(v)) {
    if (!servedApi(name)) return false;
  }
  return true;
}

// Empty, or "api:seconds" entries, comma-separated: a served API (or "*", every API) and a decimal above
// 0, at most 3600.
bool slowApiList(const std::string& v) {
  if (v.empty()) return true;
  for (const auto& entry : listEntries(v)) {
    auto colon = entry.rfind(':');
    if (colon == std::string::npos || (entry.substr(0, colon) != "*" && !servedApi(entry.substr(0, colon)))) return false;
    std::string seconds = entry.substr(colon + 1);
    if (!matches(seconds, R"([0-9]{1,4}(\.[0-9]{1,3})?)")) return false;
    // Compared in thousandths, read digit by digit (no locale reads the point).
    long long thousandths = 0, places = -1;
    for (char c : seconds) {
      if (c == '.') {
        places = 0;
        continue;
      }
      thousandths = thousandths * 10 + (c - '0');
      if (places >= 0) ++places;
    }
    for (long long p = places < 0 ? 0 : places; p < 3; ++p) thousandths *= 10;
    if (thousandths <= 0 || thousandths > 3600 * 1000) return false;
  }
  return true;
}

const KnownSetting kSettings[] = {
    {"session.lifetime", false, wholeAbove0, "whole seconds above 0"},
    {"login.proof.lifetime", false, wholeAbove0, "whole seconds above 0"},
    {"password.lock.lifetime", false, wholeAbove0, "whole seconds above 0"},
    {"sms.device-changed.hourly", false, wholeAbove0, "a whole number above 0"},
    {"sms.binding.hourly", false, wholeAbove0, "a whole number above 0"},
    {"objectstore.max.bytes", false, byteCount, "whole bytes above 0"},
    {"objectstore.credential.lifetime", false, wholeAbove0, "whole seconds above 0"},
    {"objectstore.region", false, regionName, "a region name (lower-case letters and digits, joined by -)"},
    {"tip.text", false, anyText, "a text (empty: no tip)"},
    {"tip.link", false, webAddress, "an http or https address"},
    {"announce.id", false, announcementId, "an announcement id (digits; empty: none)"},
    {"announce.title", false, anyText, "a text"},
    {"announce.message", false, anyText, "a text"},
    {"announce.confirmed.", true, confirmedId, "the id of the announcement he confirmed (digits)"},
    {"wallet.daily_limit", false, yuan, "yuan, with at most 2 decimals"},
    {"remarks.", true, rating, "a rating from 0 to 5, with at most 2 decimals"},
    {"rookie.reward", false, anyText, "a text"},
    {"standing.", true, standing,
     "a JSON object of \"handle_status\" (a whole number) and \"frezee_date\" (a text)"},
    {"fault.drop-reply", false, apiList, "API names the gateway serves, comma-separated (empty: none)"},
    {"fault.drop-request", false, apiList, "API names the gateway serves, comma-separated (empty: none)"},
    {"fault.slow-reply", false, slowApiList,
     "api:seconds entries, comma-separated, of APIs the gateway serves (* for every API), seconds above 0 and at most 3600 (empty: none)"},
    {"pickup.code", false, pickupCode, "six digits (empty: a random code each)"},
    {"cplist.version", false, wholeAbove0, "a whole number above 0"},
    {"area.version", false, versionText, "a version: numbers separated by points"},
    {"version.latest", false, versionText, "a version: numbers separated by points"},
    {"version.force", false, zeroOrOne, "0 or 1"},
    {"version.description", false, nonEmptyText, "a text"},
    {"version.url", false, webAddress, "an http or https address"},
};

}  // namespace

std::optional<std::string> settingRefusal(const std::string& key, const std::string& value) {
  for (const auto& s : kSettings) {
    std::string name = s.key;
    bool named = s.perUser ? key.rfind(name, 0) == 0 && matches(key.substr(name.size()), "[0-9]{1,20}") : key == name;
    if (!named) continue;
    if (!s.check(value)) return "the setting " + key + " takes " + s.accepts;
    return std::nullopt;
  }
  return "no setting " + key + ": the keys are those of Settings in docs/sandbox.md";
}

}  // namespace sandbox::cli
