// The topic sync client against a transport that records what it is given and answers as told: the
// envelopes, sequences compared as numbers, replies that do not count, the outbox and the retries.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "sync/KSYCache.h"
#include "sync/KSYDBHelper.h"
#include "sync/KSYInterface.h"
#include "sync/KSYSyncManager.h"
#include "tests/support/TestSupport.h"

namespace {

class RecordingTransport : public KSYLongConnectionProviderProtocol {
 public:
  void sendDataToRemote(const std::string& data,
                        std::function<void(const os::ErrorRef&, const os::Value&)> callBack) override {
    sent.push_back(data);
    os::ErrorRef error = failing ? os::makeError("os.push", -1, "away") : nullptr;
    os::RunLoop::main().async([callBack, error] { callBack(error, os::Value()); });
  }
  std::vector<os::Value> envelopes(int type) const {
    std::vector<os::Value> out;
    for (const auto& s : sent) {
      os::Value v = os::parseJSON(s);
      if (os::longLongValue(v["content"]["request_type"]) == type) out.push_back(v);
    }
    return out;
  }
  std::vector<std::string> sent;
  bool failing = false;
};

class Observer : public KSYDelegate {
 public:
  void marloDataChanged(const os::Value& item) override { changed.push_back(item); }
  void marloReseted() override { ++resets; }
  void marloUplinkSuccess(const os::Value& item) override { successes.push_back(item); }
  void marloUplinkFailed(const os::Value& item) override { failures.push_back(item); }
  std::vector<os::Value> changed, successes, failures;
  int resets = 0;
};

os::Value reply(const std::string& user, int type, const os::Value& data, const std::string& topic = "") {
  os::Value content = {{"user_id", user}, {"data", data}};
  if (!topic.empty()) content["topic"] = topic;
  return {{"protocol", "ksy"}, {"content", {{"response_type", type}, {"response_content", content}}}};
}

void deliver(const os::Value& envelope) {
  KSYInterface::receiveDataFromRemote(os::jsonText(envelope));
  os::RunLoop::main().drain();
}

os::Value item(const std::string& topic, const std::string& sequence, const std::string& uuid, const os::Value& data,
               int method = 1) {
  return {{"topic", topic},
          {"sequence", sequence},
          {"childList", os::Value::array({{{"uuid", uuid}, {"method", method}, {"data", os::jsonText(data)}}})}};
}

class SyncClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock(os::Date(1797000000.0));
    KSYCache().removeAllObjects();
    KSYDBHelper::sharedInstance().removeDB();
    KSYInterface::reset();
    KSYInterface::initializedWithGroup("cpsdk_ios_60718295_v1", &transport);
  }
  void TearDown() override {
    KSYInterface::registerLongConnectionProvider(nullptr);
    os::RunLoop::main().reset();
    os::setClock(nullptr);
  }
  std::optional<os::Value> localData(const std::string& topic) {
    std::optional<os::Value> out;
    bool done = false;
    KSYInterface::queryLocalTopicDataWithTopic(topic, [&](const os::ErrorRef&, const std::optional<os::Value>& v) {
      out = v;
      done = true;
    });
    os::RunLoop::main().drain();
    EXPECT_TRUE(done);
    return out;
  }
  RecordingTransport transport;
};

}  // namespace

TEST_F(SyncClientTest, EnvelopesCarryProtocolVersionGroupUserAndTypedData) {
  KSYInterface::initTopics({"trail_orderdispatch_up"});
  EXPECT_TRUE(transport.sent.empty());  // no user yet: nothing starts
  KSYInterface::bindUserWithUserId("10001");
  ASSERT_EQ(transport.sent.size(), 2u);
  auto file = testsupport::freshDir("env") / "e.json";
  testsupport::writeFile(file, transport.sent[0]);
  int status = 0;
  std::string checked = testsupport::run(
      "jq -r '[.protocol, .version, (.content.request_type|type), .content.request_parameter.group, "
      ".content.request_parameter.user_id, .content.request_parameter.data[0].topic, (.version|type)] | join(\",\")' '" +
          file.string() + "'",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(checked, "ksy,1.0,number,cpsdk_ios_60718295_v1,10001,trail_orderdispatch_up,string\n");
  // The sequence request goes out with an empty list when no topic has a sequence yet.
  EXPECT_EQ(transport.envelopes(3).at(0)["content"]["request_parameter"]["data"], os::Value::array());
  // Direct uploads carry the value as given, object or array.
  KSYInterface::uploadData({{"lat", 30.2}}, "trail_orderdispatch_up");
  KSYInterface::uploadData(os::Value::array({{{"lat", -1.5}}}), "trail_orderdispatch_up");
  auto uploads = transport.envelopes(5);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_TRUE(uploads[0]["content"]["request_parameter"]["data"].is_object());
  EXPECT_TRUE(uploads[1]["content"]["request_parameter"]["data"].is_array());
  EXPECT_EQ(uploads[0]["content"]["request_parameter"]["topic"], "trail_orderdispatch_up");
}

TEST_F(SyncClientTest, TenComesAfterNineAndNothingIsAppliedTwice) {
  auto observer = std::make_shared<Observer>();
  KSYInterface::bindUserWithUserId("10001");
  KSYInterface::observeTopic("cfg", observer);
  deliver(reply("10001", 1, os::Value::array({{{"topic", "cfg"}, {"sequence", "9"}}})));
  auto syncs = transport.envelopes(2);
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0]["content"]["request_parameter"]["data"][0]["sequence"], "0");
  deliver(reply("10001", 2, os::Value::array({item("cfg", "9", "a", {{"v", 9}})})));
  EXPECT_EQ(localData("cfg"), os::Value::array({{{"v", 9}}}));
  // "10" is above "9": asked for and applied.
  deliver(reply("10001", 1, os::Value::array({{{"topic", "cfg"}, {"sequence", "10"}}})));
  syncs = transport.envelopes(2);
  ASSERT_EQ(syncs.size(), 2u);
  EXPECT_EQ(syncs[1]["content"]["request_parameter"]["data"][0]["sequence"], "9");
  deliver(reply("10001", 2, os::Value::array({item("cfg", "10", "a", {{"v", 10}}, 2)})));
  EXPECT_EQ(localData("cfg"), os::Value::array({{{"v", 10}}}));
  // The same item again, an older one, another user's: nothing changes.
  deliver(reply("10001", 2, os::Value::array({item("cfg", "10", "a", {{"v", 99}}, 2)})));
  deliver(reply("10001", 2, os::Value::array({item("cfg", "8", "a", {{"v", 8}}, 2)})));
  deliver(reply("10002", 2, os::Value::array({item("cfg", "11", "a", {{"v", 11}}, 2)})));
  EXPECT_EQ(localData("cfg"), os::Value::array({{{"v", 10}}}));
  EXPECT_EQ(observer->changed.size(), 2u);
  // A server sequence that is not above the local one asks for nothing.
  std::size_t before = transport.envelopes(2).size();
  deliver(reply("10001", 1, os::Value::array({{{"topic", "cfg"}, {"sequence", "10"}}})));
  EXPECT_EQ(transport.envelopes(2).size(), before);
  // The stored suite parses as JSON and holds the sequence.
  int status = 0;
  std::string seq = testsupport::run("jq -r '.TOPIC_SEQUENCE_CACHE_KEY.cfg[\"10001\"]' '" +
                                         os::UserDefaults::filePathForSuite("ksy_cache") + "'",
                                     &status);
  EXPECT_EQ(seq, "10\n");
}

TEST_F(SyncClientTest, OutboxKeepsRecordsUntilAcknowledgedAndNeverReusesIds) {
  auto observer = std::make_shared<Observer>();
  KSYInterface::uplinkBussinesssDataByTopic("biz", 1, {{"k", "no user"}});
  EXPECT_TRUE(transport.envelopes(4).empty());  // refused: no bound user
  KSYInterface::bindUserWithUserId("10001");
  KSYInterface::observeTopic("biz", observer);
  KSYInterface::uplinkBussinesssDataByTopic("biz", 0, {{"k", "bad type"}});
  KSYInterface::uplinkBussinesssDataByTopic("biz", 1, os::Value::object());
  KSYInterface::uplinkBussinesssDataByTopic("biz", 1, {{"k", "it's one"}});
  KSYInterface::uplinkBussinesssDataByTopic("biz", 2, {{"k", "two"}});
  auto uplinks = transport.envelopes(4);
  ASSERT_EQ(uplinks.size(), 2u);
  const os::Value& items = uplinks[1]["content"]["request_parameter"]["data"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["uuid"], "(null)");
  EXPECT_EQ(os::parseJSON(os::stringValue(items[0]["data"]))["k"], "it's one");
  long long first = os::longLongValue(items[0]["local_id"]), second = os::longLongValue(items[1]["local_id"]);
  // The first acknowledged, the second refused: only the second is sent again.
  deliver(reply("10001", 3,
                os::Value::array({{{"local_id", first}, {"uuid", "77"}, {"result", {{"is_success", true}}}},
                                  {{"local_id", second}, {"uuid", ""}, {"result", {{"is_success", false}}}}}),
                "biz"));
  EXPECT_EQ(observer->successes.size(), 1u);
  EXPECT_EQ(observer->failures.size(), 1u);
  transport.sent.clear();
  KSYInterface::bindUserWithUserId("10001");
  uplinks = transport.envelopes(4);
  ASSERT_EQ(uplinks.size(), 1u);
  ASSERT_EQ(uplinks[0]["content"]["request_parameter"]["data"].size(), 1u);
  EXPECT_EQ(os::longLongValue(uplinks[0]["content"]["request_parameter"]["data"][0]["local_id"]), second);
  // A relaunch deletes the acknowledged row; a new record still gets a new id.
  KSYInterface::reset();
  KSYInterface::initializedWithGroup("cpsdk_ios_60718295_v1", &transport);
  KSYInterface::bindUserWithUserId("10001");
  transport.sent.clear();
  KSYInterface::uplinkBussinesssDataByTopic("biz", 1, {{"k", "three"}});
  uplinks = transport.envelopes(4);
  ASSERT_EQ(uplinks.size(), 1u);
  EXPECT_GT(os::longLongValue(uplinks[0]["content"]["request_parameter"]["data"].back()["local_id"]), second);
  // Another user's records are never sent as his.
  transport.sent.clear();
  KSYInterface::bindUserWithUserId("10002");
  EXPECT_TRUE(transport.envelopes(4).empty());
}

TEST_F(SyncClientTest, AFailedSyncIsRetriedInOneChainFromFiveToSixtySeconds) {
  KSYInterface::bindUserWithUserId("10001");
  KSYInterface::initTopics({"cfg"});
  transport.failing = true;
  deliver(reply("10001", 1, os::Value::array({{{"topic", "cfg"}, {"sequence", "3"}}})));
  std::size_t sent = transport.envelopes(2).size();
  EXPECT_EQ(sent, 1u);
  // Another trigger while a retry waits starts no second chain.
  deliver({{"protocol", "ksy"}, {"content", {{"command_type", 9}}}});
  sent = transport.envelopes(2).size();
  std::vector<double> gaps;
  for (int i = 0; i < 8; ++i) {
    double step = 0;
    while (transport.envelopes(2).size() == sent && step < 120) {
      os::RunLoop::main().advance(1);
      step += 1;
    }
    gaps.push_back(step);
    sent = transport.envelopes(2).size();
  }
  EXPECT_EQ(gaps, (std::vector<double>{5, 10, 20, 40, 60, 60, 60, 60}));
  // Once through, the chain ends.
  transport.failing = false;
  os::RunLoop::main().advance(60);
  sent = transport.envelopes(2).size();
  deliver(reply("10001", 2, os::Value::array({item("cfg", "3", "a", {{"v", 3}})})));
  os::RunLoop::main().advance(300);
  EXPECT_EQ(transport.envelopes(2).size(), sent);
}

TEST_F(SyncClientTest, AResetClearsTheCacheAndFollowsObservedTopicsAgain) {
  auto observer = std::make_shared<Observer>();
  KSYInterface::bindUserWithUserId("10001");
  KSYInterface::observeTopic("cfg", observer);
  deliver(reply("10001", 1, os::Value::array({{{"topic", "cfg"}, {"sequence", "2"}}})));
  deliver(reply("10001", 2, os::Value::array({item("cfg", "2", "a", {{"v", 2}})})));
  transport.sent.clear();
  deliver({{"protocol", "ksy"}, {"content", {{"command_type", 2}}}});
  EXPECT_EQ(observer->resets, 1);
  EXPECT_FALSE(localData("cfg").has_value());
  auto inits = transport.envelopes(1);
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0]["content"]["request_parameter"]["data"], os::Value::array({{{"topic", "cfg"}}}));
  EXPECT_EQ(KSYInterface::topics(), std::vector<std::string>{"cfg"});
}

// Topic data is kept for the bound courier only: another one's bind takes it away, even where the
// names of user and topic run together ("a_b" + "c", "a" + "b_c").
TEST_F(SyncClientTest, TopicDataIsKeptForItsUserOnly) {
  KSYInterface::bindUserWithUserId("a_b");
  KSYInterface::insertData({{"x", 1}}, "u", "c");
  EXPECT_EQ(localData("c"), os::Value::array({{{"x", 1}}}));
  KSYInterface::bindUserWithUserId("a");
  EXPECT_EQ(localData("b_c"), std::nullopt);
  KSYInterface::insertData({{"x", 2}}, "u", "b_c");
  KSYInterface::bindUserWithUserId("a");  // the same courier again keeps his own
  EXPECT_EQ(localData("b_c"), os::Value::array({{{"x", 2}}}));
  std::vector<std::string> dataKeys;
  for (const auto& key : KSYCache().keys()) {
    if (key.rfind(KSYCrementalManager::kCacheKeyPrefix, 0) == 0) dataKeys.push_back(key);
  }
  EXPECT_EQ(dataKeys, std::vector<std::string>{"KSY_CREMENTAL_a_b%5Fc"});
  // An empty topic: the block is never called.
  bool called = false;
  KSYInterface::queryLocalTopicDataWithTopic("", [&](const os::ErrorRef&, const std::optional<os::Value>&) { called = true; });
  os::RunLoop::main().drain();
  EXPECT_FALSE(called);
}

// A courier signs out with records still pending and topic data of his: they are handed to the
// transport once more, for him, and then nothing of his stays in the outbox or the cache; the next
// courier's sync sends none of it, takes none of his answers, and no position of his goes out.
TEST_F(SyncClientTest, ASignOutSendsHisPendingRecordsOnceAndTheNextCourierSendsNothingOfHis) {
  KSYInterface::initTopics({"cfg"});
  KSYInterface::bindUserWithUserId("10008");
  deliver(reply("10008", 1, os::Value::array({{{"topic", "cfg"}, {"sequence", "3"}}})));
  deliver(reply("10008", 2, os::Value::array({item("cfg", "3", "u", {{"where", "31.188512"}})})));
  ASSERT_EQ(localData("cfg"), os::Value::array({{{"where", "31.188512"}}}));
  KSYInterface::uplinkBussinesssDataByTopic("biz", 1, {{"his", "first"}});
  KSYInterface::uplinkBussinesssDataByTopic("biz", 1, {{"his", "second"}});
  const auto suite = os::UserDefaults::filePathForSuite(KSYCache::kSuiteName);
  ASSERT_NE(testsupport::readFile(suite).find("10008"), std::string::npos);
  // Not acknowledged: both are pending at the sign-out, and go once more, his.
  transport.sent.clear();
  KSYInterface::signOutUser();
  auto uplinks = transport.envelopes(4);
  ASSERT_EQ(uplinks.size(), 1u);
  EXPECT_EQ(uplinks[0]["content"]["request_parameter"]["user_id"], "10008");
  EXPECT_EQ(uplinks[0]["content"]["request_parameter"]["data"].size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(KSYDBHelper::dbPath()));
  EXPECT_EQ(testsupport::readFile(suite).find("10008"), std::string::npos) << testsupport::readFile(suite);
  EXPECT_FALSE(KSYInterface::uploadDataForUser({{"lat", 31.188512}}, "trail_orderdispatch_up", "10008"));
  // The next courier: his start asks about no sequence of the one before, sends none of his records,
  // and what the server still sends for the one before changes nothing.
  transport.sent.clear();
  KSYInterface::bindUserWithUserId("10001");
  EXPECT_TRUE(transport.envelopes(4).empty());
  ASSERT_EQ(transport.envelopes(3).size(), 1u);
  EXPECT_EQ(transport.envelopes(3)[0]["content"]["request_parameter"]["data"], os::Value::array());
  deliver(reply("10008", 2, os::Value::array({item("cfg", "4", "u", {{"where", "31.188512"}})})));
  EXPECT_EQ(localData("cfg"), std::nullopt);
  EXPECT_FALSE(KSYInterface::uploadDataForUser({{"lat", 31.188512}}, "trail_orderdispatch_up", "10008"));
  EXPECT_TRUE(KSYInterface::uploadDataForUser({{"lat", 39.959311}}, "trail_orderdispatch_up", "10001"));
  for (const auto& sent : transport.sent) EXPECT_EQ(sent.find("10008"), std::string::npos) << sent;
  EXPECT_EQ(transport.envelopes(5).size(), 1u);
}

TEST(SyncSequences, DigitTextsCompareAsNumbers) {
  EXPECT_GT(KSYCompareSequences("10", "9"), 0);
  EXPECT_LT(KSYCompareSequences("9", "10"), 0);
  EXPECT_EQ(KSYCompareSequences("007", "7"), 0);
  EXPECT_GT(KSYCompareSequences("b", "a"), 0);
  EXPECT_GT(KSYCompareSequences("12345678901234567890", "9"), 0);
}

TEST_F(SyncClientTest, ARestartCommandStartsTheProtocolAgainAndAnUnboundClientSendsNothing) {
  KSYInterface::initTopics({"cfg"});
  KSYInterface::bindUserWithUserId("10001");
  transport.sent.clear();
  deliver({{"protocol", "ksy"}, {"content", {{"command_type", 1}}}});
  EXPECT_EQ(transport.envelopes(1).size(), 1u);  // "cfg" still needs initialising
  EXPECT_EQ(transport.envelopes(3).size(), 1u);
  // Signed out: commands and replies change nothing and send nothing.
  KSYInterface::unBindUser();
  transport.sent.clear();
  deliver({{"protocol", "ksy"}, {"content", {{"command_type", 1}}}});
  deliver(reply("", 1, os::Value::array({{{"topic", "cfg"}, {"sequence", "4"}}})));
  EXPECT_TRUE(transport.sent.empty());
  // Not a "ksy" envelope, or not JSON: dropped.
  KSYInterface::receiveDataFromRemote(std::string("not json"));
  KSYInterface::receiveDataFromRemote(os::jsonText({{"protocol", "other"}, {"content", {{"command_type", 1}}}}));
  KSYInterface::receiveDataFromRemote(std::nullopt);
  os::RunLoop::main().drain();
  EXPECT_TRUE(transport.sent.empty());
  EXPECT_FALSE(KSYInterface::isKSYProtocol(os::Value::object()));
}

namespace {

// Answers as a server does: a sequence answer to initialise and to the sequence request (every
// followed topic, with "0" for one that has no data, as servers announce them), the changes after the
// sequence sent to a sync (topics with nothing left out), and an acknowledgement to an uplink. The
// server may hold back changes it announced (`handedOver`). Bounded, so that a client that asks
// without end stops getting answers instead of hanging the test.
class AnsweringServer : public KSYLongConnectionProviderProtocol {
 public:
  void sendDataToRemote(const std::string& data,
                        std::function<void(const os::ErrorRef&, const os::Value&)> callBack) override {
    os::Value request = os::parseJSON(data);
    int type = static_cast<int>(os::longLongValue(request["content"]["request_type"]));
    ++requests[type];
    os::RunLoop::main().async([callBack] { callBack(nullptr, os::Value()); });
    if (++answered > 500) return;
    const os::Value& parameter = request["content"]["request_parameter"];
    const std::string user = os::stringValue(parameter["user_id"]);
    os::Value answer;
    if (type == 1 || type == 3) {
      for (const auto& t : os::valueForKey(parameter, "data")) followed.insert(os::stringValue(t["topic"]));
      os::Value sequences = os::Value::array();
      for (const auto& t : followed) sequences.push_back({{"topic", t}, {"sequence", std::to_string(announced[t])}});
      answer = reply(user, 1, sequences);
    } else if (type == 2) {
      os::Value items = os::Value::array();
      for (const auto& e : parameter["data"]) {
        std::string t = os::stringValue(e["topic"]);
        long long after = os::longLongValue(e["sequence"]);
        long long last = handedOver.contains(t) ? handedOver[t] : announced[t];
        if (last > after) items.push_back(item(t, std::to_string(last), "u", {{"v", last}}));
      }
      answer = reply(user, 2, items);
    } else if (type == 4) {
      os::Value results = os::Value::array();
      for (const auto& r : parameter["data"]) {
        results.push_back({{"local_id", r["local_id"]}, {"uuid", "9"}, {"result", {{"is_success", true}}}});
      }
      answer = reply(user, 3, results, os::stringValue(parameter["topic"]));
    }
    if (!answer.is_null()) {
      os::RunLoop::main().async([answer] { KSYInterface::receiveDataFromRemote(os::jsonText(answer)); });
    }
  }
  std::map<int, int> requests;
  std::set<std::string> followed;
  std::map<std::string, long long> announced, handedOver;
  int answered = 0;
};

}  // namespace

// A signed-in courier at rest: topics without data, one fully synced, one whose server announces more
// than it hands over, and an uplink acknowledged. An idle minute after the start sends a handful of
// sync requests at most; before, each answer asked again at once, without end.
TEST_F(SyncClientTest, AnIdleMinuteSendsAHandfulOfSyncRequestsAtMost) {
  AnsweringServer server;
  KSYInterface::registerLongConnectionProvider(&server);
  server.announced = {{"cfg", 2}, {"held", 5}};
  server.handedOver = {{"held", 3}};
  KSYInterface::initTopics({"trail_sdk_config", "trail_orderdispatch_up", "cfg", "held"});
  KSYInterface::bindUserWithUserId("10001");
  KSYInterface::uplinkBussinesssDataByTopic("biz", 1, {{"k", 1}});
  for (int second = 0; second < 60; ++second) os::RunLoop::main().advance(1);
  EXPECT_LT(server.answered, 500) << "the client asked without end";
  EXPECT_LE(server.requests[2], 4) << server.requests[2] << " sync requests in an idle minute";
  // What the server had was applied; the held topic stopped at what it was given.
  auto& topics = KSYInterface::sharedInstance().syncManager()->topicManager();
  EXPECT_EQ(topics.localSequence("cfg"), "2");
  EXPECT_EQ(topics.localSequence("held"), "3");
  EXPECT_FALSE(topics.localSequence("trail_sdk_config").has_value());
  // A new change announced later is fetched, and the client rests again.
  int before = server.requests[2];
  server.announced["cfg"] = 3;
  deliver(reply("10001", 1, os::Value::array({{{"topic", "cfg"}, {"sequence", "3"}}})));
  for (int second = 0; second < 60; ++second) os::RunLoop::main().advance(1);
  EXPECT_EQ(topics.localSequence("cfg"), "3");
  EXPECT_LE(server.requests[2] - before, 2);
  KSYInterface::registerLongConnectionProvider(nullptr);
}
