// courier-sandbox refuses what it does not take: the built command run as a subprocess against a state
// folder with wrong options and values exits non-zero with one line on standard error, prints nothing
// else and leaves the state as it was; the control calls answer 400 to bodies they do not take, and
// change nothing either.
#include <gtest/gtest.h>

#include <filesystem>

#include "os/foundation/Value.h"
#include "tests/support/TestSupport.h"
#include "tests/support/push/MosquittoBroker.h"
#include "tools/sandbox/Orders.h"
#include "tools/sandbox/SandboxState.h"

namespace fs = std::filesystem;
using testsupport::push::ChildProcess;

namespace {

const std::string kBinary = (testsupport::binaryDir() / "tools/sandbox/courier-sandbox").string();

// Everything the state holds: the database's rows (as sqlite3 dumps them) and the folder's files (but
// the broker's own, which a running broker keeps as it likes, and the database's journal files).
std::string stateSnapshot(const fs::path& state) {
  std::string files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(state, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().lexically_relative(state).string();
    if (name.rfind("mosquitto", 0) == 0 || name.rfind("sandbox.db-", 0) == 0) continue;
    files += name + "\n";
  }
  int status = -1;
  std::string rows = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (state / "sandbox.db").string() + " .dump", &status);
  EXPECT_EQ(status, 0) << rows;
  return files + rows;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) text.replace(at, what.size(), with);
  return text;
}

struct Refusal {
  const char* args;     // after the program; {state} is the state folder, {missing} a folder that is not there
  int status;           // the exit status
  const char* message;  // what the one line on standard error says
};

const Refusal kRefusals[] = {
    // Unknown options are refused, not taken with the next word.
    {"order --state {state} --id 9000001 --stauts 40", 2, "unknown option --stauts for order"},
    {"set --state {state} --key pickup.code --vaule 123456", 2, "unknown option --vaule for set"},
    {"accounts --state {state} --verbose", 2, "unknown option --verbose for accounts"},
    {"--port 1 serve --state {state}", 2, "unknown option --port (the command comes first)"},
    {"order --state {state} --id 1 --id 2", 2, "option --id is given twice"},
    {"set --state {state} --key --value 1", 2, "option --key needs a value"},
    {"set --state {state} --key tip.text --value", 2, "option --value needs a value"},
    {"sync-command --state {state} --to 10001 restart again", 2, "unexpected argument again for sync-command"},
    {"grab --state {state}", 2, "unknown command grab"},
    {"", 2, "no command given"},
    {"accounts", 2, "accounts needs --state DIR"},
    // A state folder that is not there is not made (only serve makes one).
    {"set --state {missing} --key pickup.code --value 123456", 1, "no state folder"},
    {"seed-login --state {missing}", 1, "no state folder"},
    {"accounts --state {missing}", 1, "no state folder"},
    {"stop --state {missing}", 1, "no state folder"},
    // serve: its bundle must be there, before the state folder is made; ports are ports.
    {"serve --state {missing} --resources {missing}/bundle", 1, "no app bundle at"},
    {"serve --state {missing} --port 70000", 2, "--port takes a port number, 1 to 65535"},
    {"serve --state {missing} --mqtt-port x", 2, "--mqtt-port takes a port number, 1 to 65535"},
    // order: the changes the docs name, and nothing else.
    {"order --state {state} --id 9000001 --pay 9", 2, "--pay is 1 (paid) or 2 (paid in cash)"},
    {"order --state {state} --id 9000001 --real-price -5", 2, "--real-price is yuan, 0 or more, with at most 2 decimals"},
    {"order --state {state} --id 9000001 --real-price 1.005", 2, "--real-price is yuan"},
    {"order --state {state} --id 9000001 --real-price 1e3", 2, "--real-price is yuan"},
    {"order --state {state} --id 9000001 --status 50", 2, "--status is 20, 30, 40 or -1"},
    {"order --state {state} --id 9000001 --status forty", 2, "--status is 20, 30, 40 or -1"},
    {"order --state {state} --id 9000001 --history --status 40", 2, "order takes one of"},
    {"order --state {state} --id 9000001 --history --pickup-code", 2, "order takes one of"},
    {"order --state {state} --status 40", 2, "order needs --id N"},
    {"order --state {state} --id abc", 2, "--id takes an order id"},
    // waybill: an order id and a number of the form the waybill APIs take.
    {"waybill --state {state} --order 9000001 --mail-no 'x y'", 2, "--mail-no takes a waybill number: 8 to 20 letters and digits"},
    {"waybill --state {state} --order 9000001 --mail-no SF1", 2, "--mail-no takes a waybill number"},
    {"waybill --state {state} --order x --mail-no SF3000000001", 2, "--order takes an order id"},
    // set: the keys the sandbox reads, with the values each reader takes.
    {"set --state {state} --key pickup.cod --value 123456", 2, "no setting pickup.cod"},
    {"set --state {state} --key port.gateway --value 1", 2, "no setting port.gateway"},
    {"set --state {state} --key payment.app.secret --value x", 2, "no setting payment.app.secret"},
    {"set --state {state} --key pickup.code --value 12345", 2, "the setting pickup.code takes six digits"},
    {"set --state {state} --key session.lifetime --value -1", 2, "the setting session.lifetime takes whole seconds above 0"},
    {"set --state {state} --key session.lifetime --value 1h", 2, "the setting session.lifetime takes whole seconds above 0"},
    {"set --state {state} --key sms.binding.hourly --value 0", 2, "the setting sms.binding.hourly takes a whole number above 0"},
    {"set --state {state} --key wallet.daily_limit --value 5,00", 2, "the setting wallet.daily_limit takes yuan"},
    {"set --state {state} --key remarks.10001 --value 6", 2, "the setting remarks.10001 takes a rating from 0 to 5"},
    {"set --state {state} --key remarks.me --value 4", 2, "no setting remarks.me"},
    {"set --state {state} --key standing.10001 --value '{\"score\":3}'", 2, "the setting standing.10001 takes a JSON object"},
    {"set --state {state} --key tip.link --value 'javascript:alert(1)'", 2, "the setting tip.link takes an http or https address"},
    {"set --state {state} --key fault.drop-reply --value vendrel.no.such.api", 2, "the setting fault.drop-reply takes API names"},
    {"set --state {state} --key fault.slow-reply --value vendrel.pobble.accout.cashwithtype", 2,
     "the setting fault.slow-reply takes api:seconds entries"},
    {"set --state {state} --key fault.slow-reply --value vendrel.pobble.accout.cashwithtype:3601", 2,
     "the setting fault.slow-reply takes api:seconds entries"},
    {"set --state {state} --key area.version --value ../2", 2, "the setting area.version takes a version"},
    {"set --state {state} --key tip.text --value $'\\xff'", 2, "the setting tip.text takes a text"},
    // set-version: a version of numbers and points, an address.
    {"set-version --state {state} --latest abc", 2, "--latest is a version: numbers separated by points"},
    {"set-version --state {state} --latest 2.0 --url ftp://x", 2, "--url is an http or https address"},
    // The commands that ask the running sandbox refuse their values before asking it.
    {"create-order --state {state} --lat 91 --lon 120", 2, "--lat is a number from -90 to 90"},
    {"create-order --state {state} --lat 30", 2, "--lat and --lon go together"},
    {"create-order --state {state} --receivers 0", 2, "--receivers is a whole number from 1 to 10"},
    {"create-order --state {state} --window 1.5", 2, "--window is a whole number from 1 to 10080"},
    {"create-order --state {state} --to nobody", 2, "--to is a user id (decimal digits)"},
    {"message --state {state} --title T --info I --group 0 --group-title G", 2, "--group is a whole number above 0"},
    {"message --state {state} --title T --info I --group 2", 2, "--group and --group-title go together"},
    {"sync-put --state {state} --user 10001 --topic t --uuid u --data '{'", 2, "--data is JSON"},
    {"sync-command --state {state} --to 10001 reboot", 2, "sync-command needs --to U and restart or reset"},
    // The rest of the commands' values.
    {"seed-login --state {state} --courier nobody", 2, "--courier is valid or expired"},
    {"sms --state {state} --mobile 13800000001 --last 13800000001", 2, "sms needs --mobile MOBILE or --last MOBILE"},
    {"sms --state {state} --mobile 1380", 2, "a mobile is 11 digits"},
    {"payment --state {state} --courier 10001 --bind a@b --unbind", 2, "--bind and --unbind exclude each other"},
    {"payment --state {state} --courier 10001 --opened yes", 2, "--opened takes 0 or 1"},
    {"credit --state {state} --courier 10001 --amount -5", 2, "credit needs --amount YUAN"},
    {"penalty --state {state} --courier 10001 --score x", 2, "penalty needs --score N"},
    {"expire-credentials --state {state} --in -1", 2, "--in takes whole seconds, 0 or more"},
    {"verification --state {state} list --account 10004", 2, "verification list takes no --account"},
    {"verification --state {state} approve --remark ok", 2, "--remark goes with refuse only"},
    {"app-settings --state {state} --out {missing}/app --account nobody", 2, "no fixture account nobody"},
};

class SandboxCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = testsupport::freshDir("command-line-state");
    missing_ = testsupport::freshDir("command-line-elsewhere") / "not-there";
    // A state with its fixture and one order more, as a developer's folder holds.
    std::string error;
    auto state = sandbox::SandboxState::open(state_ / "sandbox.db", &error);
    ASSERT_TRUE(state) << error;
    sandbox::createTaskGroup(*state, {});
  }

  fs::path state_, missing_;
};

}  // namespace

TEST_F(SandboxCommandLine, RefusesWhatItDoesNotTakeWithOneLineAndChangesNothing) {
  const std::string before = stateSnapshot(state_);
  for (const auto& refusal : kRefusals) {
    std::string args = replaced(replaced(refusal.args, "{state}", state_.string()), "{missing}", missing_.string());
    SCOPED_TRACE(args);
    // Run by bash as a developer types it (quotes, $'...').
    fs::path script = state_.parent_path() / "command-line.sh", err = state_.parent_path() / "command-line.err";
    testsupport::writeFile(script, kBinary + " " + args + "\n");
    int status = -1;
    std::string out = testsupport::run("bash " + script.string() + " 2>" + err.string(), &status);
    std::string message = testsupport::readFile(err);
    EXPECT_EQ(status, refusal.status) << message;
    EXPECT_EQ(out, "");
    // One line, the command's name first, saying what is wrong.
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    EXPECT_EQ(message.rfind("courier-sandbox: ", 0), 0u) << message;
    EXPECT_NE(message.find(refusal.message), std::string::npos) << message;
    EXPECT_EQ(stateSnapshot(state_), before);
    EXPECT_FALSE(fs::exists(missing_));
  }
}

// The values the refusals border on are taken (so the table above does not hold merely because
// everything is refused), and --help and --version are answers, from any folder.
TEST_F(SandboxCommandLine, TakesTheValuesTheDocsNameAndAnswersHelpAndVersionFromAnyFolder) {
  const std::pair<const char*, const char*> settings[] = {
      {"pickup.code", "246810"}, {"pickup.code", ""}, {"session.lifetime", "3600"}, {"wallet.daily_limit", "200.50"},
      {"remarks.10001", "5"}, {"standing.10001", R"('{"handle_status":2,"frezee_date":"2099-12-31"}')"},
      {"fault.slow-reply", "vendrel.pobble.accout.cashwithtype:45,vendrel.pobble.graborder.applytask:0.5"},
      {"fault.drop-reply", "vendrel.pobble.graborder.takepackage, vendrel.pobble.graborder.submitmailnowithcpcode"},
      {"announce.confirmed.10001", "1"}, {"tip.text", "本周奖励"}, {"area.version", "2"}};
  int status = -1;
  for (const auto& [key, value] : settings) {
    std::string out = testsupport::run(kBinary + " set --state " + state_.string() + " --key " + key + " --value " +
                                           (*value ? value : "''") + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << key << ": " << out;
  }
  std::string stored = testsupport::run("sqlite3 " + (state_ / "sandbox.db").string() +
                                        " \"SELECT value FROM settings WHERE key = 'wallet.daily_limit'\"");
  EXPECT_EQ(stored, "200.50\n");
  std::string out = testsupport::run(kBinary + " set-version --state " + state_.string() +
                                         " --latest 2.1.0 --force --url https://example.com/app 2>&1",
                                     &status);
  EXPECT_EQ(status, 0) << out;

  // --help: the usage on standard output, exit 0.
  out = testsupport::run(kBinary + " --help 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("usage: courier-sandbox COMMAND --state DIR", 0), 0u) << out;
  out = testsupport::run(kBinary + " order --help 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  // --version from a folder without a bundle: the bundle of the checkout it was built from.
  auto elsewhere = testsupport::freshDir("command-line-version");
  out = testsupport::run("cd " + elsewhere.string() + " && env -u COURIER_RESOURCES " + kBinary + " --version 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "courier-sandbox 1.0.0 (1)\n");
  // A bundle named that is not there is refused, not served with.
  out = testsupport::run("cd " + elsewhere.string() + " && COURIER_RESOURCES=" + (elsewhere / "none").string() + " " +
                             kBinary + " --version 2>&1",
                         &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("no app bundle at " + (elsewhere / "none").string()), std::string::npos) << out;
}

// The control calls answer 400 to a body the docs do not name, and do nothing.
TEST_F(SandboxCommandLine, ControlCallsRefuseBodiesTheyDoNotTake) {
  ChildProcess serve(std::vector<std::string>{kBinary, "serve", "--state", state_.string(), "--resources",
                                              (testsupport::sourceDir() / "resources").string()});
  ASSERT_TRUE(serve.waitForOutput("\"signingSecretsFile\"", 1, 30)) << serve.output();
  os::Value info = os::parseJSON(testsupport::readFile(state_ / "sandbox.json"));
  std::string url = info["control"]["url"].get<std::string>();
  std::string token = testsupport::readFile(state_ / "control.token");
  const std::pair<const char*, const char*> bodies[] = {
      {"/control/orders", R"({"receivers":0})"},
      {"/control/orders", R"({"receivers":11})"},
      {"/control/orders", R"({"windowMinutes":0})"},
      {"/control/orders", R"({"lat":91,"lon":0})"},
      {"/control/orders", R"({"lat":30})"},
      {"/control/orders", R"({"recievers":2})"},
      {"/control/orders", R"({"to":"../x"})"},
      {"/control/orders", "[1]"},
      {"/control/order", R"({"id":"1","status":50})"},
      {"/control/order", R"({"id":"1","payState":9})"},
      {"/control/order", R"({"id":"1","realPrice":-5})"},
      {"/control/order", R"({"id":"1","realPrice":"5"})"},
      {"/control/order", R"({"id":"1","stauts":40})"},
      {"/control/order", R"({"id":"1"})"},
      {"/control/order", R"({"status":40})"},
      {"/control/messages", R"({"title":"T"})"},
      {"/control/messages", R"({"title":"T","info":"I","groupId":"x"})"},
      {"/control/messages", R"({"title":"T","info":"I","to":"me"})"},
      {"/control/version", R"({"latest":"abc"})"},
      {"/control/version", R"({"latest":"2.0","force":"yes"})"},
      {"/control/version", R"({"latest":"2.0","url":"file:///etc/passwd"})"},
      {"/control/objectstore/expire", R"({"seconds":-1})"},
      {"/control/objectstore/expire", R"({"seconds":1.5})"},
      {"/control/sync/put", R"({"user":"10001","topic":"t","uuid":"u"})"},
      {"/control/sync/put", R"({"user":"10001","topic":"t","uuid":"u","data":"{","delete":true})"},
      {"/control/sync/command", R"({"to":"10001","command":"reboot"})"},
      {"/control/broker/restart", R"({"now":true})"},
      {"/control/version", "not json"},
  };
  const std::string before = stateSnapshot(state_);
  for (const auto& [path, body] : bodies) {
    SCOPED_TRACE(std::string(path) + " " + body);
    int status = -1;
    std::string reply = testsupport::run("curl -s -w '\\n%{http_code}' -H 'X-Sandbox-Token: " + token + "' --data-binary '" +
                                             body + "' " + url + path,
                                         &status);
    ASSERT_EQ(status, 0) << reply;
    auto cut = reply.rfind('\n');
    EXPECT_EQ(reply.substr(cut + 1), "400");
    EXPECT_TRUE(os::parseJSON(reply.substr(0, cut))["error"].is_string()) << reply;
  }
  // Nothing stored, nothing sent: the state and the request log are as they were.
  EXPECT_EQ(stateSnapshot(state_), before);
  int status = -1;
  testsupport::run(kBinary + " stop --state " + state_.string(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(serve.waitForExit(), 0);
}
