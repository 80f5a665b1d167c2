#pragma once
// What never reaches a log in the clear, and the masking of log text before it leaves the phone.
//
// Masked keys: secrets (signs, session codes and ids, passwords, codes, tokens, secrets, the payment
// app's "auth_info", authorisation headers) and personal data (the courier's name, his balance and
// income figures, a person's mobile or phone number, ID card, certificate or bank card number, his
// payment account and its user id, and a person's name).
//
// The log set-up passes every line written through maskedText before any logger writes it
// (QZCCourierManager's load hook sets it as the log's text filter), so the phone's log files and
// console hold none of these in the clear; the log archive upload masks its copies again. A masked value reads "******"; an object or an array is masked whole ({"sign": ******}).
//
// A key is compared by its words, not its spelling: it is split at separators ("_", "-", ".", an
// underscore written %5F or \u005f), between letters and digits and at camel-case humps, and read in
// lower case; lower-case words run together from the mask's vocabulary read as those words
// ("couriername" is "courier name"; "filename" stays one word). Trailing digits and words that leave a
// value what it is (no, num, number, value, str, text, confirm, again, repeat) are set aside, an "X-"
// before a header's key too. Then a key is masked when:
//   - its last word ends in password, passwd, pwd or token, or is passcode, sign, signature, session,
//     authorization, captcha or otp, whatever comes before it ("new_password", "payPassword",
//     "X-Session-Code", "courier_session");
//   - it ends in "code" after check, verify, verification, security, sms, auth, authorization, session,
//     captcha, valid, validate, validation, confirm, pin, login, access or activation ("smsVerifyCode");
//     a bare "code", "status_code", "error_code", "cp_code" stay readable;
//   - it ends in session id, access key id, "key" after access, private, session, sign, encrypt or
//     encryption, or auth info;
//   - any of its letters spell "secret" or "balance";
//   - it is "codes", or one of the courier's figures (total deposit, deposit pb coin, total, day and
//     freeze income, available withdraw desc);
//   - unless its first word makes it a flag (is, has, need, can, should, enable, allow, show:
//     "is_change_mobile"): its last word is mobile, phone, tel, telephone or cellphone ("phone_model"
//     and "microphone" stay readable); it ends in card after bank, id, identity, credit or debit, or in
//     card, id, identity, cert or certificate followed by no, num, number or nbr ("idCard",
//     "bankCardNo", "card_no", "id_no", "certNo"); it ends in bank account; it names the payment
//     service's account of a person: account (or the wire's "acount") after mirelle, pay, payment or
//     login ("mirelle_login_account", "login_account"), or an id after mirelle with at most one word
//     between ("mirelleId", "mirelle_user_id", "mirelle_open_id");
//   - it is "name" alone, or ends in "name" after a word for a person (real, true, full, first, last,
//     given, family, nick, user, courier, person, personal, customer, receiver, sender, contact, owner,
//     holder, member, payee, payer, recipient, consignee, shipper, buyer, legal, driver, login, account,
//     employee): other names ("fileName", "cityName", "api_name", "bank_name") stay readable.
// A key is read once with its humps and once without (so "sEssioncode" is "sessioncode"), and a dotted
// key also by its last part ("data.name"); either reading masks it.
//
// maskedText finds every masked key in free text however it was written: JSON ("sign":"x" and
// "sign": 98765432), JSON escaped inside a string ({\"sign\":\"x\"}, {\u0022sign\u0022:...}), single
// quotes ('sign': 'x'), key=value pairs and URL queries (":" also as \u003a, &#58; or &#x3a;, "=" as
// \u003d, &#61; or &#x3d;), a value on a line after its key's (a header's only on a folded line), URL-encoded
// once or more (session_code%3Dx%26..., session_code%253Dx%2526...), HTML-escaped text
// (&quot;sign&quot;:..., &lt;sign&gt;x&lt;/sign&gt;) and markup (<sign>x</sign>), and headers
// (Authorization: ..., token: Bearer x, X-Session-Code: x; a key's header spelling, "-" for "_" and an
// "X-" before it, names the same key). Whatever thread.
#include <string>
#include <string_view>

namespace QZCLogMask {

inline constexpr const char* kMasked = "******";

// Whether the value of this key is masked (letters' case does not matter).
bool isMaskedKey(std::string_view key);

// The text with the value of every masked key replaced by "******"; everything else as it was.
std::string maskedText(std::string_view text);

}  // namespace QZCLogMask
