// The sandbox's S3-style store and its credential API: botocore's own signer is accepted, our client's
// requests pass, and every refusal comes as an S3 store gives it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "os/objectstore/ObjectStoreClient.h"
#include "os/objectstore/Signer.h"
#include "os/security/Digest.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tests/support/net/WorkWait.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SandboxTest;
namespace objs = os::objectstore;

namespace {

constexpr const char* kTokenApi = "vendrel.pardo.sdklog.getbrimstsinfo";

// Wraps a path for the shell so that spaces survive. It escapes nothing, so the path must not
// contain a single quote itself.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Stored objects can be checked in two ways: as files under dir_/objects/<bucket>/<key>, and
// through listing, which describes the whole store in one string.
class ObjectStoreTest : public SandboxTest {
 protected:
  // Takes the user id and session id from the login reply into the context, so later calls run in
  // that session; the tests then ask for credentials as 10001. The assertions return only from
  // this helper, so after a failed login the test itself goes on.
  void signIn() {
    Outcome login = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
    ASSERT_TRUE(login.ok);
    context()->setUserId(os::stringValue(login.data["user_info"]["qz_user_id"]));
    context()->setSessionId(os::stringValue(login.data["session"]["session_id"]));
  }
  std::string storeURL() const { return sandbox_->info()["objectstore"]["url"].get<std::string>(); }

  // A PUT signed by botocore and sent by Python.
  Value botocorePut(const std::string& path, const std::filesystem::path& file, const Value& credential,
                    const std::string& secret = "", const std::string& md5 = "") {
    auto dir = testsupport::freshDir("botocore");
    // An empty secret stands for the credential's own. A test passes one only to get the signature
    // wrong while the key id and token stay right.
    Value wanted = {{"url", storeURL() + path},
                  {"body_file", file.string()},
                  {"access_key", credential["access_key_id"]},
                  {"secret_key", secret.empty() ? credential["access_key_secret"] : Value(secret)},
                  {"token", credential["security_token"]},
                  {"region", "cn-hangzhou"},
                  {"ca_file", (dir_ / "ca.pem").string()},
                  {"content_md5", md5}};
    testsupport::writeFile(dir / "put.json", os::jsonText(wanted));
    int status = 0;
    std::string out = testsupport::run(
        "/usr/bin/python3 " + quoted((testsupport::sourceDir() / "tests/tools/sandbox/botocore_put.py").string()) + " " +
            quoted((dir / "put.json").string()),
        &status);
    // The exit status tells only whether the script ran. A PUT the store refuses still exits with
    // 0, and its HTTP status and body are in the JSON the script prints.
    EXPECT_EQ(status, 0) << out;
    return os::parseJSON(out);
  }

  // Gives one line per object, "bucket/key md5", and "" for an empty store. Comparing the whole
  // text also catches an object that should not be there.
  std::string listing() {
    std::string out;
    for (const auto& o : objectsStored()) out += o.bucket + "/" + o.key + " " + o.md5Hex + "\n";
    return out;
  }
};

// Cuts the text between the tags, where 6 is the length of "<Code>". For
// "<Code>AccessDenied</Code>" a is 0 and b is 18, so 12 characters are taken from position 6.
// Without either tag the result is "".
std::string codeOf(const std::string& xml) {
  auto a = xml.find("<Code>"), b = xml.find("</Code>");
  return a == std::string::npos || b == std::string::npos ? "" : xml.substr(a + 6, b - a - 6);
}

}  // namespace

// A credential goes to the session's user, or, before the courier has a session, to the account whose
// sign-in proof the request carries; nobody gets one on a bare "0".
TEST_F(ObjectStoreTest, CredentialsGoToTheSessionsUserOrToTheProvenSignInAccount) {
  // Up to signIn below, the calls run without a session, so only a sign-in proof can earn a
  // credential.
  Outcome anonymous = call("GET", kTokenApi, {{"usr_id", "0"}});
  ASSERT_FALSE(anonymous.ok);
  EXPECT_EQ(anonymous.error->code(), 2020);
  // The proof is made for account 10009. Sent with 10003 it is refused with 1003, and sent with
  // its own account it passes.
  std::string proof = sandbox_->state().issueLoginProof(10009);
  Outcome otherAccount = call("GET", kTokenApi, {{"usr_id", "0"}, {"account_id", "10003"}, {"login_token", proof}});
  ASSERT_FALSE(otherAccount.ok);
  EXPECT_EQ(otherAccount.error->code(), 1003);
  Outcome proven = call("GET", kTokenApi, {{"usr_id", "0"}, {"account_id", "10009"}, {"login_token", proof}});
  ASSERT_TRUE(proven.ok);
  for (const char* key : {"access_key_id", "access_key_secret", "security_token", "expiration"}) {
    EXPECT_FALSE(os::stringValue(proven.data[key]).empty()) << key;
  }
  // The same request is refused here and passes once signIn has run, so it is the session that
  // makes the difference.
  Outcome stranger = call("GET", kTokenApi, {{"usr_id", "10001"}});
  ASSERT_FALSE(stranger.ok);
  signIn();
  EXPECT_TRUE(call("GET", kTokenApi, {{"usr_id", "10001"}}).ok);
  // The session belongs to 10001, so neither another courier's id nor an empty one gets a
  // credential.
  EXPECT_FALSE(call("GET", kTokenApi, {{"usr_id", "10002"}}).ok);
  EXPECT_FALSE(call("GET", kTokenApi, {{"usr_id", ""}}).ok);
  auto issued = sandbox::storeCredential(sandbox_->state(), os::stringValue(proven.data["access_key_id"]));
  ASSERT_TRUE(issued);
  // The prefix keeps an account still signing in apart from the courier's own id;
  // ScopeOfEachUsersCredentials shows how much less it may write.
  EXPECT_EQ(issued->userId, "signin:10009");
  // 15 minutes, within a few seconds.
  EXPECT_NEAR(static_cast<double>(issued->expires - sandbox::nowMillis()), 900000.0, 5000.0);
}

// An object over the store's size limit is refused before anything is written, whoever signed it.
TEST_F(ObjectStoreTest, AnObjectOverTheSizeLimitIsRefused) {
  signIn();
  Outcome credential = call("GET", kTokenApi, {{"usr_id", "10001"}});
  ASSERT_TRUE(credential.ok);
  auto file = testsupport::freshDir("f") / "10001_big.zip";
  // One byte over the limit of 4096 set on the next line. Exactly 4096 bytes are accepted further
  // down, so the limit itself is still allowed.
  testsupport::writeFile(file, std::string(4097, 'z'));
  sandbox_->state().setSetting("objectstore.max.bytes", "4096");
  Value big = botocorePut("/pardo-log-ios/10001_big.zip", file, credential.data);
  EXPECT_EQ(big["status"], 400);
  EXPECT_EQ(codeOf(os::stringValue(big["body"])), "EntityTooLarge");
  // A refused object must leave no trace in the store, not even a partial one.
  EXPECT_EQ(listing(), "");
  testsupport::writeFile(file, std::string(4096, 'z'));
  EXPECT_EQ(botocorePut("/pardo-log-ios/10001_big.zip", file, credential.data)["status"], 200);
  // Without the setting the limit is 20 MiB: 60 MB are refused at once.
  sandbox_->state().setSetting("objectstore.max.bytes", "");
  // The request has no headers at all, yet the answer is EntityTooLarge and not AccessDenied, so
  // the size is looked at before the signature. The 60,000,000 bytes are well over 20 MiB, which
  // is 20,971,520.
  auto reply = sandbox_->objectStore().handle("PUT", "/pardoapp/1765584000000-10001.jpg", {},
                                              std::string(60 * 1000 * 1000, 'x'));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.code, "EntityTooLarge");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "objects/pardoapp/1765584000000-10001.jpg"));
}

TEST_F(ObjectStoreTest, APutSignedByBotocoreIsAcceptedAndAWrongSecretRefused) {
  signIn();
  Outcome credential = call("GET", kTokenApi, {{"usr_id", "10001"}});
  ASSERT_TRUE(credential.ok);
  auto file = testsupport::freshDir("f") / "10001_2026-12-14.zip";
  testsupport::writeFile(file, std::string(70000, 'z') + "end");
  Value ok = botocorePut("/pardo-log-ios/10001_2026-12-14.zip", file, credential.data);
  EXPECT_EQ(ok["status"], 200) << ok;
  EXPECT_EQ(testsupport::readFile(dir_ / "objects/pardo-log-ios/10001_2026-12-14.zip"), testsupport::readFile(file));
  EXPECT_EQ(listing(), "pardo-log-ios/10001_2026-12-14.zip " + os::security::md5Hex(testsupport::readFile(file)) + "\n");

  // The key keeps the courier's own prefix, so scope would allow it and only the signature can be
  // the reason. It differs from the stored key, so a wrongly accepted PUT would show in the
  // listing.
  Value wrongSecret = botocorePut("/pardo-log-ios/10001_other.zip", file, credential.data, "not-the-secret");
  EXPECT_EQ(wrongSecret["status"], 403);
  EXPECT_EQ(codeOf(os::stringValue(wrongSecret["body"])), "SignatureDoesNotMatch");
  // Signed with the right secret but sent with a digest that is not the file's, so the fault lies
  // in the body: 400 and not 403.
  Value badDigest = botocorePut("/pardo-log-ios/10001_other.zip", file, credential.data, "", "1B7H4L2BqdZjxOwiZFB/KR==");
  EXPECT_EQ(badDigest["status"], 400);
  EXPECT_EQ(codeOf(os::stringValue(badDigest["body"])), "BadDigest");
  // The signature is good, but a log key has to begin with the id of the credential's own user.
  Value otherPrefix = botocorePut("/pardo-log-ios/10002_x.zip", file, credential.data);
  EXPECT_EQ(otherPrefix["status"], 403);
  EXPECT_EQ(codeOf(os::stringValue(otherPrefix["body"])), "AccessDenied");
  Value noBucket = botocorePut("/nobucket/10001_x.zip", file, credential.data);
  EXPECT_EQ(noBucket["status"], 404);
  EXPECT_EQ(codeOf(os::stringValue(noBucket["body"])), "NoSuchBucket");
  // The same listing as after the first PUT: the four refused ones added nothing and changed
  // nothing.
  EXPECT_EQ(listing(), "pardo-log-ios/10001_2026-12-14.zip " + os::security::md5Hex(testsupport::readFile(file)) + "\n");
}

TEST_F(ObjectStoreTest, ScopeOfEachUsersCredentials) {
  struct Case {
    std::string user, bucket, key;
    bool allowed;
  };
  // A log key starts with the user's id and "_"; a picture key has a number, "-" and the id, which
  // must then end. So 10001 may write "1765584000000-10001-ab.jpg" and "1765584000000-10001", but
  // not "1765584000000-100012-ab.jpg", where the id runs on. The near misses guard against a plain
  // prefix comparison.
  std::vector<Case> cases = {
      // "0" was the credential of nobody: it writes nothing now.
      {"0", "pardoapp", "1765584000000-10001-ab.jpg", false},
      {"0", "pardoapp", "1765584000000-0-ab.jpg", false},
      {"0", "pardo-log-ios", "0_x.zip", false},
      // An account in sign-in writes its own verification pictures, nothing else.
      {"signin:10009", "pardoapp", "1765584000000-10009-ab.jpg", true},
      {"signin:10009", "pardoapp", "1765584000000-10009", true},
      {"signin:10009", "pardoapp", "1765584000000-10001-ab.jpg", false},
      {"signin:10009", "pardoapp", "1765584000000-100091.jpg", false},
      {"signin:10009", "pardo-log-ios", "10009_x.zip", false},
      {"signin:", "pardoapp", "1765584000000--ab.jpg", false},
      {"10001", "pardo-log-ios", "10001_2026.zip", true},
      {"10001", "pardo-log-ios", "100011_2026.zip", false},
      {"10001", "pardo-log-ios", "10002_2026.zip", false},
      {"10001", "pardoapp", "1765584000000-10001-ab.jpg", true},
      {"10001", "pardoapp", "1765584000000-10001", true},
      {"10001", "pardoapp", "1765584000000-100012-ab.jpg", false},
      {"10001", "pardoapp", "1765584000000-10002-ab.jpg", false},
      {"10001", "pardoapp", "x-10001-ab.jpg", false},
      {"10001", "other", "10001_x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sandbox::storeScopeAllows(c.user, c.bucket, c.key), c.allowed) << c.user << " " << c.key;
}

TEST_F(ObjectStoreTest, MalformedOrStaleRequestsAreRefusedAsS3Does) {
  auto credential = sandbox::issueStoreCredential(sandbox_->state(), "10001");
  std::string body = "bytes";
  std::string host = "localhost:" + std::to_string(sandbox_->objectStore().port());
  // Signs a PUT of body with the secret, token and time given, so that a case can spoil one of
  // them and keep the rest right.
  auto signedHeaders = [&](const std::string& path, const std::string& secret, const std::string& token, os::Date at) {
    objs::SigningRequest r;
    r.host = host;
    r.path = path;
    r.payloadHash = os::hexEncode(os::security::sha256(body));
    // Set before signing, so the signer sees the same Content-MD5 header that is sent.
    r.headers = {{"Content-MD5", os::base64Encode(os::security::md5(body))}};
    std::string auth = objs::signRequest(r, {credential.accessKeyId, secret, "cn-hangzhou", "s3"}, token, at);
    // Copied after signing, so that whatever the signer has put into the request goes along. Host
    // is kept apart in r.host and has to be added by hand, with the same value.
    auto headers = r.headers;
    headers.emplace_back("Host", host);
    headers.emplace_back("Authorization", auth);
    return headers;
  };
  // Seconds from the sandbox's own clock in milliseconds, so that signer and store agree on the
  // time.
  os::Date now(static_cast<double>(sandbox::nowMillis()) / 1000);
  struct Case {
    std::string name, method, path;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string code;
  };
  auto good = signedHeaders("/pardo-log-ios/10001_a.zip", credential.secret, credential.token, now);
  auto unknownKey = good;
  // Swaps only the key id inside the Authorization value and leaves its other parts as they were
  // signed.
  for (auto& [n, v] : unknownKey) {
    if (n == "Authorization") v.replace(v.find(credential.accessKeyId), credential.accessKeyId.size(), "STS.nobody");
  }
  auto noAuth = good;
  std::erase_if(noAuth, [](const auto& h) { return h.first == "Authorization"; });
  // Each refused case departs from the good request in one respect. "path changed" sends the
  // headers signed for 10001_a.zip with another path, while "dot dot" is signed for the very path
  // it sends, so its refusal is about the path and not the signature.
  std::vector<Case> cases = {
      {"signed", "PUT", "/pardo-log-ios/10001_a.zip", good, 200, ""},
      {"unknown key", "PUT", "/pardo-log-ios/10001_a.zip", unknownKey, 403, "InvalidAccessKeyId"},
      {"no authorization", "PUT", "/pardo-log-ios/10001_a.zip", noAuth, 403, "AccessDenied"},
      {"other token", "PUT", "/pardo-log-ios/10001_a.zip",
       signedHeaders("/pardo-log-ios/10001_a.zip", credential.secret, "forged", now), 400, "InvalidToken"},
      {"an hour old", "PUT", "/pardo-log-ios/10001_a.zip",
       signedHeaders("/pardo-log-ios/10001_a.zip", credential.secret, credential.token, now.addingTimeInterval(-3600)), 403,
       "RequestTimeTooSkewed"},
      {"path changed", "PUT", "/pardo-log-ios/10001_b.zip", good, 403, "SignatureDoesNotMatch"},
      {"dot dot", "PUT", "/pardo-log-ios/../x",
       signedHeaders("/pardo-log-ios/../x", credential.secret, credential.token, now), 400, "InvalidArgument"},
      {"get", "GET", "/pardo-log-ios/10001_a.zip", good, 405, "MethodNotAllowed"},
  };
  for (const auto& c : cases) {
    auto reply = sandbox_->objectStore().handle(c.method, c.path, c.headers, body);
    EXPECT_EQ(reply.status, c.status) << c.name << "\n" << reply.body;
    EXPECT_EQ(reply.code, c.code) << c.name;
    // A success has an empty code and no error body to read. A refusal must name the same code in
    // the reply's field and in its XML.
    if (!c.code.empty()) {
      EXPECT_EQ(codeOf(reply.body), c.code) << c.name;
    }
  }
  // Ends the credential at once. The headers below are the ones accepted in the first case, so its
  // expiry is all that has changed.
  shortenStoreCredentials(sandbox_->state(), 0);
  auto expired = sandbox_->objectStore().handle("PUT", "/pardo-log-ios/10001_a.zip", good, body);
  EXPECT_EQ(expired.code, "ExpiredToken");
}

namespace {

// Carries the result from the client's callback to the waiting test. The mutex guards done and
// error, since the callback may run on another thread.
struct Done {
  std::mutex mutex;
  bool done = false;
  os::ErrorRef error;
};

}  // namespace

TEST_F(ObjectStoreTest, OurClientWritesItsObjectAndFetchesAnExpiredCredentialAgain) {
  std::atomic<int> fetches{0};
  auto& state = sandbox_->state();
  // Issues credentials directly from the state and counts each fetch, so the counts below show
  // when the client used a kept credential and when it asked for a new one.
  auto provider = std::make_shared<objs::CredentialProvider>([&]() -> std::optional<objs::Credentials> {
    ++fetches;
    Value wire = sandbox::storeCredentialWire(sandbox::issueStoreCredential(state, "10001"));
    return objs::Credentials{os::stringValue(wire["access_key_id"]), os::stringValue(wire["access_key_secret"]),
                             os::stringValue(wire["security_token"]), os::stringValue(wire["expiration"])};
  });
  auto client = objs::ObjectStoreClient::create(storeURL(), "cn-hangzhou", provider);
  auto file = testsupport::freshDir("c") / "10001_2026-12-14_09-05-07-042.zip";
  testsupport::writeFile(file, std::string(300000, 'q'));
  // Waits for the PUT to finish and returns its error, which is null on success:
  // EXPECT_FALSE(put(...)) therefore means the object was accepted.
  auto put = [&](const std::string& bucket, const std::string& key) {
    // The callback holds its own share, so the result stays valid even if the wait gives up before
    // the callback comes.
    auto done = std::make_shared<Done>();
    client->putObject({bucket, key, file, "", "application/zip", {}}, [done](os::ErrorRef error) {
      std::lock_guard lock(done->mutex);
      done->error = error;
      done->done = true;
    });
    EXPECT_TRUE(testsupport::waitForWork([&] {
      std::lock_guard lock(done->mutex);
      return done->done;
    }));
    return done->error;
  };
  EXPECT_FALSE(put("pardo-log-ios", file.filename().string()));
  EXPECT_EQ(testsupport::readFile(dir_ / "objects/pardo-log-ios" / file.filename()), testsupport::readFile(file));
  EXPECT_FALSE(put("pardo-log-ios", file.filename().string()));
  // Two puts and one fetch: the second put used the credential kept from the first.
  EXPECT_EQ(fetches.load(), 1);
  // The store ends every credential now: the kept one is refused, a new one fetched and the put passes.
  sandbox::shortenStoreCredentials(state, 0);
  EXPECT_FALSE(put("pardo-log-ios", file.filename().string()));
  EXPECT_EQ(fetches.load(), 2);
  // Another courier's prefix stays refused, without a retry.
  auto refused = put("pardo-log-ios", "10002_x.zip");
  ASSERT_TRUE(refused);
  EXPECT_EQ(os::stringValue(refused->userInfo().value(objs::kErrorStoreCodeKey, Value(""))), "AccessDenied");
  // Still 2: a new credential could not widen the courier's scope, so AccessDenied does not lead
  // to another fetch as expiry did.
  EXPECT_EQ(fetches.load(), 2);
  // Credentials that live less than 30 s are fetched for every put.
  state.setSetting("objectstore.credential.lifetime", "20");
  // Drops the kept credential, which still has its longer life. Without this both puts below would
  // use it and the count would stay at 2; with it each put fetches one, giving 4.
  provider->invalidate();
  EXPECT_FALSE(put("pardo-log-ios", file.filename().string()));
  EXPECT_FALSE(put("pardo-log-ios", file.filename().string()));
  EXPECT_EQ(fetches.load(), 4);
  // Every store request has its log line.
  bool logged = false;
  // The refused put above has to appear with its method, path, status and code in a single line.
  for (const auto& line : logLines()) logged = logged || line.find("PUT store:/pardo-log-ios/10002_x.zip refused 403 AccessDenied") != std::string::npos;
  EXPECT_TRUE(logged);
}
