/*
 * Checks uploads to an S3-style object store from the bottom up. The signer is compared with
 * botocore and the file digest with openssl, so both tools must be installed. The credential cache
 * is then driven by a manual clock, and finally the whole client sends files to a loopback TLS
 * server with scripted answers. Credentials are numbered K1, K2 and so on as they are fetched,
 * which lets a test tell which one was used and how many fetches happened. The provider refuses
 * the main thread, so the tests reach it through a helper thread or through the client.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"
#include "os/objectstore/Credentials.h"
#include "os/objectstore/ObjectStoreClient.h"
#include "os/objectstore/Signer.h"
#include "os/security/Digest.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/net/WorkWait.h"

using namespace os::objectstore;
using testsupport::net::LoopbackServer;
using testsupport::net::Reply;

namespace {

// Quotes a path for the shell so that spaces in it stay literal. The text must hold no single
// quote of its own, as that would end the quoting early.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The same seed gives the same bytes in every run, so a failure can be repeated. Zero bytes and
// invalid UTF-8 occur among them, which exercises binary-safe handling.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

// botocore's S3 SigV4 signer run on the same request (Debian's python3-botocore).
os::Value botocoreSign(const os::Value& wanted) {
  auto dir = testsupport::freshDir("botocore");
  // The request travels in a file, so secrets, tokens and non-ASCII keys need no shell quoting;
  // only the two paths do.
  testsupport::writeFile(dir / "request.json", os::jsonText(wanted));
  int status = 0;
  std::string out = testsupport::run("/usr/bin/python3 " +
                                         quoted((testsupport::sourceDir() / "tests/os/objectstore/botocore_sign.py").string()) +
                                         " " + quoted((dir / "request.json").string()),
                                     &status);
  // A fatal assertion cannot be used in a function that returns a value. The caller's is_object()
  // check stops the test when no usable answer came back.
  EXPECT_EQ(status, 0) << out;
  return os::parseJSON(out);
}

// Matches the name by exact case and returns the first hit. A missing header gives an empty
// string, the same as a header that is present but empty.
std::string header(const os::net::Headers& headers, const std::string& name) {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return {};
}

}  // namespace

TEST(ObjectStoreSigner, SignatureEqualsBotocoresForTheSameRequest) {
  struct Case {
    std::string accessKey, secret, token, region, host, key;
    double date;
    std::string payload;
    std::string contentType;
  };
  // The cases vary what signing has to encode: hosts with and without a port, an empty token with
  // an empty payload, and a key with non-ASCII letters, a space and a plus. The date 946684799 is
  // the last second of 1999 in UTC. The last payload starts with a zero byte, hence its explicit
  // length of 3.
  std::vector<Case> cases = {
      {"STS.AKID1", "secret/with+slash=", "tok-1", "cn-hangzhou", "localhost:44321", "12345_2017-03-01_09-05-07-042.zip",
       1797000000.0, "zip bytes", "application/octet-stream"},
      {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "", "us-east-1", "objects.example.com",
       "1765584000000-10001-ab12cd.jpg", 1765584000.0, "", "image/jpeg"},
      {"K3", "s", "FwoGZXIvYXdzEJr//////////wEaD", "eu-west-1", "127.0.0.1:9000", "folder/名字 with space+plus.txt",
       1800000123.0, randomBytes(100000, 7), "text/plain"},
      {"K4", "another secret", "t", "ap-southeast-1", "store.example:8443", "a~b_c-d.e", 946684799.0,
       std::string("\0\x01\xff", 3), "application/zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto dir = testsupport::freshDir("payload");
    testsupport::writeFile(dir / "body", c.payload);
    std::string md5 = *base64MD5OfFile(dir / "body");
    SigningRequest request;
    request.host = c.host;
    // The key is encoded once, and the same path goes into botocore's URL below, so both signers
    // work on identical text.
    request.path = "/bucket-1/" + encodeKeyPath(c.key);
    request.payloadHash = os::hexEncode(os::security::sha256(c.payload));
    request.headers = {{"Content-MD5", md5}, {"Content-Type", c.contentType}};
    // Signing also adds the X-Amz headers to the request, which are compared further down; they
    // were not among the headers set above.
    std::string ours = signRequest(request, {c.accessKey, c.secret, c.region, "s3"}, c.token, os::Date(c.date));

    os::Value wanted = {{"method", "PUT"},
                      {"url", "https://" + c.host + request.path},
                      {"headers", {{"Content-MD5", md5}, {"Content-Type", c.contentType}}},
                      {"body_file", (dir / "body").string()},
                      {"access_key", c.accessKey},
                      {"secret_key", c.secret},
                      {"token", c.token},
                      {"region", c.region},
                      {"timestamp", amzDate(os::Date(c.date))}};
    os::Value theirs = botocoreSign(wanted);
    ASSERT_TRUE(theirs.is_object());
    EXPECT_EQ(ours, os::stringValue(theirs["authorization"]));
    const os::Value& h = theirs["headers"];
    EXPECT_EQ(header(request.headers, "X-Amz-Date"), os::stringValue(h["X-Amz-Date"]));
    EXPECT_EQ(header(request.headers, "X-Amz-Content-SHA256"), os::stringValue(h["X-Amz-Content-SHA256"]));
    // In the case without a token the header may be absent on both sides; both lookups then give
    // an empty string and compare equal.
    EXPECT_EQ(header(request.headers, "X-Amz-Security-Token"), os::stringValue(h.value("X-Amz-Security-Token", os::Value(""))));
  }
}

TEST(ObjectStoreSigner, AChangedSecretOrHeaderChangesTheSignature) {
  SigningRequest request;
  request.host = "localhost:1";
  request.path = "/b/k";
  request.payloadHash = kEmptyPayloadHash;
  request.headers = {{"Content-MD5", "1B2M2Y8AsgTpgAhwBFS/XQ=="}};
  // Copied before the first signing, because signRequest changes the request it is given. Both
  // signings therefore start from the same single header.
  SigningRequest copy = request;
  std::string a = signRequest(request, {"A", "secret", "r", "s3"}, "t", os::Date(1797000000.0));
  std::string b = signRequest(copy, {"A", "secreT", "r", "s3"}, "t", os::Date(1797000000.0));
  EXPECT_NE(a, b);
  copy.headers[0].second = "other";
  // Uses the right secret again, so the changed header is the only thing left that can make the
  // signature differ from the first one.
  EXPECT_NE(authorization(copy, {"A", "secret", "r", "s3"}, amzDate(os::Date(1797000000.0))), a);
  // Recomputing over the untouched request gives the first signature again, which shows that the
  // two differences above come from the changes and not from the recomputation.
  EXPECT_EQ(authorization(request, {"A", "secret", "r", "s3"}, amzDate(os::Date(1797000000.0))), a);
}

TEST(ObjectStoreDigest, ContentMD5EqualsOpensslsBase64Digest) {
  // The large payload is 3145745 bytes, 17 more than 3 MiB, so reading in power-of-two chunks
  // larger than 17 bytes ends with a partial one.
  std::vector<std::string> payloads = {"", "hello", randomBytes(3 * 1024 * 1024 + 17, 3)};
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    auto file = testsupport::freshDir("md5") / "f.bin";
    testsupport::writeFile(file, payloads[i]);
    int status = 0;
    std::string expected = testsupport::run("openssl dgst -md5 -binary " + quoted(file.string()) + " | base64", &status);
    ASSERT_EQ(status, 0);
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    // A question mark is not a base64 character, so a missing digest can never equal the expected
    // text.
    EXPECT_EQ(base64MD5OfFile(file).value_or("?"), expected) << i;
  }
  // A missing file gives no digest at all, unlike the empty file above, which has one.
  EXPECT_FALSE(base64MD5OfFile(testsupport::freshDir("md5") / "missing").has_value());
}

TEST(ObjectStoreCredentials, ExpirationTexts) {
  struct Case {
    std::string text;
    std::optional<double> at;
  };
  // The accepted texts all name one instant: 17:15 at +0800 and 04:15 at -0500 are both 09:15 UTC,
  // and the fraction .123 is dropped. Refused are a text with a space for the T and no zone, month
  // 13, an empty text and a one-digit offset.
  std::vector<Case> cases = {
      {"2026-12-14T09:15:00Z", 1797239700.0},
      {"2026-12-14T17:15:00+0800", 1797239700.0},
      {"2026-12-14T17:15:00+08:00", 1797239700.0},
      {"2026-12-14T09:15:00.123Z", 1797239700.0},
      {"2026-12-14T04:15:00-0500", 1797239700.0},
      {"2026-12-14 09:15:00", std::nullopt},
      {"2026-13-14T09:15:00Z", std::nullopt},
      {"", std::nullopt},
      {"2026-12-14T09:15:00+8", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parseExpiration(c.text);
    // Stops here on a mismatch, so the expected time is read below only when it exists.
    ASSERT_EQ(got.has_value(), c.at.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->timeIntervalSince1970(), *c.at) << c.text;
    }
  }
}

namespace {

// Runs `f` on a thread of its own (the provider refuses the main thread) and returns its result.
template <class F>
auto offMain(F f) {
  // The result type must be default-constructible, since the thread assigns to it later. The join
  // before the return keeps the captured references valid for the thread's whole life.
  decltype(f()) result;
  std::thread t([&] { result = f(); });
  t.join();
  return result;
}

// Builds every part from the id, so K1 comes with secret-K1 and token-K1, which the upload test
// relies on. The time is cut to whole seconds and written in UTC: 1797000100 becomes
// 2026-12-11T14:41:40Z.
Credentials credentialUntil(double at, const std::string& id) {
  time_t t = static_cast<time_t>(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return {id, "secret-" + id, "token-" + id, text};
}

}  // namespace

TEST(ObjectStoreCredentials, KeptUntilFewerThanThirtySecondsRemain) {
  auto clock = os::useManualClock(os::Date(1797000000.0));
  std::atomic<int> fetches{0};
  // Each fetched credential lasts 100 s from the manual clock's time, so K1 ends at 1797000100 and
  // K2, fetched at +71, ends at +171.
  auto provider = std::make_shared<CredentialProvider>([&]() -> std::optional<Credentials> {
    int n = ++fetches;
    return credentialUntil(os::Date::now().timeIntervalSince1970() + 100, "K" + std::to_string(n));
  });
  EXPECT_EQ(offMain([&] { return provider->credentials(); })->accessKeyId, "K1");
  EXPECT_EQ(offMain([&] { return provider->credentials(); })->accessKeyId, "K1");
  clock->set(os::Date(1797000000.0 + 69));  // 31 s left: still kept
  EXPECT_EQ(offMain([&] { return provider->credentials(); })->accessKeyId, "K1");
  clock->set(os::Date(1797000000.0 + 71));  // 29 s left: fetched again
  EXPECT_EQ(offMain([&] { return provider->credentials(); })->accessKeyId, "K2");
  // K2 still has its full 100 s here, so only the invalidation can explain the fetch of K3.
  provider->invalidate();
  EXPECT_EQ(offMain([&] { return provider->credentials(); })->accessKeyId, "K3");
  EXPECT_EQ(fetches.load(), 3);
  // The main thread never waits for a credential.
  EXPECT_FALSE(provider->credentials().has_value());
  os::setClock(nullptr);
}

TEST(ObjectStoreCredentials, IncompleteOrMissingCredentialsAreRefused) {
  // After the missing credential, the id, the secret and the token are left empty in turn. The
  // distant expiration rules out age as the cause of a refusal.
  std::vector<std::optional<Credentials>> answers = {std::nullopt, Credentials{"", "s", "t", "2099-01-01T00:00:00Z"},
                                                     Credentials{"a", "", "t", "2099-01-01T00:00:00Z"},
                                                     Credentials{"a", "s", "", "2099-01-01T00:00:00Z"}};
  for (const auto& answer : answers) {
    CredentialProvider provider([&] { return answer; });
    EXPECT_FALSE(offMain([&] { return provider.credentials(); }).has_value());
  }
}

namespace {

// Written by the completion on its own thread and polled by the test, hence the mutex. onMain
// starts as true, so the test that expects false passes only if the completion really recorded its
// thread.
struct PutOutcome {
  std::mutex mutex;
  bool done = false;
  os::ErrorRef error;
  bool onMain = true;
};

class ObjectStoreClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::net::trustTestCA();
    ASSERT_TRUE(server.start());
    // A lifetime of 900 s is far above the 30 s limit, so within a test a credential is not
    // fetched again because of its age, and the fetch counts stay exact.
    provider = std::make_shared<CredentialProvider>([this]() -> std::optional<Credentials> {
      int n = ++fetches;
      return credentialUntil(os::Date::now().timeIntervalSince1970() + 900, "K" + std::to_string(n));
    });
    client = ObjectStoreClient::create(server.baseURL(), "cn-hangzhou", provider);
    file = testsupport::freshDir("put") / "x.zip";
    testsupport::writeFile(file, randomBytes(200000, 11));
  }
  void TearDown() override { testsupport::net::untrustTestCA(); }

  // Uploads whatever client and file hold at the time of the call, which lets a test replace
  // either one first. It blocks until the completion ran or the wait gave up.
  std::shared_ptr<PutOutcome> put(const std::string& bucket, const std::string& key) {
    auto out = std::make_shared<PutOutcome>();
    // The completion shares ownership of the outcome, so one that arrives after the wait gave up
    // still has a valid place to write.
    client->putObject({bucket, key, file, "", "application/zip", {}}, [out](os::ErrorRef error) {
      std::lock_guard lock(out->mutex);
      out->error = error;
      out->onMain = os::RunLoop::isMainThread();
      out->done = true;
    });
    EXPECT_TRUE(testsupport::waitForWork([&] {
      std::lock_guard lock(out->mutex);
      return out->done;
    }));
    return out;
  }

  // Members are destroyed in reverse order, so the client and provider references are released
  // before the counter that the provider's function uses and before the server.
  LoopbackServer server{LoopbackServer::Tls::trusted};
  std::atomic<int> fetches{0};
  std::shared_ptr<CredentialProvider> provider;
  std::shared_ptr<ObjectStoreClient> client;
  std::filesystem::path file;
};

std::string s3Error(const std::string& code) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>m</Message></Error>";
}

}  // namespace

TEST_F(ObjectStoreClientTest, PutSendsTheFileSignedWithDigestAndToken) {
  server.reply("PUT", "/pardo-log-ios/x.zip", Reply::text("", 200));
  auto out = put("pardo-log-ios", "x.zip");
  EXPECT_FALSE(out->error);
  EXPECT_FALSE(out->onMain);
  auto req = server.last("/pardo-log-ios/x.zip");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->body, testsupport::readFile(file));
  EXPECT_EQ(req->header("Content-MD5"), base64MD5OfFile(file));
  EXPECT_EQ(req->header("X-Amz-Security-Token"), "token-K1");
  EXPECT_EQ(req->header("X-Amz-Content-SHA256"), os::hexEncode(os::security::sha256(req->body)));
  // The signature the store recomputes from what arrived.
  SigningRequest seen;
  seen.host = *req->header("Host");
  seen.path = req->target;
  seen.payloadHash = *req->header("X-Amz-Content-SHA256");
  // The values are taken from the wire, so the signatures agree only if the client sent these
  // headers exactly as it signed them.
  for (const char* name : {"Content-MD5", "Content-Type", "X-Amz-Date", "X-Amz-Security-Token", "X-Amz-Content-SHA256"}) {
    seen.headers.emplace_back(name, *req->header(name));
  }
  EXPECT_EQ(req->header("Authorization"),
            authorization(seen, {"K1", "secret-K1", "cn-hangzhou", "s3"}, *req->header("X-Amz-Date")));
  // A second put shortly after needs no new credential.
  EXPECT_FALSE(put("pardo-log-ios", "x.zip")->error);
  EXPECT_EQ(fetches.load(), 1);
}

TEST_F(ObjectStoreClientTest, RetriesServerFailuresAndRefusedCredentialsTwiceAtMost) {
  struct Case {
    std::vector<std::pair<int, std::string>> answers;  // status, S3 code ("" = success)
    std::size_t requests;
    bool ok;
    std::string storeCode;
    int fetches;
  };
  // A server failure is retried with the same credential, while ExpiredToken and
  // InvalidAccessKeyId bring a new one before the retry. The second case has a fourth answer that
  // would succeed, yet only 3 requests may arrive. The single-request cases end in a success too,
  // so a wrong retry would show as a second request. Two 403 answers are treated differently, so
  // the code in the body decides and not the status alone.
  std::vector<Case> cases = {
      {{{500, "InternalError"}, {503, "SlowDown"}, {200, ""}}, 3, true, "", 1},
      {{{500, "InternalError"}, {500, "InternalError"}, {500, "InternalError"}, {200, ""}}, 3, false, "InternalError", 1},
      {{{400, "ExpiredToken"}, {200, ""}}, 2, true, "", 2},
      {{{403, "InvalidAccessKeyId"}, {403, "InvalidAccessKeyId"}, {403, "InvalidAccessKeyId"}}, 3, false, "InvalidAccessKeyId", 3},
      {{{403, "SignatureDoesNotMatch"}, {200, ""}}, 1, false, "SignatureDoesNotMatch", 1},
      {{{400, "BadDigest"}, {200, ""}}, 1, false, "BadDigest", 1},
      {{{404, "NoSuchBucket"}, {200, ""}}, 1, false, "NoSuchBucket", 1},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(round);
    // A path of its own for each case keeps the request counts apart. The trace above shows the
    // index from 0, so index 0 belongs to key k1.
    std::string path = "/b/k" + std::to_string(++round);
    auto seen = std::make_shared<std::atomic<std::size_t>>(0);
    // Captures by value, because the handler stays registered after this iteration's variables are
    // gone.
    server.on("PUT", path, [c, seen](const auto&) {
      auto i = (*seen)++;
      // Requests beyond the script get its last answer again instead of reading past the end.
      auto [status, code] = c.answers[std::min(i, c.answers.size() - 1)];
      return code.empty() ? Reply::text("", status) : Reply::text(s3Error(code), status, "application/xml");
    });
    fetches = 0;
    // Without this a credential kept from the previous case would be used and the fetch count
    // would be one too low.
    provider->invalidate();
    // Drops the leading "/b/", so "/b/k1" gives the key "k1".
    auto out = put("b", path.substr(3));
    EXPECT_EQ(server.count(path), c.requests);
    EXPECT_EQ(!out->error, c.ok);
    EXPECT_EQ(fetches.load(), c.fetches);
    if (out->error) {
      EXPECT_EQ(out->error->domain(), kErrorDomain);
      EXPECT_EQ(os::stringValue(out->error->userInfo().value(kErrorStoreCodeKey, os::Value(""))), c.storeCode);
    }
  }
}

TEST_F(ObjectStoreClientTest, MissingFileOrCredentialsSendNothing) {
  server.reply("PUT", "/b/gone.zip", Reply::text("", 200));
  // Points at a name that was never written; the file made in SetUp stays unused here.
  file = file.parent_path() / "gone.zip";
  auto out = put("b", "gone.zip");
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->code(), static_cast<long long>(ErrorCode::cannotReadFile));
  // The file now exists, so the next failure can only come from the provider that has no
  // credential.
  testsupport::writeFile(file, "x");
  client = ObjectStoreClient::create(server.baseURL(), "r", std::make_shared<CredentialProvider>([] {
    return std::optional<Credentials>();
  }));
  out = put("b", "gone.zip");
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->code(), static_cast<long long>(ErrorCode::noCredentials));
  // File and provider are both good now, which leaves the base URL as the cause of the refusal.
  client = ObjectStoreClient::create("http://127.0.0.1:1", "r", provider);
  out = put("b", "gone.zip");
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->code(), static_cast<long long>(ErrorCode::invalidRequest));
  EXPECT_EQ(server.count("/b/gone.zip"), 0u);
}
