// The log mask: every way a secret or the courier's personal data can be written in a log line is
// masked, and what is neither is left as it was.
#include <gtest/gtest.h>

#include "QZCUser/Manager/QZCCourierManager.h"
#include "QZCUser/PellonBRIM/QZLogMonitor.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "QZCUser/Utils/QZCLogMask.h"
#include "base/QZXLog.h"
#include "base/QZXLogManager.h"
#include "os/log/FileLogger.h"
#include "os/log/Log.h"
#include "tests/support/TestSupport.h"

namespace {

// One row of the table below: a line as it would be logged and the same line as it must come out.
// When both texts are equal, the row states that nothing in the line may be masked, as for "order
// 42 picked up at 10:00".
struct MaskCase {
  const char* form;
  const char* line;
  // The whole expected line, not just the mask, so a row also fails when a closing quote, a
  // separator or a neighbouring key is swallowed. It is masked once more as an input of its own
  // and must then come back unchanged.
  const char* masked;
};

}  // namespace

// Sends each row through both entry points, QZCLogMask and QZLogMonitor, and compares complete
// lines. The checks are EXPECT, so one broken form does not hide the result of the rows after it.
TEST(LogMask, EveryFormOfASecretOrPersonalValueIsMasked) {
  // A value ends where its own level of quoting or encoding ends. In {"sign":"a\"b","k":1} the
  // quote after the backslash belongs to the value, while in {"sign":"a\\","k":"v"} the backslash
  // itself is escaped and the next quote closes it. In the query encoded twice, %253D is "=" and
  // %2526 is "&", so only SC9 is replaced. The mask is six asterisks whatever the value's length,
  // and the delimiters stay: a quoted value keeps its quotes, a bare number gets none. An object
  // cut off before its closing bracket is masked to the end of the line.
  const MaskCase cases[] = {
      {"JSON text", R"({"session_code":"SC123","method":"x"})", R"({"session_code":"******","method":"x"})"},
      {"JSON number", R"({"sign": 98765432, "v": "2.0"})", R"({"sign": ******, "v": "2.0"})"},
      {"JSON escaped in a string", R"(body = "{\"sign\":\"AB12\",\"n\":1}")", R"(body = "{\"sign\":\"******\",\"n\":1}")"},
      {"escaped number", R"("{\"sign\":4711,\"n\":1}")", R"("{\"sign\":******,\"n\":1}")"},
      {"escaped twice", R"("{\\\"password\\\":\\\"pw\\\"}")", R"("{\\\"password\\\":\\\"******\\\"}")"},
      {"single quotes", R"({'password': 'p w', 'k': 'v'})", R"({'password': '******', 'k': 'v'})"},
      {"bare single-quoted value", R"(password='hunter 2' next)", R"(password='******' next)"},
      {"URL query", "GET /r?access_token=TK1&x=1", "GET /r?access_token=******&x=1"},
      {"URL-encoded query", "q=a%3D1%26session_code%3DSC9%26b%3D2", "q=a%3D1%26session_code%3D******%26b%3D2"},
      {"URL-encoded quotes", "d=%7B%22sign%22%3A%22S1%22%7D", "d=%7B%22sign%22%3A%22******%22%7D"},
      {"auth_info", R"({"auth_info":"t.2088.hmac","os_type":"1"})", R"({"auth_info":"******","os_type":"1"})"},
      {"bearer token", "token: Bearer eyJabc.def rest", "token: ****** rest"},
      {"authorization header", "Authorization: AWS4-HMAC-SHA256 Signature=SIG1\nnext", "Authorization: ******\nnext"},
      {"security token header", "x-amz-security-token: STS7", "x-amz-security-token: ******"},
      {"camel case", R"({"accessToken":"T2","appSecret":"S3"})", R"({"accessToken":"******","appSecret":"******"})"},
      {"key = value with blanks", "sms_code = 482913, ok", "sms_code = ******, ok"},
      {"courier's name", R"({"name":"张三","user_id":"10001"})", R"({"name":"******","user_id":"10001"})"},
      {"courier's real name", R"({"real_name":"张三丰"})", R"({"real_name":"******"})"},
      {"balance", R"({"total_deposit":"123.45","total_income":"9.00"})", R"({"total_deposit":"******","total_income":"******"})"},
      {"balance number", R"({"balance": 88.5})", R"({"balance": ******})"},
      {"withdrawal text", R"({"available_withdraw_desc":"今日还可提现200.00元"})", R"({"available_withdraw_desc":"******"})"},
      {"escaped quote inside a value", R"({"sign":"a\"b","k":1})", R"({"sign":"******","k":1})"},
      {"escaped quote inside an escaped value", R"("{\"sign\":\"a\\\"b\",\"k\":1}")", R"("{\"sign\":\"******\",\"k\":1}")"},
      {"a value ending in a backslash", R"({"sign":"a\\","k":"v"})", R"({"sign":"******","k":"v"})"},
      {"escaped single quotes", R"("{\'password\': \'p\\\'w\'}")", R"("{\'password\': \'******\'}")"},
      {"words that only look like keys", "sign in to go on; the design=blue; codes of 3", "sign in to go on; the design=blue; codes of 3"},
      {"keys inside other keys", R"({"area_name":"西湖区","signed":"yes"})", R"({"area_name":"西湖区","signed":"yes"})"},
      {"plain line", "order 42 picked up at 10:00", "order 42 picked up at 10:00"},
      // Forms a secret takes once it has been through more hands.
      {"URL-encoded twice", "u=%2Fr%3Fq%253Da%2526session_code%253DSC9%2526b%253D2",
       "u=%2Fr%3Fq%253Da%2526session_code%253D******%2526b%253D2"},
      {"URL-encoded twice, quoted", "d=%257B%2522sign%2522%253A%2522S1%2522%257D", "d=%257B%2522sign%2522%253A%2522******%2522%257D"},
      {"JSON with \\u0022 quotes", R"({\u0022sign\u0022:\u0022AB12\u0022,\u0022n\u0022:1})",
       R"({\u0022sign\u0022:\u0022******\u0022,\u0022n\u0022:1})"},
      {"\\u0022 escaped again", R"("{\\u0022session_code\\u0022: \\u0022SC7\\u0022}")",
       R"("{\\u0022session_code\\u0022: \\u0022******\\u0022}")"},
      {"\\u0022 quotes, a number", R"({\u0022sign\u0022:4711,\u0022n\u0022:1})", R"({\u0022sign\u0022:******,\u0022n\u0022:1})"},
      {"HTML-escaped JSON", "<pre>{&quot;password&quot;:&quot;pw 1&quot;,&quot;k&quot;:2}</pre>",
       "<pre>{&quot;password&quot;:&quot;******&quot;,&quot;k&quot;:2}</pre>"},
      {"HTML-escaped with numbers", "{&#34;sign&#34;: &#34;S2&#34;}", "{&#34;sign&#34;: &#34;******&#34;}"},
      {"HTML-escaped markup", "&lt;req&gt;&lt;session_code&gt;SC3&lt;/session_code&gt;&lt;n&gt;1&lt;/n&gt;&lt;/req&gt;",
       "&lt;req&gt;&lt;session_code&gt;******&lt;/session_code&gt;&lt;n&gt;1&lt;/n&gt;&lt;/req&gt;"},
      {"markup", "<req><sign>S4</sign><n>1</n></req>", "<req><sign>******</sign><n>1</n></req>"},
      {"session code header", "POST /gw HTTP/1.1\r\nX-Session-Code: SC5 more\r\nHost: a", "POST /gw HTTP/1.1\r\nX-Session-Code: ******\r\nHost: a"},
      {"header in lower case", "  x-session-code:SC6", "  x-session-code:******"},
      {"header's key in JSON", R"({"X-Session-Code":"SC8"})", R"({"X-Session-Code":"******"})"},
      {"headers that are no secret", "X-Request-Id: 77\nContent-Type: text/html", "X-Request-Id: 77\nContent-Type: text/html"},
      // A value that is an object or an array is masked whole, whatever brackets and quotes it holds.
      {"object value", R"({"sign": {"value":"x"},"n":1})", R"({"sign": ******,"n":1})"},
      {"array value", R"({"codes":["x","y"],"n":1})", R"({"codes":******,"n":1})"},
      {"nested, brackets and escaped quotes in strings", R"({"auth_info":{"a":[1,{"b":"}]\"x"}],"c":"d\\"},"os_type":"1"})",
       R"({"auth_info":******,"os_type":"1"})"},
      {"object value over lines", "{\n  \"sign\" : {\n    \"v\" : \"x\"\n  },\n  \"n\" : 1\n}", "{\n  \"sign\" : ******,\n  \"n\" : 1\n}"},
      {"object value escaped in a string", R"(body = "{\"sign\":{\"v\":\"a\\\"}b\"},\"n\":1}")",
       R"(body = "{\"sign\":******,\"n\":1}")"},
      {"object value, \\u0022 quotes", R"({\u0022codes\u0022:[\u0022x]\u0022],\u0022n\u0022:1})",
       R"({\u0022codes\u0022:******,\u0022n\u0022:1})"},
      {"object value URL-encoded", "d=%7B%22sign%22%3A%7B%22v%22%3A%22S1%22%7D%7D&n=1", "d=%7B%22sign%22%3A******%7D&n=1"},
      {"object value cut off", R"({"sign": {"value":"x", "n)", R"({"sign": ******)"},
      // "=" as JSON and HTML escape it.
      {"= as \\u003d", R"({"url":"/r?session_code\u003dSC1\u0026x\u003d1"})", R"({"url":"/r?session_code\u003d******\u0026x\u003d1"})"},
      {"= as \\u003d escaped again", R"("u=/r?x\\u003d1\\u0026sms_code\\u003d4829")", R"("u=/r?x\\u003d1\\u0026sms_code\\u003d******")"},
      {"= as &#61;", R"(<a href="/r?session_code&#61;SC2&amp;x&#61;1">)", R"(<a href="/r?session_code&#61;******&amp;x&#61;1">)"},
      {"= as &#x3d;", "pwd&#x3d;pw9&amp;n&#x3d;1", "pwd&#x3d;******&amp;n&#x3d;1"},
      // The code keys in camel case.
      {"code keys in camel case",
       R"({"verifyCode":"V1","securityCode":"S1","smsCode":"M1","checkCode":"C1","authCode":"A1","sessionCode":"E1"})",
       R"({"verifyCode":"******","securityCode":"******","smsCode":"******","checkCode":"******","authCode":"******","sessionCode":"******"})"},
      // A key is read by its words, whatever their case, separators or prefix.
      {"a prefix before a secret", R"({"new_password":"pw1","old_pwd":"pw0","payPassword":"pp"})",
       R"({"new_password":"******","old_pwd":"******","payPassword":"******"})"},
      {"three-word code key", R"({"smsVerifyCode":"4829","sms_verification_code":"4830","captcha":"x7"})",
       R"({"smsVerifyCode":"******","sms_verification_code":"******","captcha":"******"})"},
      {"ID card numbers", R"({"identityCard":"330100199001011234","idCard":"330100199001011235","id_no":"3301","certNo":"3302"})",
       R"({"identityCard":"******","idCard":"******","id_no":"******","certNo":"******"})"},
      {"mobile and phone numbers", R"({"mobile":"13800138000","receiver_phone":"13900139000","phoneNumber":"1","tel":"0571"})",
       R"({"mobile":"******","receiver_phone":"******","phoneNumber":"******","tel":"******"})"},
      {"person's names", R"({"courierName":"李四","userName":"u1","sender_name":"王五","realName":"赵六"})",
       R"({"courierName":"******","userName":"******","sender_name":"******","realName":"******"})"},
      {"bank card numbers", R"({"bankCardNo":"6222021234567890","card_no":"6222","bank_account":"6223"})",
       R"({"bankCardNo":"******","card_no":"******","bank_account":"******"})"},
      {"words run together in lower case", "couriername=李四&bankcardno=6222&idcard=3301&smsverifycode=1234&newpassword=p",
       "couriername=******&bankcardno=******&idcard=******&smsverifycode=******&newpassword=******"},
      {"words in capitals", "SESSION_CODE=SC1 ID_CARD_NO=3301 SMS-CODE: 12", "SESSION_CODE=****** ID_CARD_NO=****** SMS-CODE: ******"},
      {"a dotted key", "sms.code=1234 courier.mobile=138 data.name=x", "sms.code=****** courier.mobile=****** data.name=******"},
      {"an underscore URL-encoded", "GET /r?session%5Fcode=SC1&sms%5fcode=12&x=1", "GET /r?session%5Fcode=******&sms%5fcode=******&x=1"},
      {"an underscore URL-encoded in an encoded query", "q=a%3D1%26session%255Fcode%3DSC9%26b%3D2",
       "q=a%3D1%26session%255Fcode%3D******%26b%3D2"},
      {"an underscore as \\u005f", R"({"session\u005fcode":"SC1","id\u005Fcard":"3301"})",
       R"({"session\u005fcode":"******","id\u005Fcard":"******"})"},
      // ":" as JSON and HTML escape it.
      {": as \\u003a", R"({\u0022sign\u0022\u003a\u0022S1\u0022,\u0022n\u0022\u003a1})",
       R"({\u0022sign\u0022\u003a\u0022******\u0022,\u0022n\u0022\u003a1})"},
      {": as \\u003a escaped again", R"("{\\u0022mobile\\u0022\\u003A\\u0022138\\u0022}")",
       R"("{\\u0022mobile\\u0022\\u003A\\u0022******\\u0022}")"},
      {": as &#58; and &#x3a;", "{&quot;sign&quot;&#58;&quot;S2&quot;,&quot;pwd&quot;&#x3A;&quot;p&quot;}",
       "{&quot;sign&quot;&#58;&quot;******&quot;,&quot;pwd&quot;&#x3A;&quot;******&quot;}"},
      // A value on the line after its key.
      {"value on the next line", "sms_code =\n482913\nnext", "sms_code =\n******\nnext"},
      {"JSON value on the next line", "{\"sign\":\n    \"S9\",\n  \"n\": 1}", "{\"sign\":\n    \"******\",\n  \"n\": 1}"},
      {"value after a blank line", "password:\r\n\r\n  hunter2 rest", "password:\r\n\r\n  ****** rest"},
      {"folded header value", "Authorization:\r\n Bearer T1\r\nHost: a", "Authorization:\r\n ******\r\nHost: a"},
      {"an empty header is not followed into the next", "X-Session-Code:\r\nHost: a", "X-Session-Code:\r\nHost: a"},
      // Keys that are neither a secret nor a person's data stay readable.
      {"a reply's codes and names",
       R"({"code":"0","status_code":200,"error_code":"E1","cp_code":"YTO","api_name":"a.b","method":"m","fileName":"x.log"})",
       R"({"code":"0","status_code":200,"error_code":"E1","cp_code":"YTO","api_name":"a.b","method":"m","fileName":"x.log"})"},
      {"readable keys near masked words",
       R"({"cityName":"杭州","bank_name":"ICBC","sign_type":"RSA2","token_type":"bearer","phone_model":"P1","microphone":"on","card_type":"debit","user_id":"10001","is_change_mobile":"1","waybill_code":"W1"})",
       R"({"cityName":"杭州","bank_name":"ICBC","sign_type":"RSA2","token_type":"bearer","phone_model":"P1","microphone":"on","card_type":"debit","user_id":"10001","is_change_mobile":"1","waybill_code":"W1"})"},
  };
  for (const auto& c : cases) {
    // maskedText gets finished text and is not told which format the line is in. For "token:
    // Bearer eyJabc.def rest" the scheme word and the token go together, and " rest" stays.
    EXPECT_EQ(QZCLogMask::maskedText(c.line), c.masked) << c.form;
    // The monitor has to give exactly the same text, so a change to one of the two functions that
    // the other does not follow shows up here.
    EXPECT_EQ(QZLogMonitor::maskedLogText(c.line), c.masked) << c.form;
    // Masking again changes nothing.
    EXPECT_EQ(QZCLogMask::maskedText(c.masked), c.masked) << c.form;
  }
}

// The phone's own log files: every line is masked before it is written, whatever logged it, so the
// courier information reply the personal centre logs ("getInfo succeeded. data=...") keeps his mobile,
// name and balance out of the files, queued and synchronous lines alike.
TEST(LogMask, EveryLineOfThePhonesLogFilesIsMaskedWhenWritten) {
  os::log::Log::runStartHooks();  // the module's load hook, as at the first line
  (void)QZCCourierManager::sharedInstance();
  auto& manager = QZXLogManager::sharedInstance();
  // Waits for lines that earlier tests left queued, so that they go into the old file. Rolling
  // first could let them land in the new one, which this test searches.
  os::log::Log::sharedInstance().flush();
  // Starts a fresh file, so the searches below see this test's lines. Without it a line left by an
  // earlier test could fail a search or satisfy one.
  manager.fileLogger()->rollLogFile();
  const os::Value data = {{"mobile", "13800000001"}, {"name", "张三"},         {"total_deposit", "197.50"},
                          {"user_id", "10001"},      {"handle_status", 0}, {"mirelle_login_account", "courier1@pay.example"}};
  // %@ on a Value writes its description, with entries such as "user_id" = 10001; and not JSON.
  // The mask therefore meets the key = value form here, with quotes round the key and none round
  // the value.
  QZLogInfo("getInfo succeeded. data=%@", data);
  // The same kind of data already turned into JSON text and passed as a string, at the error
  // level. Together the two calls cover both spellings and both levels in one file.
  QZLogError("getInfo failed. error=%@", std::string("{\"mobile\":\"13800000001\",\"real_name\":\"张三\"}"));
  // The file is read straight after, so both lines have to be out of the queue first; otherwise
  // the absence checks could pass on a file that is still empty.
  os::log::Log::sharedInstance().flush();
  // Asked for after the roll, so it names the new file. The result may be absent, and ASSERT_TRUE
  // ends the test before it is dereferenced.
  auto path = manager.fileLogger()->currentLogFilePath();
  ASSERT_TRUE(path);
  std::string text = testsupport::readFile(*path);
  // Looks for the raw values anywhere in the file, not behind their keys, so a value that gets
  // through in another format is found too. The whole file is printed on a failure.
  for (const char* personal : {"13800000001", "张三", "197.50", "courier1@pay.example"}) {
    EXPECT_EQ(text.find(personal), std::string::npos) << personal << " in\n" << text;
  }
  // Shows that the first line really was written and masked. The absence checks alone would also
  // hold if nothing had been logged.
  EXPECT_NE(text.find("\"mobile\" = ******;"), std::string::npos) << text;
  // A mask that replaced every value would pass the checks above and fail here.
  EXPECT_NE(text.find("\"user_id\" = 10001;"), std::string::npos) << text;  // not personal: readable
  // In JSON the quotes round a value remain, so "mobile":"13800000001" becomes "mobile":"******",
  // unlike the unquoted mask in the line before.
  EXPECT_NE(text.find("getInfo failed. error={\"mobile\":\"******\",\"real_name\":\"******\"}"), std::string::npos) << text;
}

// maskedForLog takes a Value tree, not finished text, and returns one that can be read by the same
// keys. The two lists further down then test the decision about a single key on its own, through
// isMaskedKey.
TEST(LogMask, RequestAndResponseLogsMaskTheSameKeysAtAnyDepth) {
  // Places masked keys at the top, in an object inside the object, and in an object inside a list.
  // balance and sign hold numbers here, to show that a value's type does not keep it from being
  // masked.
  os::Value reply = {{"user_id", "10001"},
                     {"name", "张三"},
                     {"total_deposit", "123.45"},
                     {"wallet", {{"balance", 5}, {"auth_info", "x"}}},
                     {"list", os::Value::array({{{"real_name", "李四"}, {"sign", 1}}})}};
  os::Value masked = QZCTrellisSessionManager::maskedForLog(reply);
  EXPECT_EQ(masked["user_id"], "10001");
  EXPECT_EQ(masked["name"], "******");
  EXPECT_EQ(masked["total_deposit"], "******");
  // The number 5 is replaced by a string of asterisks, so the masked tree no longer has the
  // original's type at this place.
  EXPECT_EQ(masked["wallet"]["balance"], "******");
  EXPECT_EQ(masked["wallet"]["auth_info"], "******");
  // Holds only if the masking walks into lists as well as objects.
  EXPECT_EQ(masked["list"][0]["real_name"], "******");
  EXPECT_EQ(masked["list"][0]["sign"], "******");
  // Keys that must be masked in whatever spelling: words may be joined by underscores, hyphens,
  // dots or capitals, run together as in realname, or carry an encoded underscore as in
  // session%5Fcode. Odd capitals make no difference, so sEssioncode counts like session_code. A
  // prefix does not hide a secret either, as in X-Pay-Password.
  for (const char* key : {"sign", "Sign", "session_code", "accessToken", "app_secret", "auth_info", "name", "balance",
                          "total_deposit", "verifyCode", "securityCode", "smsCode", "checkCode", "authCode",
                          "sessionCode", "sessionId", "accessKeyId", "authInfo", "new_password", "payPassword",
                          "smsVerifyCode", "identityCard", "idCard", "mobile", "courierName", "bankCardNo",
                          "session%5Fcode", "session%5fcode", "session\\u005fcode", "X-Pay-Password", "loginPwd",
                          "password2", "password_confirm", "appSignature", "sessionKey", "courier_session",
                          "id_card_no", "IDCardNo", "identity_number", "cert_no", "card_number", "mobile_phone",
                          "contact_tel", "telephone", "realname", "nickname", "first_name", "receiverName",
                          "account_name", "totalIncome", "privateKey", "sEssioncode", "a.sign",
                          "mirelle_login_account", "mirelleAccount", "mirelle_acount", "mirelle_user_id", "mirelleId",
                          "mirelle_open_id", "login_account", "payAccount", "mirelleloginaccount"}) {
    EXPECT_TRUE(QZCLogMask::isMaskedKey(key)) << key;
  }
  // Keys that must stay readable, many of them a masked word in harmless company: mobile is masked
  // and mobileType is not, id_card_no is and has_id_card is not. A word can also tip a key the
  // other way: user_id and open_id are readable, mirelle_user_id and mirelle_open_id are masked.
  // The empty key must be accepted and answered with false. This list catches a match that was
  // widened too far for the sake of the one above.
  for (const char* key : {"user_id", "method", "area_name", "signed", "designer", "cp_code", "", "code", "status_code",
                          "statusCode", "error_code", "api_name", "apiName", "fileName", "filename", "cityName",
                          "bank_name", "sign_type", "sign_method", "token_type", "password_hint", "phone_model",
                          "mobileType", "microphone", "card_type", "identity", "id", "order_no",
                          "employee_no", "waybill_code", "qr_code", "zipcode", "consign_time", "is_change_mobile",
                          "has_id_card", "app_key", "session_timeout", "codeName", "no", "mirelle_auth_login",
                          "account_id", "accountId", "open_id", "payment_status", "binded"}) {
    EXPECT_FALSE(QZCLogMask::isMaskedKey(key)) << key;
  }
}
