#include "QZCUser/Utils/QZCLogMask.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace QZCLogMask {

namespace {

// ASCII's letters and digits, whatever the locale: the mask runs on every logged text.
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }
bool asciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool asciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool asciiAlnum(char c) { return asciiDigit(c) || asciiUpper(c) || asciiLower(c); }
char asciiLowered(char c) { return asciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLowered(c);
  return out;
}

// Letters, digits, "_" and "-": what a key is made of.
bool keyChar(char c) { return asciiAlnum(c) || c == '_' || c == '-'; }

bool hexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether the text at `at` starts with `what`, letters' case aside.
bool startsAt(std::string_view text, std::size_t at, std::string_view what) {
  if (at + what.size() > text.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i) {
    if (asciiLowered(text[at + i]) != asciiLowered(what[i])) return false;
  }
  return true;
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// "%XX" as written once URL-encoded or more ("%3D", "%253D", "%25253D"): its length, 0 when none.
std::size_t encodedAt(std::string_view text, std::size_t at, std::string_view hex) {
  if (at >= text.size() || text[at] != '%') return 0;
  std::size_t i = at + 1;
  while (startsAt(text, i, "25") && !startsAt(text, i, hex)) i += 2;
  return startsAt(text, i, hex) ? i + hex.size() - at : 0;
}

// A quote HTML escapes: &quot; &#34; &#x22; &apos; &#39; &#x27;. Its length, 0 when none.
std::size_t htmlQuoteAt(std::string_view text, std::size_t at) {
  for (std::string_view entity : {"&quot;", "&#34;", "&#x22;", "&apos;", "&#39;", "&#x27;"}) {
    if (startsAt(text, at, entity)) return entity.size();
  }
  return 0;
}

// A quote after a key or before a value, as written: ", ', the same escaped once or more (\"), as a
// JSON escape (\u0022, \\u0022), URL-encoded once or more (%22, %2522) or HTML-escaped (&quot;). Its
// length, 0 when none stands at `at`.
std::size_t quoteAt(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && text[i] == '\\') ++i;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) return i + 1 - at;
  if (i > at && (startsAt(text, i, "u0022") || startsAt(text, i, "u0027"))) return i + 5 - at;
  if (i != at) return 0;
  if (std::size_t n = encodedAt(text, at, "22")) return n;
  if (std::size_t n = encodedAt(text, at, "27")) return n;
  return htmlQuoteAt(text, at);
}

// ":" or "=", plain, URL-encoded once or more, as a JSON escape (\u003a, \u003d, \\u003d) or
// HTML-escaped (&#58;, &#x3a;, &#61;, &#x3d;): its length, 0 when none.
std::size_t separatorAt(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == ':' || text[at] == '=')) return 1;
  if (std::size_t n = encodedAt(text, at, "3A")) return n;
  if (std::size_t n = encodedAt(text, at, "3D")) return n;
  std::size_t i = at;
  while (i < text.size() && text[i] == '\\') ++i;
  if (i > at && (startsAt(text, i, "u003a") || startsAt(text, i, "u003d"))) return i + 5 - at;
  for (std::string_view entity : {"&#58;", "&#x3a;", "&#61;", "&#x3d;"}) {
    if (startsAt(text, at, entity)) return entity.size();
  }
  return 0;
}

// ---- Which keys are masked: a key read as its words ----
//
// A key is split into words at its separators ("_", "-", ".", an underscore URL-encoded once or more,
// %5F, or written \u005f, and any other mark), between letters and digits, and at the humps of camel
// case ("smsVerifyCode", "IDCardNo"); the words are compared in lower case. A key is read a second time
// without its humps, so a key in odd case ("sEssioncode") reads as its letters do. A word that runs
// words of the vocabulary below together in lower case ("couriername", "bankcardno", "smsverifycode")
// is read as those words; any other word stays whole ("filename", "zipcode", "microphone").

// Two words alike: keys' words are short, and this is asked many times for every key.
bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

constexpr std::uint8_t kBreak = 1;  // a word begins here: after a separator, or between letters and digits
constexpr std::uint8_t kHump = 2;   // a word begins here in camel case

// A key's letters and digits in lower case, and where its words may begin.
struct KeyLetters {
  static constexpr std::size_t kCapacity = 64;
  char letter[kCapacity];
  std::uint8_t mark[kCapacity];
  std::size_t size = 0;
  bool cut = false;  // the key is longer than kCapacity letters: only its last ones are here
};

// An underscore written URL-encoded once or more (%5F, %255F) or as a JSON escape (\u005f, \\u005f) at
// `at`: its length, 0 when none.
std::size_t encodedUnderscoreAt(std::string_view text, std::size_t at) {
  if (std::size_t n = encodedAt(text, at, "5F")) return n;
  std::size_t i = at;
  while (i < text.size() && text[i] == '\\') ++i;
  return i > at && startsAt(text, i, "u005f") ? i + 5 - at : 0;
}

KeyLetters keyLetters(std::string_view key) {
  KeyLetters out;
  // A longer key is read from where its last kCapacity letters begin: its last words name it.
  std::size_t from = 0;
  std::size_t count = 0;
  for (std::size_t i = key.size() > KeyLetters::kCapacity ? key.size() : 0; i > 0; --i) {
    if (asciiAlnum(key[i - 1]) && ++count > KeyLetters::kCapacity) {
      from = i;
      out.cut = true;
      break;
    }
  }
  bool separated = true;
  std::size_t i = from;
  while (i < key.size()) {
    const char c = key[i];
    if (!asciiAlnum(c)) {
      separated = true;
      std::size_t n = encodedUnderscoreAt(key, i);
      i += n > 0 ? n : 1;
      continue;
    }
    std::uint8_t mark = separated ? kBreak : 0;
    if (!separated) {
      const char previous = key[i - 1];  // a letter or digit: anything else separates
      if (asciiDigit(c) != asciiDigit(previous)) {
        mark = kBreak;
      } else if (asciiUpper(c) &&
                 (asciiLower(previous) || (asciiUpper(previous) && i + 1 < key.size() && asciiLower(key[i + 1])))) {
        mark = kHump;  // "verifyCode", and "IDCard" before its "C"
      }
    }
    out.letter[out.size] = asciiLowered(c);
    out.mark[out.size] = mark;
    ++out.size;
    separated = false;
    ++i;
  }
  return out;
}

// The words a key reads as; when it has more than kCapacity, its last ones.
struct KeyWords {
  static constexpr std::size_t kCapacity = 16;
  std::string_view word[kCapacity];
  std::size_t size = 0;
  bool cut = false;

  void push(std::string_view w) {
    if (size == kCapacity) {
      std::copy(word + 1, word + kCapacity, word);
      --size;
      cut = true;
    }
    word[size++] = w;
  }
};

// The words that may run together in a key written in lower case: those the rules below name.
constexpr std::string_view kVocabulary[] = {
    // secrets
    "password", "passwd", "pwd", "passcode", "sign", "signature", "session", "code", "captcha", "otp",
    "authorization", "key", "id", "info", "check", "verify", "verification", "security", "sms", "auth",
    "valid", "validate", "validation", "confirm", "pin", "login", "access", "activation", "private",
    "encrypt", "encryption",
    // a person's data
    "mobile", "phone", "tel", "telephone", "cellphone", "identity", "card", "cert", "certificate", "bank",
    "account", "credit", "debit", "name", "real", "true", "full", "first", "last", "given", "family", "nick",
    "user", "courier", "person", "customer", "receiver", "sender", "contact", "owner", "holder", "member",
    "payee", "payer", "recipient", "consignee", "shipper", "buyer", "legal", "driver", "personal", "employee",
    // numbers, prefixes and what may follow a secret's name
    "no", "num", "number", "nbr", "new", "old", "pay", "app", "value", "val", "str", "text", "again", "repeat",
    // the courier's figures
    "total", "deposit", "income", "day", "freeze", "withdraw", "available", "desc",
    // the payment service's accounts
    "mirelle", "payment", "acount", "open"};

// kVocabulary by its words' last letters, built once.
struct VocabularyIndex {
  std::array<std::vector<std::string_view>, 26> byLast;
  VocabularyIndex() {
    for (std::string_view w : kVocabulary) byLast[static_cast<std::size_t>(w.back() - 'a')].push_back(w);
  }
  const std::vector<std::string_view>* endingIn(char c) const {
    return c >= 'a' && c <= 'z' ? &byLast[static_cast<std::size_t>(c - 'a')] : nullptr;
  }
  bool has(std::string_view w) const {
    const auto* list = w.empty() ? nullptr : endingIn(w.back());
    return list && std::any_of(list->begin(), list->end(), [w](std::string_view v) { return same(w, v); });
  }
};

const VocabularyIndex& vocabulary() {
  // Never destroyed: the log's writer masks lines until the process ends, after static destructors ran.
  static const VocabularyIndex* index = new VocabularyIndex();
  return *index;
}

// Whether `piece` is wholly words of the vocabulary run together; they are pushed when it is.
bool pushGlued(std::string_view piece, KeyWords& out, int depth) {
  const VocabularyIndex& v = vocabulary();
  if (v.has(piece)) {
    out.push(piece);
    return true;
  }
  const auto* list = depth > 0 && !piece.empty() ? v.endingIn(piece.back()) : nullptr;
  if (!list) return false;
  for (std::string_view w : *list) {
    if (w.size() >= piece.size() || !same(piece.substr(piece.size() - w.size()), w)) continue;
    KeyWords saved = out;
    if (pushGlued(piece.substr(0, piece.size() - w.size()), out, depth - 1)) {
      out.push(piece.substr(piece.size() - w.size()));
      return true;
    }
    out = saved;
  }
  return false;
}

// The key's words, a word beginning wherever one of `breaks` marks it.
KeyWords keyWords(const KeyLetters& k, std::uint8_t breaks) {
  KeyWords out;
  out.cut = k.cut;
  std::string_view letters(k.letter, k.size);
  std::size_t start = 0;
  for (std::size_t i = 1; i <= k.size; ++i) {
    if (i < k.size && (k.mark[i] & breaks) == 0) continue;
    std::string_view piece = letters.substr(start, i - start);
    if (!pushGlued(piece, out, 4)) out.push(piece);
    start = i;
  }
  return out;
}

template <std::size_t N>
bool among(std::string_view w, const std::string_view (&words)[N]) {
  return std::any_of(std::begin(words), std::end(words), [w](std::string_view v) { return same(w, v); });
}

bool numeric(std::string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a key of these words names a secret or a person's data.
bool maskedWords(const KeyWords& all) {
  std::size_t begin = 0;
  std::size_t end = all.size;
  // A header's "X-" before a key names the same key.
  if (end - begin > 1 && all.word[begin] == "x") ++begin;
  if (begin == end) return false;
  const std::size_t count = end - begin;
  auto is = [&](std::initializer_list<std::string_view> words) {
    return !all.cut && count == words.size() && std::equal(words.begin(), words.end(), all.word + begin);
  };
  // Whole keys: a list of codes, and the courier's money.
  if (is({"codes"}) || is({"total", "deposit"}) || is({"deposit", "pb", "coin"}) || is({"total", "income"}) ||
      is({"day", "income"}) || is({"freeze", "income"}) || is({"available", "withdraw", "desc"})) {
    return true;
  }
  // What may follow a secret's or a number's name and leaves it what it is: "password2",
  // "password_confirm", "sign_str", "card_no".
  static constexpr std::string_view numberWords[] = {"no", "num", "number", "nbr"};
  static constexpr std::string_view qualifiers[] = {"value", "val", "str", "text", "confirm", "again", "repeat"};
  bool numbered = false;
  while (end - begin > 1) {
    std::string_view last = all.word[end - 1];
    if (among(last, numberWords)) {
      numbered = true;
    } else if (!numeric(last) && !among(last, qualifiers)) {
      break;
    }
    --end;
  }
  const bool alone = end - begin == 1 && !all.cut;
  const std::string_view head = all.word[end - 1];
  const std::string_view before = end - begin >= 2 ? all.word[end - 2] : std::string_view();
  const std::string_view twoBefore = end - begin >= 3 ? all.word[end - 3] : std::string_view();
  // Secrets, whatever words come before them ("new_password", "payPassword", "app_sign").
  auto endsIn = [&](std::string_view tail) {
    return head.size() >= tail.size() && same(head.substr(head.size() - tail.size()), tail);
  };
  if (endsIn("password") || endsIn("passwd") || endsIn("pwd") || endsIn("token")) return true;
  static constexpr std::string_view secrets[] = {"passcode",      "sign",    "signature", "session",
                                                 "authorization", "captcha", "otp"};
  if (among(head, secrets)) return true;
  // A code sent or shown to prove who asks ("sms_code", "smsVerifyCode"), not a reply's or a place's.
  static constexpr std::string_view codeKinds[] = {
      "check", "verify",     "verification", "security", "sms",   "auth",   "authorization", "session", "captcha",
      "valid", "validate",   "validation",   "confirm",  "pin",   "login",  "access",        "activation"};
  if (head == "code" && among(before, codeKinds)) return true;
  static constexpr std::string_view keyKinds[] = {"access", "private", "session", "sign", "encrypt", "encryption"};
  if (head == "key" && among(before, keyKinds)) return true;
  if (head == "id" && (before == "session" || (before == "key" && twoBefore == "access"))) return true;
  if (head == "info" && before == "auth") return true;
  // A person's data, but not a flag about it ("is_change_mobile", "has_id_card").
  static constexpr std::string_view flags[] = {"is", "has", "need", "can", "should", "enable", "allow", "show"};
  if (!all.cut && among(all.word[begin], flags)) return false;
  static constexpr std::string_view phones[] = {"mobile", "phone", "tel", "telephone", "cellphone"};
  if (among(head, phones)) return true;
  static constexpr std::string_view cards[] = {"bank", "id", "identity", "credit", "debit"};
  if (head == "card" && (numbered || among(before, cards))) return true;
  static constexpr std::string_view papers[] = {"id", "identity", "cert", "certificate"};
  if (numbered && among(head, papers)) return true;
  if (head == "account" && before == "bank") return true;
  // The payment service's account of a person: its login account ("mirelle_login_account", the wire's
  // "mirelle_acount", "login_account", "payAccount") and its user ids ("mirelle_user_id", "mirelleId").
  static constexpr std::string_view accountKinds[] = {"mirelle", "pay", "payment", "login"};
  if ((head == "account" || head == "acount") && among(before, accountKinds)) return true;
  if (head == "id" && (before == "mirelle" || twoBefore == "mirelle")) return true;
  // A name is a person's alone ("name") or after a word for a person ("courierName", "real_name");
  // other names ("fileName", "cityName", "api_name", "bank_name") are not.
  static constexpr std::string_view people[] = {
      "real",   "true",   "full",  "first", "last",      "given",     "family",  "nick",     "user",     "courier",
      "person", "customer", "receiver", "sender", "contact", "owner", "holder", "member", "payee", "payer",
      "recipient", "consignee", "shipper", "buyer", "legal", "driver", "login", "account", "personal", "employee"};
  return head == "name" && (alone || among(before, people));
}

// Where a value written without quotes ends: at a blank or a delimiter of JSON, queries or lists,
// plain or URL-encoded once or more.
std::size_t bareValueEnd(std::string_view text, std::size_t at) {
  static constexpr std::string_view stops = " \t\r\n&,;\"'\\}])<>";
  static constexpr std::array<std::string_view, 6> encodedStops = {"26", "2C", "3B", "22", "27", "7D"};
  std::size_t i = at;
  while (i < text.size()) {
    if (stops.find(text[i]) != std::string_view::npos) break;
    if (text[i] == '%' && std::any_of(encodedStops.begin(), encodedStops.end(),
                                      [&](std::string_view s) { return encodedAt(text, i, s) > 0; })) {
      break;
    }
    ++i;
  }
  return i;
}

// Where a quoted value that starts with the quote `quote` ends: at the same quote again (one that is
// not escaped further than the opening one). A quote written with n backslashes before it closes the
// value only when the run of backslashes before its mark is as long modulo 2n + 2, so a quote escaped
// inside the value ("a\"b", {\"sign\":\"a\\\"b\"}) does not end it early and let its rest through.
std::size_t quotedValueEnd(std::string_view text, std::size_t at, std::string_view quote) {
  std::size_t n = 0;
  while (n < quote.size() && quote[n] == '\\') ++n;
  const char mark = quote.size() == n + 1 ? quote[n] : 0;  // " or ' after the backslashes, else another form
  for (std::size_t i = at; i < text.size(); ++i) {
    if (mark != 0) {
      if (text[i] == '\n' || text[i] == '\r') return i;  // a line ends it
      if (text[i] != mark) continue;
      std::size_t run = 0;
      while (run < i - at && text[i - 1 - run] == '\\') ++run;
      if (run % (2 * n + 2) == n) return i - n;
    } else if (text.compare(i, quote.size(), quote) == 0) {
      return i;
    }
  }
  return text.size();
}

// Where a string inside an object or array value ends that opens with `quote` (as quoteAt finds it)
// at `at`: just after its closing quote, or at the end of its line or of the text. A quote written
// with n backslashes before it (\" inside text escaped once, n = 1) closes the string only when the
// run of backslashes before it is as long modulo 2n + 2 (\\\" is a quote inside the string).
std::size_t nestedStringEnd(std::string_view text, std::size_t at, std::string_view quote) {
  std::size_t n = 0;
  while (n < quote.size() && quote[n] == '\\') ++n;
  const char mark = quote.size() == n + 1 ? quote[n] : 0;  // " or ' after the backslashes, else another form
  for (std::size_t i = at + quote.size(); i < text.size(); ++i) {
    if (mark != 0) {
      if (text[i] == '\n' || text[i] == '\r') return i;
      if (text[i] != mark) continue;
      std::size_t run = 0;
      while (run < i - at && text[i - 1 - run] == '\\') ++run;
      if (run % (2 * n + 2) == n) return i + 1;
    } else if (text.compare(i, quote.size(), quote) == 0 && (n == 0 || text[i - 1] != '\\')) {
      return i + quote.size();
    }
  }
  return text.size();
}

// "{" or "[", plain or URL-encoded once or more: its length, 0 when none. `close` is set to its
// closing bracket's hex code.
std::size_t openBracketAt(std::string_view text, std::size_t at, std::string_view* close = nullptr) {
  if (at < text.size() && (text[at] == '{' || text[at] == '[')) {
    if (close) *close = text[at] == '{' ? "7D" : "5D";
    return 1;
  }
  for (auto [open, shut] : {std::pair<std::string_view, std::string_view>{"7B", "7D"}, {"5B", "5D"}}) {
    if (std::size_t n = encodedAt(text, at, open)) {
      if (close) *close = shut;
      return n;
    }
  }
  return 0;
}

// "}" or "]", plain or URL-encoded once or more: its length, 0 when none.
std::size_t closeBracketAt(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == '}' || text[at] == ']')) return 1;
  if (std::size_t n = encodedAt(text, at, "7D")) return n;
  return encodedAt(text, at, "5D");
}

// Where an object or array value that opens at `at` ends: just after the bracket that closes it,
// brackets inside it and strings (with any brackets and escaped quotes in them) passed over; the end
// of the text when nothing closes it.
std::size_t bracketedValueEnd(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  std::size_t i = at;
  while (i < text.size()) {
    if (std::size_t n = openBracketAt(text, i)) {
      ++depth;
      i += n;
    } else if (std::size_t n = closeBracketAt(text, i)) {
      i += n;
      if (--depth == 0) return i;
    } else if (std::size_t q = quoteAt(text, i)) {
      i = nestedStringEnd(text, i, text.substr(i, q));
    } else {
      ++i;
    }
  }
  return text.size();
}

// Where a key that begins at `at` ends: letters, digits, "_" and "-", and a "." or an underscore written
// %5F or \u005f between them ("sms.code", "session%5Fcode").
std::size_t keyRunEnd(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size()) {
    if (keyChar(text[i])) {
      ++i;
      continue;
    }
    const std::size_t n = text[i] == '.' ? 1 : encodedUnderscoreAt(text, i);
    if (n == 0 || i + n >= text.size() || !keyChar(text[i + n])) break;
    i += n;
  }
  return i;
}

// Whether what follows a key that ends at `keyEnd` may make it a key with a value: a separator after
// its closing quote and blanks, or the end of its element's opening tag.
bool mayHaveValue(std::string_view text, std::size_t keyEnd) {
  if (separatorAt(text, skipBlanks(text, keyEnd + quoteAt(text, keyEnd))) > 0) return true;
  return startsAt(text, keyEnd, ">") || startsAt(text, keyEnd, "&gt;");
}

// The value after a masked key that ends at `keyEnd`: [start, end) to mask, absent when the key is
// not followed by a separator and a value.
std::optional<std::pair<std::size_t, std::size_t>> valueAfter(std::string_view text, std::size_t keyEnd,
                                                               bool header) {
  std::size_t at = keyEnd + quoteAt(text, keyEnd);
  at = skipBlanks(text, at);
  std::size_t separator = separatorAt(text, at);
  if (separator == 0) return std::nullopt;
  bool colon = text[at] == ':';
  at = skipBlanks(text, at + separator);
  // A value may stand on a line after its key's ("sms_code =\n482913"); a header's only on a line
  // folded into the header (one that begins with a blank), never on the next header's.
  if (at < text.size() && (text[at] == '\r' || text[at] == '\n')) {
    if (header && colon) {
      std::size_t next = at + (text[at] == '\r' ? 1 : 0);
      if (next < text.size() && text[next] == '\n') ++next;
      if (next >= text.size() || (text[next] != ' ' && text[next] != '\t')) return std::nullopt;
      at = skipBlanks(text, next);
    } else {
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    }
  }
  if (at >= text.size()) return std::nullopt;
  // A header's value is the rest of its line.
  if (header && colon) {
    std::size_t end = text.find_first_of("\r\n", at);
    return std::make_pair(at, end == std::string_view::npos ? text.size() : end);
  }
  // An object or an array is masked whole, whatever it holds.
  if (openBracketAt(text, at) > 0) return std::make_pair(at, bracketedValueEnd(text, at));
  if (std::size_t q = quoteAt(text, at); q > 0) {
    std::string_view quote = text.substr(at, q);
    std::size_t start = at + q;
    return std::make_pair(start, quotedValueEnd(text, start, quote));
  }
  // "Bearer X", "Basic X": the scheme and its credential.
  for (std::string_view scheme : {"bearer ", "basic "}) {
    if (startsAt(text, at, scheme)) return std::make_pair(at, bareValueEnd(text, skipBlanks(text, at + scheme.size())));
  }
  std::size_t end = bareValueEnd(text, at);
  if (end == at) return std::nullopt;
  return std::make_pair(at, end);
}

bool isHeaderKey(std::string_view lower) { return lower == "authorization" || lower == "x-amz-security-token"; }

// Whether the key at `start` begins a line: only blanks stand before it on its line.
bool startsLine(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) --i;
  return i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r';
}

// An element's value, plain or HTML-escaped: the key opened by "<" or "&lt;" and closed by ">" or "&gt;"
// right after it, the value running to the next "<" or "&lt;". [start, end) to mask.
std::optional<std::pair<std::size_t, std::size_t>> elementValue(std::string_view text, std::size_t keyStart,
                                                                 std::size_t keyEnd) {
  bool escaped = keyStart >= 4 && startsAt(text, keyStart - 4, "&lt;");
  if (!escaped && !(keyStart >= 1 && text[keyStart - 1] == '<')) return std::nullopt;
  std::string_view close = escaped ? "&gt;" : ">";
  if (!startsAt(text, keyEnd, close)) return std::nullopt;
  std::size_t start = keyEnd + close.size();
  std::size_t end = text.find(escaped ? "&lt;" : "<", start);
  if (end == std::string_view::npos) end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = text.size();
  return std::make_pair(start, end);
}

}  // namespace

bool isMaskedKey(std::string_view key) {
  if (key.empty()) return false;
  const KeyLetters letters = keyLetters(key);
  if (letters.size == 0) return false;
  // Any key that holds a secret or a balance ("client_secret", "secretKey", "available_balance").
  const std::string_view run(letters.letter, letters.size);
  if (run.find("secret") != std::string_view::npos || run.find("balance") != std::string_view::npos) return true;
  if (letters.cut && (lowered(key).find("secret") != std::string::npos || lowered(key).find("balance") != std::string::npos)) {
    return true;
  }
  if (maskedWords(keyWords(letters, kBreak | kHump))) return true;
  if (std::any_of(letters.mark, letters.mark + letters.size, [](std::uint8_t m) { return (m & kHump) != 0; }) &&
      maskedWords(keyWords(letters, kBreak))) {
    return true;
  }
  // A dotted key names what its last part names, too ("data.name").
  const std::size_t dot = key.rfind('.');
  return dot != std::string_view::npos && dot + 1 < key.size() && isMaskedKey(key.substr(dot + 1));
}

std::string maskedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t i = 0;
  while (i < text.size()) {
    if (!keyChar(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    i = keyRunEnd(text, i);
    // Only a key followed by a separator, or closing its element's tag, has a value.
    if (!mayHaveValue(text, i)) continue;
    std::string_view key = text.substr(start, i - start);
    // A key right after a URL-encoded delimiter ("%26session_code", "%2526session_code") begins after
    // its hex digits; one right after a JSON escape ("\u0022sign") after the escape's.
    if (start > 0 && text[start - 1] == '%' && !isMaskedKey(key)) {
      while (key.size() > 2 && key.substr(0, 2) == "25") key.remove_prefix(2);
      if (key.size() > 2 && hexDigit(key[0]) && hexDigit(key[1])) key.remove_prefix(2);
    }
    if (start > 0 && text[start - 1] == '\\' && key.size() > 5 && startsAt(key, 0, "u00") && hexDigit(key[3]) &&
        hexDigit(key[4]) && !isMaskedKey(key)) {
      key.remove_prefix(5);
    }
    if (!isMaskedKey(key)) continue;
    const std::size_t keyStart = static_cast<std::size_t>(key.data() - text.data());
    auto value = elementValue(text, keyStart, i);
    // A header line's value is the rest of the line: a known header, or a key spelt as headers are
    // ("X-Session-Code") at the start of its line.
    const bool header = isHeaderKey(lowered(key)) || (startsLine(text, keyStart) && key.find('-') != std::string_view::npos);
    if (!value) value = valueAfter(text, i, header);
    if (!value || value->second <= value->first) continue;
    out.append(text.substr(copied, value->first - copied));
    out.append(kMasked);
    copied = value->second;
    i = value->second;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace QZCLogMask
