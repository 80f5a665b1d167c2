/*
 * Tests signing, common parameters and the sending of requests to a gateway. The current
 * QZCTrellisContext holds keys, URLs and ids; the session manager lays the caller's parameters
 * over the context's common ones, has them signed, sends them by GET or POST and later hands the
 * outcome to a success or failure handler on the main thread. Context, clock, time zone and run
 * loop are process-wide, so the fixtures put them in a known state first. Signatures are checked
 * against openssl, and client tests stage the gateway's answer before calling.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "QZCUser/TRELLIS/QZCTrellisSignature.h"
#include "base/QZXError.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/RunLoop.h"
#include "os/net/TransportError.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/net/WorkWait.h"

using os::Value;

namespace {

// The text goes through a file because it can hold quotes and non-ASCII characters that a shell
// command line would mangle. With -r the digest comes first, cut keeps it and tr gives it the
// signer's upper case.
std::string opensslMD5Upper(const std::string& text) {
  auto path = testsupport::home() / "signed.txt";
  testsupport::writeFile(path, text);
  int status = 0;
  std::string out = testsupport::run("openssl dgst -md5 -r " + path.string() + " | cut -d' ' -f1 | tr a-f A-F", &status);
  EXPECT_EQ(status, 0);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

TEST(TrellisSignature, SignsSecretKeysValuesSecretAsCheckedByOpenssl) {
  QZCTrellisSignature signer;
  Value params = {{"method", "x"}, {"a", 1}};
  // Keys are sorted and each is followed directly by its value, with the secret at both ends: S,
  // a1, methodx, S.
  EXPECT_EQ(QZCTrellisSignature::signedText(params, "S"), "Sa1methodxS");
  EXPECT_EQ(signer.signatureWithParameters(params, "key", "S"), opensslMD5Upper("Sa1methodxS"));

  // Capitals sort before small letters, a9 before a10 and the Chinese key last. True is written as
  // 1, 1.5 as it is, and a list as compact JSON.
  Value mixed = {{"a10", "p"}, {"a9", "q"}, {"Zed", 30}, {"b", 1.5}, {"c", true}, {"list", {"x", "y"}}, {"中", "文"}};
  std::string text = QZCTrellisSignature::signedText(mixed, "sec");
  EXPECT_EQ(text, R"(secZed30a9qa10pb1.5c1list["x","y"]中文sec)");
  // The app key argument may be absent; the expected digest depends on the text and secret alone.
  EXPECT_EQ(signer.signatureWithParameters(mixed, std::nullopt, "sec"), opensslMD5Upper(text));
}

TEST(TrellisSignature, NoSecretNoSign) {
  QZCTrellisSignature signer;
  EXPECT_EQ(signer.signatureWithParameters(Value{{"a", 1}}, "k", std::nullopt), std::nullopt);
  // An empty secret counts as none: there is no signature at all, rather than a digest of the bare
  // parameters.
  EXPECT_EQ(signer.signatureWithParameters(Value{{"a", 1}}, "k", ""), std::nullopt);
}

TEST(TrellisSignature, NumericAwareKeyOrder) {
  // Runs of digits compare as numbers, so x2y precedes x10a because 2 is below 10, before y and a
  // are ever compared. A prefix is smaller than the longer key, and equal keys give false, as a
  // sorting comparison requires.
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {{"a9", "a10", true}, {"a10", "a9", false}, {"Z", "a", true}, {"ab", "abc", true},
               {"x2y", "x10a", true}, {"a", "a", false}, {"v", "vv", true}};
  for (const auto& c : cases) EXPECT_EQ(QZCTrellisSignature::numericLess(c.a, c.b), c.less) << c.a << " " << c.b;
}

class TrellisContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QZCTrellisContext::setContext(nullptr);
    // A fixed clock makes the stamps exact: Shanghai is eight hours ahead of UTC, hence 14:08:08
    // in the tests.
    os::useManualClock(os::Date(1481522888.0));  // 2016-12-12 06:08:08 UTC
    os::setDeviceTimeZone("Asia/Shanghai");
  }
  void TearDown() override { QZCTrellisContext::setContext(nullptr); }
};

TEST_F(TrellisContextTest, CommonParametersBeforeAndAfterLogin) {
  EXPECT_EQ(QZCTrellisContext::currentContext(), nullptr);
  auto ctx = std::make_shared<QZCTrellisContext>();
  ctx->setAppKey("app-1");
  ctx->setSdkVersion("3.4.0");
  Value before = ctx->basicParameters();
  EXPECT_EQ(before["v"], "1.0");
  EXPECT_EQ(before["format"], "json");
  EXPECT_EQ(before["sign_method"], "md5");
  EXPECT_EQ(before["client_type"], "ios");
  EXPECT_EQ(before["timestamp"], "2016-12-12 14:08:08");
  // Present without being set by this test, unlike the app key and SDK version, which come from
  // the setters above.
  EXPECT_EQ(before["app_version"], "1.0.0");
  EXPECT_EQ(before["app_key"], "app-1");
  EXPECT_EQ(before["sdk_version"], "3.4.0");
  // Before login the ids are left out entirely rather than sent empty.
  EXPECT_FALSE(before.contains("session_code"));
  EXPECT_FALSE(before.contains("user_id"));
  EXPECT_FALSE(before.contains("open_id"));

  // One user id fills both user_id and open_id.
  ctx->setUserId("u7");
  ctx->setSessionId("s9");
  Value after = ctx->basicParameters();
  EXPECT_EQ(after["user_id"], "u7");
  EXPECT_EQ(after["open_id"], "u7");
  EXPECT_EQ(after["session_code"], "s9");

  QZCTrellisContext::setContext(ctx);
  EXPECT_EQ(QZCTrellisContext::currentContext(), ctx);
  // A new context already has the MD5 signer; nobody has to install it.
  EXPECT_NE(std::dynamic_pointer_cast<QZCTrellisSignature>(ctx->signatureManager()), nullptr);
}

// The gateway reads the zone-less stamp in the service's zone (Asia/Shanghai) and refuses one more than
// 10 minutes from its clock: a phone set to any other zone, before the first request or between two,
// still stamps the service's wall time.
TEST_F(TrellisContextTest, TimestampStaysInTheServiceZoneWhateverTheDeviceZone) {
  struct Restore {
    // A destructor restores the zone even when an ASSERT below leaves the test early.
    ~Restore() { os::setDeviceTimeZone("Asia/Shanghai"); }
  } restore;
  // This one context serves all the zones, so a formatter it keeps from an earlier zone would show
  // up as a wrong stamp.
  auto ctx = std::make_shared<QZCTrellisContext>();
  EXPECT_EQ(ctx->basicParameters()["timestamp"], "2016-12-12 14:08:08");
  // Each zone set between two requests: the second kept from before the change, then the next one.
  struct Case {
    const char* zone;
    const char* next;  // the stamp a second later (2016-12-12 06:08:08 UTC plus the case's rank)
  } cases[] = {{"Asia/Urumqi", "2016-12-12 14:08:09"},        {"UTC", "2016-12-12 14:08:10"},
               {"America/New_York", "2016-12-12 14:08:11"},   {"Pacific/Kiritimati", "2016-12-12 14:08:12"},
               {"Asia/Kolkata", "2016-12-12 14:08:13"},       {"Asia/Shanghai", "2016-12-12 14:08:14"}};
  double at = 1481522888.0;
  std::string previous = "2016-12-12 14:08:08";
  for (const auto& c : cases) {
    ASSERT_TRUE(os::setDeviceTimeZone(c.zone)) << c.zone;
    // The clock hasn't moved yet, so only the zone changed and the stamp must not.
    EXPECT_EQ(ctx->basicParameters()["timestamp"], previous) << c.zone;
    // Moves on one second per case: the first goes from 1481522888 to 1481522889, which is
    // 14:08:09.
    os::useManualClock(os::Date(at += 1));
    EXPECT_EQ(ctx->basicParameters()["timestamp"], c.next) << c.zone;
    previous = c.next;
  }
  // A context made while the phone is in another zone stamps the same.
  os::useManualClock(os::Date(1481522888.0));
  ASSERT_TRUE(os::setDeviceTimeZone("America/New_York"));
  // New York's own wall time at this moment would be 01:08:08.
  EXPECT_EQ(std::make_shared<QZCTrellisContext>()->currentDateString(), "2016-12-12 14:08:08");
}

// The gateway reads the time stamp as the service writes it: under a locale with other digits
// (ar_EG: Arabic-Indic) every request would be refused 21 "missing or wrong timestamp".
TEST_F(TrellisContextTest, TimestampIsPOSIXWhateverTheDeviceLocale) {
  struct Restore {
    ~Restore() { os::setDeviceLocale(""); }
  } restore;
  // Persian, like Arabic, has digits of its own; German uses the ordinary ones and shows that a
  // plain locale works as well.
  for (const char* locale : {"ar_EG", "fa_IR", "de_DE"}) {
    os::setDeviceLocale(locale);
    os::setDeviceTimeZone("Asia/Shanghai");  // a formatter made before is made again
    auto ctx = std::make_shared<QZCTrellisContext>();
    EXPECT_EQ(ctx->basicParameters()["timestamp"], "2016-12-12 14:08:08") << locale;
  }
}

TEST_F(TrellisContextTest, CallerParametersOverrideCommonOnesAndSignIsReplaced) {
  auto ctx = std::make_shared<QZCTrellisContext>();
  ctx->setAppSecret("S");
  QZCTrellisContext::setContext(ctx);
  QZCTrellisSessionManager m;
  Value p = m.paramtersWithAPI("api.x", Value{{"v", 2.0}, {"sign", "mine"}});
  // The caller's number replaces the common text value 1.0.
  EXPECT_EQ(p["v"], 2.0);
  EXPECT_EQ(p["method"], "api.x");
  Value unsigned_ = p;
  // Rebuilds what was signed: the finished signature comes out and the caller's sign goes back in,
  // since signing happened before the replacement.
  unsigned_.erase("sign");
  unsigned_["sign"] = "mine";  // the caller's sign was part of the signed text
  EXPECT_EQ(p["sign"], QZCTrellisSignature::md5(QZCTrellisSignature::signedText(unsigned_, "S")));
  // The double 2.0 is signed as 2, without a fraction.
  EXPECT_NE(QZCTrellisSignature::signedText(unsigned_, "S").find("v2"), std::string::npos);

  ctx->setAppSecret(std::nullopt);  // no signer result: the caller's sign goes out as given
  EXPECT_EQ(m.paramtersWithAPI("api.x", Value{{"sign", "mine"}})["sign"], "mine");
  // With neither a secret nor a caller's sign, the key is missing instead of empty.
  EXPECT_FALSE(m.paramtersWithAPI("api.x", Value::object()).contains("sign"));
}

// ------------------------------------------------------------------------------------------ client

class SessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops tasks left by earlier tests, whose handlers could otherwise run during this one.
    os::RunLoop::main().reset();
    // Must equal the secret given to the context below, so that both sides compute the same
    // signature.
    gateway_.setAppSecret("secret-1");
    ASSERT_TRUE(gateway_.start());
    auto ctx = std::make_shared<QZCTrellisContext>();
    ctx->setAppKey("key-1");
    ctx->setAppSecret("secret-1");
    ctx->setSdkVersion("3.4.0");
    ctx->setBaseURL("https://localhost:1/unused");  // plain endpoint: nothing listens there
    ctx->setBaseURLForHTTPS(gateway_.baseURL());
    QZCTrellisContext::setContext(ctx);
    client_ = QZCTrellisSessionManager::manager();
    // Selects the HTTPS base URL; the plain one above has no listener, so a request going there
    // would fail.
    client_->setUsingHTTPS(true);
  }
  void TearDown() override {
    QZCTrellisContext::setContext(nullptr);
    gateway_.stop();
  }

  struct Outcome {
    bool done = false;
    bool succeeded = false;
    // True only if the handler ran on the main thread and after the sending call had returned.
    bool onMain = false;
    Value data;
    os::ErrorRef error;
  };

  // Sends one request and waits for its outcome, so tests can read the result as if the call were
  // synchronous.
  Outcome call(const std::string& api, const Value& params = Value::object(), bool post = false) {
    auto out = std::make_shared<Outcome>();
    // Set after the sending call returns. A handler run inside that call would still see false and
    // record onMain as false.
    bool returned = false;
    auto success = [out, &returned](const Value& d) {
      out->done = true;
      out->succeeded = true;
      out->onMain = os::RunLoop::isMainThread() && returned;
      out->data = d;
    };
    auto failure = [out, &returned](const os::ErrorRef& e) {
      out->done = true;
      out->onMain = os::RunLoop::isMainThread() && returned;
      out->error = e;
    };
    auto task = post ? client_->POSTWithAPI(api, params, success, failure)
                     : client_->GETWithAPI(api, params, success, failure);
    EXPECT_TRUE(task);
    EXPECT_FALSE(out->done);  // never inside the call
    returned = true;
    EXPECT_TRUE(testsupport::waitForWork([&] { return out->done; }));
    return *out;
  }

  testsupport::TestGateway gateway_;
  std::shared_ptr<QZCTrellisSessionManager> client_;
};

TEST_F(SessionManagerTest, SignedGetReachesTheGatewayAndDeliversDataOnMain) {
  gateway_.succeed("vendrel.pobble.graborder.applytask", Value{{"group", "g1"}});
  auto r = call("vendrel.pobble.graborder.applytask", Value{{"group_id", "g1"}, {"count", 3}});
  EXPECT_TRUE(r.succeeded);
  EXPECT_TRUE(r.onMain);
  EXPECT_EQ(r.data, Value({{"group", "g1"}}));
  // GoogleTest evaluates the streamed message only on failure, so front() isn't called on an empty
  // list.
  EXPECT_TRUE(gateway_.problems().empty()) << gateway_.problems().front();
  auto sent = gateway_.last("vendrel.pobble.graborder.applytask");
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["group_id"], "g1");
  // Sent as a number, received as text, because query values have no type.
  EXPECT_EQ((*sent)["count"], "3");
  EXPECT_EQ((*sent)["app_key"], "key-1");
  EXPECT_EQ(gateway_.lastHttpMethod("vendrel.pobble.graborder.applytask"), "GET");
}

TEST_F(SessionManagerTest, PostSendsAFormBody) {
  gateway_.succeed("vendrel.member.wireless.courier.registerlogin", Value{{"ok", 1}});
  // The value contains an ampersand and quotes: unencoded, the ampersand would split the form
  // field in two.
  auto r = call("vendrel.member.wireless.courier.registerlogin", Value{{"user_info", R"({"cp_code":"A&B"})"}}, true);
  EXPECT_TRUE(r.succeeded);
  EXPECT_EQ(gateway_.lastHttpMethod("vendrel.member.wireless.courier.registerlogin"), "POST");
  EXPECT_EQ((*gateway_.last("vendrel.member.wireless.courier.registerlogin"))["user_info"], R"({"cp_code":"A&B"})");
  auto req = gateway_.server().last(testsupport::TestGateway::kPath);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->queryParams.size(), 0u);  // everything in the body
}

TEST_F(SessionManagerTest, EnvelopeCases) {
  struct Case {
    const char* name;
    Value envelope;
    bool succeeded;
    long long code;
    // Code, message and status code are compared for failures only; successful cases just fill the
    // places.
    std::optional<std::string> message;
    std::string statusCode;
  };
  const std::string api = "a.b.c";
  // The answer's key is the API name with dots turned into underscores, plus a suffix.
  const std::string key = "a_b_c_response";
  // An error_response wins even beside a successful answer. In it a non-empty sub code and sub
  // message take precedence: 42 replaces 15, text that is no number gives 0, and empty ones fall
  // back to code and msg, such as 27. A business failure takes its number from status_code, so
  // 2001. Without a status code, or without the expected answer key, the result is -1 with the
  // general message, even if a status_message was sent.
  std::vector<Case> cases = {
      {"success without data", Value{{key, {{"is_success", true}}}}, true, 0, std::nullopt, ""},
      {"success as text", Value{{key, {{"is_success", "true"}, {"data", 5}}}}, true, 0, std::nullopt, ""},
      {"gateway error with sub codes",
       Value{{"error_response", {{"code", 15}, {"msg", "m"}, {"sub_code", "isv.invalid-parameter"}, {"sub_msg", "坏参数"}}}},
       false, 0, "坏参数", ""},
      {"gateway error numeric sub code", Value{{"error_response", {{"code", 15}, {"msg", "m"}, {"sub_code", "42"}, {"sub_msg", "s"}}}},
       false, 42, "s", ""},
      {"gateway error empty sub codes",
       Value{{"error_response", {{"code", 27}, {"msg", "无效"}, {"sub_code", ""}, {"sub_msg", ""}}}}, false, 27, "无效", ""},
      {"gateway error without code", Value{{"error_response", {{"msg", "x"}}}}, false, 0, "x", ""},
      {"error beats answer", Value{{"error_response", {{"code", 7}, {"msg", "e"}}}, {key, {{"is_success", true}}}},
       false, 7, "e", ""},
      {"business failure", Value{{key, {{"is_success", false}, {"status_code", "2001"}, {"status_message", "已被抢"}}}},
       false, 2001, "已被抢", "2001"},
      {"failure with message only", Value{{key, {{"is_success", false}, {"status_message", "x"}}}}, false, -1,
       "操作失败", ""},
      {"missing answer", Value{{"other_response", {{"is_success", true}}}}, false, -1, "操作失败", ""},
  };
  for (const auto& c : cases) {
    gateway_.answer(api, c.envelope);
    auto r = call(api);
    EXPECT_EQ(r.succeeded, c.succeeded) << c.name;
    EXPECT_TRUE(r.onMain) << c.name;
    // A success has no error object, so the checks below don't apply.
    if (c.succeeded) continue;
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_EQ(r.error->domain(), kQZDovovezIVEErrorDomain) << c.name;
    EXPECT_EQ(r.error->code(), c.code) << c.name;
    EXPECT_EQ(message(r.error), c.message) << c.name;
    EXPECT_EQ(statusCode(r.error), c.statusCode) << c.name;
  }
}

TEST_F(SessionManagerTest, TransportFailuresArriveUnchanged) {
  // Status 200 alone isn't enough: a body that isn't JSON is a transport failure.
  gateway_.answerRaw("not.json", testsupport::TestGateway::Reply::text("<html>oops</html>", 200, "text/html"));
  auto r = call("not.json");
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(os::net::isTransportError(r.error, os::net::TransportErrorCode::notJSON));

  // The body is valid JSON here, so it is the status that decides.
  gateway_.answerRaw("server.error", testsupport::TestGateway::Reply::json("{}", 500));
  r = call("server.error");
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(os::net::isTransportError(r.error, os::net::TransportErrorCode::httpStatus));

  auto slow = testsupport::TestGateway::Reply::json("{}");
  // Ten times the timeout of 0.5 set below, so the client gives up well before the reply is due.
  slow.delay = 5;
  gateway_.answerRaw("slow.api", slow);
  client_->transport()->setTimeoutInterval(0.5);
  r = call("slow.api");
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(os::net::isTransportError(r.error, os::net::TransportErrorCode::timedOut));
  EXPECT_TRUE(r.onMain);
}

TEST_F(SessionManagerTest, UntrustedGatewayIsRefusedEvenWhenInvalidCertificatesAreAllowed) {
  testsupport::TestGateway rogue(testsupport::TestGateway::Tls::selfSigned);
  ASSERT_TRUE(rogue.start());
  rogue.succeed("a.b", Value{{"x", 1}});
  client_->setAllowInvalidCertificates(true);
  EXPECT_TRUE(client_->allowInvalidCertificates());
  // The URL is taken from the context for each request, so an existing client follows the change.
  QZCTrellisContext::currentContext()->setBaseURLForHTTPS(rogue.baseURL());
  auto r = call("a.b");
  ASSERT_TRUE(r.error);
  // The setting reads back as true above, yet the self-signed certificate still ends the
  // connection.
  EXPECT_TRUE(os::net::isTransportError(r.error, os::net::TransportErrorCode::secureConnectionFailed));
  // The failure comes before the request is delivered, so its parameters never reach that gateway.
  EXPECT_EQ(rogue.count("a.b"), 0u);
}

TEST_F(SessionManagerTest, NothingIsSentWithoutContextBaseUrlOrApi) {
  bool called = false;
  auto s = [&](const Value&) { called = true; };
  auto f = [&](const os::ErrorRef&) { called = true; };
  EXPECT_EQ(client_->GETWithAPI("", Value::object(), s, f), nullptr);
  // Switches to the plain URL first; the HTTPS one is still set and would otherwise be used.
  client_->setUsingHTTPS(false);
  QZCTrellisContext::currentContext()->setBaseURL(std::nullopt);
  EXPECT_EQ(client_->GETWithAPI("a.b", Value::object(), s, f), nullptr);
  QZCTrellisContext::setContext(nullptr);
  EXPECT_EQ(client_->POSTWithAPI("a.b", Value::object(), s, f), nullptr);
  // Gives a wrongly queued handler the chance to run before the flag is checked.
  os::RunLoop::main().drain();
  EXPECT_FALSE(called);
  EXPECT_EQ(gateway_.server().count(), 0u);
}

TEST_F(SessionManagerTest, AbsentHandlersAreSimplySkipped) {
  gateway_.succeed("a.b", Value{{"x", 1}});
  auto task = client_->GETWithAPI("a.b", Value::object(), nullptr, nullptr);
  ASSERT_TRUE(task);
  // There is no handler to signal completion, so the task itself is watched; draining afterwards
  // lets any queued delivery run with the empty handlers.
  EXPECT_TRUE(testsupport::waitForWork([&] { return task->isFinished(); }));
  os::RunLoop::main().drain();
  EXPECT_EQ(gateway_.count("a.b"), 1u);
}

TEST_F(SessionManagerTest, ARequestCountsAsInFlightUntilItsHandlerHasReturned) {
  auto inFlight = [] { return QZCTrellisSessionManager::requestsInFlight(); };
  gateway_.succeed("a.b", Value{{"x", 1}});
  gateway_.failBusiness("c.d", "isp.error", "忙");
  // The counter is shared by all clients, so the test compares with its starting value instead of
  // zero.
  const std::size_t before = inFlight();
  std::vector<std::size_t> seen;
  client_->GETWithAPI(
      "a.b", Value::object(),
      [&](const Value&) {
        seen.push_back(inFlight());
        // Sent from a handler: counted before the first one stops counting, so the count never
        // drops to where it started while a chain of requests goes on.
        client_->GETWithAPI("c.d", Value::object(), nullptr, [&](const os::ErrorRef&) { seen.push_back(inFlight()); });
        seen.push_back(inFlight());
      },
      nullptr);
  // Counting starts inside the sending call, before any reply can be handled.
  EXPECT_EQ(inFlight(), before + 1);
  ASSERT_TRUE(testsupport::waitForWork([&] { return inFlight() == before; }));
  // One in the first handler, two once it has sent the second request, and one again in the second
  // handler, because the first has returned by then.
  EXPECT_EQ(seen, (std::vector<std::size_t>{before + 1, before + 2, before + 1}));
  EXPECT_EQ(gateway_.count("c.d"), 1u);

  // A cancelled request stops counting when its failure has been handed over.
  auto slow = testsupport::TestGateway::Reply::json("{}");
  slow.delay = 5;
  gateway_.answerRaw("slow.api", slow);
  bool failed = false;
  auto task = client_->GETWithAPI("slow.api", Value::object(), nullptr, [&](const os::ErrorRef&) { failed = true; });
  ASSERT_TRUE(task);
  EXPECT_EQ(inFlight(), before + 1);
  // Cancelling isn't silent: the failure handler still runs, as checked below.
  task->cancel();
  ASSERT_TRUE(testsupport::waitForWork([&] { return inFlight() == before; }));
  EXPECT_TRUE(failed);

  // A reply dropped from the main queue unrun (emptied between tests) stops counting too.
  os::RunLoop::main().drain();
  // The queue has to be empty here, so that a pending task seen later can only come from the next
  // request.
  ASSERT_EQ(os::RunLoop::main().pendingTaskCount(), 0u);
  client_->GETWithAPI("a.b", Value::object(), [](const Value&) { ADD_FAILURE() << "ran after the queue was emptied"; }, nullptr);
  EXPECT_EQ(inFlight(), before + 1);
  // Waits without running the main queue, which would hand the reply over.
  for (int i = 0; i < 20000 && os::RunLoop::main().pendingTaskCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above gives up after 20000 sleeps of a millisecond, about 20 seconds at least; this
  // tells a reply from giving up.
  ASSERT_GT(os::RunLoop::main().pendingTaskCount(), 0u);
  // Discards the queued reply without running it. The count must drop at once, so it can't depend
  // on the handler being run.
  os::RunLoop::main().reset();
  EXPECT_EQ(inFlight(), before);

  // Nothing sent, nothing counted.
  EXPECT_EQ(client_->GETWithAPI("", Value::object(), nullptr, nullptr), nullptr);
  EXPECT_EQ(inFlight(), before);
}

TEST(TrellisSessionManagerHelpers, ResponseKeyEncodingAndMasking) {
  EXPECT_EQ(QZCTrellisSessionManager::successResponseKey("vendrel.pobble.graborder.applytask"),
            "vendrel_pobble_graborder_applytask_response");
  // Space becomes %20, not a plus sign, and even the tilde is encoded. The Chinese character gives
  // three escapes, one for each UTF-8 byte.
  EXPECT_EQ(QZCTrellisSessionManager::encodeURL("a b/c?d=e&f#g[h]@!$'()*+,;\"<>%{}|\\^~`中"),
            "a%20b%2Fc%3Fd%3De%26f%23g%5Bh%5D%40%21%24%27%28%29%2A%2B%2C%3B%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60%E4%B8%AD");
  // Masking goes by key name and reaches into nested objects. The replacement has a fixed length,
  // so a value of one letter also becomes six stars and its length isn't shown.
  Value masked = QZCTrellisSessionManager::maskedForLog(
      Value{{"sign", "ABC"}, {"session_code", "s"}, {"password", "p"}, {"accessToken", "t"}, {"name", "n"},
            {"method", "m"}, {"nested", {{"check_code", "1234"}}}});
  EXPECT_EQ(masked["method"], "m");
  // The courier's name is personal data: masked like the secrets.
  EXPECT_EQ(masked["name"], "******");
  for (const char* k : {"sign", "session_code", "password", "accessToken"}) EXPECT_EQ(masked[k], "******") << k;
  EXPECT_EQ(masked["nested"]["check_code"], "******");
}
