#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "os/foundation/Text.h"
#include "os/foundation/Value.h"
#include "tests/support/TestSupport.h"
#include "tests/support/push/MosquittoBroker.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Orders.h"
#include "tools/sandbox/SandboxState.h"

using os::Value;
using testsupport::push::ChildProcess;

namespace {

using sandboxtest::kBinary;

std::string sandboxCommand(const std::string& args, int* status) {
  return testsupport::run(kBinary + " " + args + " 2>&1", status);
}

bool acceptsConnections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

class SandboxCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { state_ = testsupport::freshDir("state"); }

  // Starts `serve` and waits (bounded) for its one line of sandbox.json on standard output.
  std::unique_ptr<ChildProcess> serve() {
    auto p = std::make_unique<ChildProcess>(std::vector<std::string>{kBinary, "serve", "--state", state_.string(),
                                                                     "--resources", (testsupport::sourceDir() / "resources").string()});
    EXPECT_TRUE(p->waitForOutput("\"signingSecretsFile\"", 1, 30)) << p->output();
    return p;
  }

  Value info() const { return os::parseJSON(testsupport::readFile(state_ / "sandbox.json")); }

  std::filesystem::path state_;
};

}  // namespace

TEST_F(SandboxCommandTest, ServeWritesItsAddressesAndStopLeavesNothingRunning) {
  auto server = serve();
  Value i = info();
  int gatewayPort = i["gateway"]["port"].get<int>(), mqttPort = i["mqtt"]["port"].get<int>();
  EXPECT_EQ(i["gateway"]["url"], "https://localhost:" + std::to_string(gatewayPort) + "/router/rest");
  EXPECT_EQ(i["appKeys"]["0"], "60718295");
  EXPECT_EQ(i["appKeys"]["1"], "85063027");
  EXPECT_TRUE(acceptsConnections(gatewayPort));
  EXPECT_TRUE(acceptsConnections(mqttPort));

  int status = -1;
  std::string out = sandboxCommand("status --state " + state_.string(), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(os::parseJSON(out)["pid"], i["pid"]);
  // A second sandbox on the same state folder is refused.
  sandboxCommand("serve --state " + state_.string(), &status);
  EXPECT_EQ(status, 3);

  // The server certificate chains to the sandbox's CA and names localhost and 127.0.0.1; keys are 0600.
  std::string verify = testsupport::run("openssl verify -CAfile " + (state_ / "ca.pem").string() + " " +
                                            (state_ / "server.pem").string() + " 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << verify;
  std::string names = testsupport::run("openssl x509 -noout -ext subjectAltName -in " + (state_ / "server.pem").string(), &status);
  EXPECT_NE(names.find("DNS:localhost"), std::string::npos) << names;
  EXPECT_NE(names.find("IP Address:127.0.0.1"), std::string::npos) << names;
  for (const char* secret : {"ca.key", "server.key", "signing-secrets.json", "control.token"}) {
    auto perms = std::filesystem::status(state_ / secret).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none)
        << secret;
  }
  // A TLS client that trusts only the sandbox's CA reaches the gateway and gets the error envelope.
  std::string reply = testsupport::run("curl -s --cacert " + (state_ / "ca.pem").string() + " 'https://localhost:" +
                                           std::to_string(gatewayPort) + "/router/rest?method=x'",
                                       &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(os::parseJSON(reply)["error_response"]["code"], 21) << reply;

  out = sandboxCommand("stop --state " + state_.string(), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(server->waitForExit(), 0) << server->output();
  EXPECT_FALSE(std::filesystem::exists(state_ / "sandbox.json"));
  EXPECT_FALSE(acceptsConnections(gatewayPort));
  EXPECT_FALSE(acceptsConnections(mqttPort));  // its mosquitto went with it
  sandboxCommand("status --state " + state_.string(), &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(testsupport::readFile(state_ / "requests.log").find("GET x refused 21 Missing common parameter"), std::string::npos)
      << testsupport::readFile(state_ / "requests.log");
}

namespace {

// Every port a sandbox listens on, as sandbox.json names them.
std::map<std::string, int> portsOf(const Value& info) {
  return {{"gateway", info["gateway"]["port"].get<int>()},
          {"mqtt", info["mqtt"]["port"].get<int>()},
          {"objectstore", info["objectstore"]["port"].get<int>()},
          {"control", std::stoi(info["control"]["url"].get<std::string>().substr(std::string("http://127.0.0.1:").size()))}};
}

}  // namespace

TEST_F(SandboxCommandTest, ARestartKeepsPortsCertificatesAndSecrets) {
  std::string ca, secrets;
  int port = 0;
  {
    auto server = serve();
    port = info()["gateway"]["port"].get<int>();
    ca = testsupport::readFile(state_ / "ca.pem");
    secrets = testsupport::readFile(state_ / "signing-secrets.json");
    ::kill(static_cast<pid_t>(info()["pid"].get<long long>()), SIGINT);
    EXPECT_EQ(server->waitForExit(), 0);
  }
  auto server = serve();
  EXPECT_EQ(info()["gateway"]["port"], port);
  EXPECT_EQ(testsupport::readFile(state_ / "ca.pem"), ca);
  EXPECT_EQ(testsupport::readFile(state_ / "signing-secrets.json"), secrets);
  int status = -1;
  sandboxCommand("stop --state " + state_.string(), &status);
  EXPECT_EQ(status, 0);
}

// Stopped and started again at once, after connections every server closed first (their ends wait in
// TIME_WAIT on the servers' ports, as `stop`'s own health call leaves one on the control port), the
// sandbox listens on the same ports, so app settings and a saved env.sh stay valid; the broker's port
// for the sandbox's own clients is kept too.
TEST_F(SandboxCommandTest, AQuickStopAndStartKeepsEveryPort) {
  std::map<std::string, int> first;
  std::string servicePort;
  auto keptServicePort = [&] {
    return testsupport::run("sqlite3 -cmd '.timeout 10000' " + (state_ / "sandbox.db").string() +
                            " \"SELECT value FROM settings WHERE key = 'port.mqtt-service'\"");
  };
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    auto server = serve();
    auto ports = portsOf(info());
    if (run == 1) {
      first = ports;
      servicePort = keptServicePort();
      EXPECT_FALSE(servicePort.empty());
      // Below the range the kernel gives outgoing connections: while a server is stopped, no client's
      // connection (another test's, another program's) can take the port it comes back on.
      int ephemeralLow = 0;
      std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
      ASSERT_GT(ephemeralLow, 11000);
      for (const auto& [role, port] : ports) {
        EXPECT_LT(port, ephemeralLow) << role;
        EXPECT_GE(port, 10000) << role;
      }
      EXPECT_LT(std::stoi(servicePort), ephemeralLow);
    }
    EXPECT_EQ(ports, first);
    EXPECT_EQ(keptServicePort(), servicePort);
    int status = -1;
    // Requests the servers answer and then close.
    std::string curl = "curl -s -o /dev/null -H 'Connection: close' --cacert " + (state_ / "ca.pem").string() + " ";
    testsupport::run(curl + "https://localhost:" + std::to_string(ports["gateway"]) + "/router/rest", &status);
    testsupport::run(curl + "https://localhost:" + std::to_string(ports["objectstore"]) + "/x", &status);
    testsupport::run(curl + "http://127.0.0.1:" + std::to_string(ports["control"]) + "/control/health", &status);
    std::string out = sandboxCommand("stop --state " + state_.string(), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(server->waitForExit(), 0);
  }
}

TEST_F(SandboxCommandTest, AppSettingsPointEveryEnvironmentAtTheSandbox) {
  auto server = serve();
  Value i = info();
  auto out = testsupport::freshDir("appsettings");
  auto home = testsupport::freshDir("apphome");
  int status = -1;
  std::string printed =
      sandboxCommand("app-settings --state " + state_.string() + " --out " + out.string() + " --app-home " +
                         home.string() + " --resources " + (testsupport::sourceDir() / "resources").string(),
                     &status);
  ASSERT_EQ(status, 0) << printed;
  Value gateway = os::parseJSON(testsupport::readFile(out / "settings" / "gateway.json"));
  for (const char* env : {"0", "1", "2"}) {
    EXPECT_EQ(gateway["environments"][env]["host"], "localhost:" + std::to_string(i["gateway"]["port"].get<int>()));
    EXPECT_EQ(gateway["environments"][env]["httpsHost"], gateway["environments"][env]["host"]);
  }
  Value env = os::parseJSON(testsupport::readFile(out / "env.json"));
  EXPECT_EQ(env["COURIER_SETTINGS_DIR"], (out / "settings").string());
  EXPECT_EQ(env["COURIER_CA_FILE"], i["caFile"]);
  EXPECT_EQ(env["COURIER_PUSH_BROKER"], "127.0.0.1:" + std::to_string(i["mqtt"]["port"].get<int>()));
  EXPECT_EQ(testsupport::readFile(out / "signing-secrets.json"), testsupport::readFile(state_ / "signing-secrets.json"));
  EXPECT_EQ(os::parseJSON(testsupport::readFile(home / "Library" / "net.json"))["caFile"], i["caFile"]);
  // The phone's broker login is the account's own (registered: 10001), the same when written again, and
  // another account's phone gets another.
  Value phone = os::parseJSON(testsupport::readFile(out / "phone-broker.json"));
  EXPECT_EQ(phone["username"], "sandbox-phone-10001");
  EXPECT_EQ(os::stringValue(phone["password"]).size(), 48u);
  auto other = testsupport::freshDir("appsettings-other");
  ASSERT_EQ(std::system((kBinary + " app-settings --account new --state " + state_.string() + " --out " + other.string() +
                         " >/dev/null 2>&1").c_str()),
            0);
  Value otherPhone = os::parseJSON(testsupport::readFile(other / "phone-broker.json"));
  EXPECT_EQ(otherPhone["username"], "sandbox-phone-10003");
  EXPECT_NE(otherPhone["password"], phone["password"]);
  ASSERT_EQ(std::system((kBinary + " app-settings --state " + state_.string() + " --out " + other.string() + " >/dev/null 2>&1").c_str()),
            0);
  EXPECT_EQ(os::parseJSON(testsupport::readFile(other / "phone-broker.json"))["password"], phone["password"]);
  // The web page settings: the shipped ones with the sandbox's host among the service's hosts.
  Value web = os::parseJSON(testsupport::readFile(out / "settings" / "web.json"));
  Value shipped = os::parseJSON(testsupport::readFile(testsupport::sourceDir() / "resources/settings/web.json"));
  Value hosts = shipped["serviceHosts"];
  hosts.push_back("localhost");
  EXPECT_EQ(web["serviceHosts"], hosts);
  EXPECT_EQ(web["loginHosts"], shipped["loginHosts"]);
  // The help centre is the sandbox's own page in every environment, served over its https.
  std::string hostPort = "localhost:" + std::to_string(i["gateway"]["port"].get<int>());
  for (const char* env : {"0", "1", "2"}) EXPECT_EQ(web["helpCenterHosts"][env], hostPort);
  // So are the rules pages and the account centre's page hosts (web_pages_test opens each page).
  EXPECT_EQ(web["courierRulesPage"], "https://" + hostPort + "/courier");
  EXPECT_EQ(web["cancelRulesPage"], "https://" + hostPort + "/cancel");
  for (const char* key : {"inviteHost", "feedbackHost", "walletHelpHost"}) EXPECT_EQ(web["accountPages"][key], hostPort) << key;
  EXPECT_EQ(web["accountPages"]["path"], shipped["accountPages"]["path"]);
  std::string curl = "curl -s --cacert " + i["caFile"].get<std::string>() + " https://" + hostPort;
  std::string help = testsupport::run(curl + "/pobble/deredov-ivod-urezed/entry.html", &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(help.find("<title>帮助中心</title>"), std::string::npos) << help;
  EXPECT_NE(help.find("hybrid://qzcNavigation/openURL?url=https%3A%2F%2F" + os::text::percentEncodeQueryComponent(hostPort) +
                      "%2Fpobble%2Fderedov-ivod-urezed%2Frules.html"),
            std::string::npos) << help;
  std::string rules = testsupport::run(curl + "/pobble/deredov-ivod-urezed/rules.html", &status);
  EXPECT_NE(rules.find("<title>接单规则</title>"), std::string::npos) << rules;
  std::string cancelRules = testsupport::run(curl + "/cancel", &status);
  EXPECT_NE(cancelRules.find("<title>取消规则</title>"), std::string::npos) << cancelRules;
  // Step scripts reach the control call through this file (the simulator's, 0600), with the phone's own
  // token, never the sandbox's; `release` with nothing held releases nothing.
  Value control = os::parseJSON(testsupport::readFile(out / "sandbox-control.json"));
  EXPECT_EQ(control["url"], i["control"]["url"]);
  EXPECT_NE(control["token"], testsupport::readFile(state_ / "control.token"));
  EXPECT_EQ(os::stringValue(control["token"]).rfind("phone-10001-", 0), 0u) << control["token"];
  EXPECT_EQ(env["COURIER_SANDBOX_CONTROL_FILE"], (out / "sandbox-control.json").string());
  EXPECT_EQ(std::filesystem::status(out / "sandbox-control.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(sandboxCommand("release --state " + state_.string() + " --api vendrel.pobble.accout.cashwithtype", &status), "0\n");
  EXPECT_EQ(status, 0);
  // env.sh is what a shell sources.
  std::string echoed = testsupport::run(". " + (out / "env.sh").string() + " && echo \"$COURIER_PUSH_BROKER\"", &status);
  EXPECT_EQ(echoed, env["COURIER_PUSH_BROKER"].get<std::string>() + "\n");

  // create-order through the control call prints the group.
  std::string created = sandboxCommand("create-order --state " + state_.string() + " --receivers 2 --sender 测试", &status);
  ASSERT_EQ(status, 0) << created;
  Value group = os::parseJSON(created)["group"];
  EXPECT_EQ(group["task_list"]["task_dto"].size(), 2u);
  EXPECT_EQ(group["task_list"]["task_dto"][0]["sender_user_name"], "测试");
  sandboxCommand("create-order --state " + state_.string() + " --lat north", &status);
  EXPECT_EQ(status, 2);
  sandboxCommand("stop --state " + state_.string(), &status);
}

TEST_F(SandboxCommandTest, SeedLoginGivesAValidAndAnExpiredFixtureCourier) {
  int status = -1;
  long long now = static_cast<long long>(::time(nullptr)) * 1000;
  Value valid = os::parseJSON(sandboxCommand("seed-login --state " + state_.string(), &status));
  ASSERT_EQ(status, 0);
  EXPECT_EQ(valid["uid"], 2088000000000001LL);
  EXPECT_EQ(valid["accountId"], 10001);
  EXPECT_GT(valid["tokenExpireTime"].get<long long>(), now + 29LL * 86400 * 1000);
  EXPECT_EQ(valid["postmanInfo"]["token"], valid["token"]);
  EXPECT_EQ(valid["postmanInfo"]["account_id"], "10001");
  EXPECT_EQ(valid["authUser"]["status"], 10);
  // The same token while it stays valid long enough.
  Value again = os::parseJSON(sandboxCommand("seed-login --state " + state_.string() + " --courier valid", &status));
  EXPECT_EQ(again["token"], valid["token"]);

  Value expired = os::parseJSON(sandboxCommand("seed-login --state " + state_.string() + " --courier expired", &status));
  ASSERT_EQ(status, 0);
  EXPECT_EQ(expired["accountId"], 10002);
  EXPECT_LT(expired["tokenExpireTime"].get<long long>(), now);
  EXPECT_NE(expired["token"], valid["token"]);

  sandboxCommand("seed-login --state " + state_.string() + " --courier nobody", &status);
  EXPECT_EQ(status, 2);
}

TEST_F(SandboxCommandTest, WaybillGivesAnOrderItsNumberOnce) {
  std::string error, orderId;
  {
    auto state = sandbox::SandboxState::open(state_ / "sandbox.db", &error);
    ASSERT_TRUE(state) << error;
    orderId = os::stringValue(sandbox::createTaskGroup(*state, {})["task_list"]["task_dto"][0]["order_id"]);
  }
  int status = -1;
  std::string base = "waybill --state " + state_.string();
  sandboxCommand(base + " --order " + orderId + " --mail-no SF3000000001", &status);
  EXPECT_EQ(status, 0);
  std::string stored = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (state_ / "sandbox.db").string() +
                                            " \"SELECT mail_no FROM order_parties WHERE order_id = '" + orderId + "'\"",
                                        &status);
  EXPECT_EQ(stored, "SF3000000001\n");
  std::string refused = sandboxCommand(base + " --order 404 --mail-no SF3000000002", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(refused.find("no order 404"), std::string::npos) << refused;
  sandboxCommand(base + " --order " + orderId, &status);
  EXPECT_EQ(status, 2);
}

TEST_F(SandboxCommandTest, SetWritesASettingTheStateKeeps) {
  int status = -1;
  sandboxCommand("set --state " + state_.string() + " --key session.lifetime --value 3600", &status);
  ASSERT_EQ(status, 0);
  std::string stored = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (state_ / "sandbox.db").string() +
                                        " \"SELECT value FROM settings WHERE key = 'session.lifetime'\"", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(stored, "3600\n");

  std::string out = sandboxCommand("set --state " + state_.string() + " --key tip.text", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("set needs --key KEY --value TEXT"), std::string::npos) << out;
}

// courier-sandbox refuses what it does not take: the built command run as a subprocess against a state
// folder with wrong options and values exits non-zero with one line on standard error, prints nothing
// else and leaves the state as it was; the control calls answer 400 to bodies they do not take, and
// change nothing either.
namespace fs = std::filesystem;

namespace {

// The state folder's files (but the broker's own, which a running broker keeps as it likes, and the
// database's journal files) with the database's bytes: cheap enough to take around every command.
std::string stateFiles(const fs::path& state) {
  std::string files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(state, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().lexically_relative(state).string();
    if (name.rfind("mosquitto", 0) == 0 || name.rfind("sandbox.db-", 0) == 0) continue;
    files += name + "\n";
  }
  return files + testsupport::readFile(state / "sandbox.db");
}

// The database's rows as sqlite3 reads them.
std::string stateRows(const fs::path& state) {
  int status = -1;
  std::string rows = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (state / "sandbox.db").string() + " .dump", &status);
  EXPECT_EQ(status, 0) << rows;
  return rows;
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
    // --help and --version answer only as the first word; after a command they are options like any
    // other, refused where the command does not take them (publish-patch's --version is its patch's).
    {"set-version --state {state} --latest 2.0 --version 3", 2, "unknown option --version for set-version"},
    {"order --state {state} --help", 2, "unknown option --help for order"},
    {"accounts --state {state} -h", 2, "unexpected argument -h for accounts"},
    {"--state {state} --version", 2, "unknown option --version (the command comes first)"},
    {"--version --state {state}", 2, "unexpected argument --state after --version"},
    {"--help order", 2, "unexpected argument order after --help"},
    {"", 2, "no command given"},
    {"seed-login", 2, "seed-login needs --state DIR"},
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
    {"app-settings --state {state} --out {missing}/app --account nobody", 2,
     "no fixture account nobody (see courier-sandbox accounts --state DIR)\n"},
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
  const std::string before = stateFiles(state_), rowsBefore = stateRows(state_);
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
    // At most one place to look further.
    EXPECT_EQ(message.find("see "), message.rfind("see ")) << message;
    EXPECT_TRUE(stateFiles(state_) == before) << "the state changed";
    EXPECT_FALSE(fs::exists(missing_));
  }
  EXPECT_EQ(stateRows(state_), rowsBefore);
}

// The values the refusals border on are taken (so the table above does not hold merely because
// everything is refused), and --help and --version are answers as the first word, from any folder.
TEST_F(SandboxCommandLine, TakesTheValuesTheDocsNameAndAnswersHelpAndVersionFromAnyFolder) {
  const std::pair<const char*, const char*> settings[] = {
      {"pickup.code", "246810"}, {"pickup.code", ""}, {"session.lifetime", "3600"}, {"wallet.daily_limit", "200.50"},
      {"remarks.10001", "5"}, {"standing.10001", R"('{"handle_status":2,"frezee_date":"2099-12-31"}')"},
      {"fault.slow-reply", "vendrel.pobble.accout.cashwithtype:45,vendrel.pobble.graborder.applytask:0.5"},
      {"fault.slow-reply", "'*:3600,vendrel.pobble.accout.cashwithtype:45'"},
      {"fault.drop-reply", "'vendrel.pobble.graborder.takepackage, vendrel.pobble.graborder.submitmailnowithcpcode'"},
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
      {"/control/release", R"({"api":""})"},
      {"/control/release", R"({"apis":"vendrel.pobble.accout.cashwithtype"})"},
      {"/control/release", R"({"oldest":"yes"})"},
      {"/control/release", R"({"newest":0})"},
      {"/control/release", R"({"newest":1.5})"},
      {"/control/release", R"({"oldest":true,"newest":1})"},
      {"/control/release", R"({"courier":"me"})"},
      {"/control/grab", R"({"group":"TG5000001"})"},
      {"/control/grab", R"({"group":"TG-1","courier":"10002"})"},
      {"/control/grab", R"({"group":"TG5000001","courier":"x2"})"},
      {"/control/clock", R"({"advance":0})"},
      {"/control/clock", R"({"advance":2592001})"},
      {"/control/clock", R"({"advance":"5"})"},
      {"/control/clock", R"({"at":5})"},
      {"/control/version", "not json"},
      {"/control/phone-login", R"({})"},
      {"/control/phone-login", R"({"account":"x"})"},
      {"/control/phone-login", R"({"account":"99999"})"},
      {"/control/phone-login", R"({"account":"10001","mobile":"13800000006"})"},
  };
  const std::string before = stateRows(state_);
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
  // Nothing stored, nothing sent: the state's rows are as they were.
  EXPECT_EQ(stateRows(state_), before);
  int status = -1;
  testsupport::run(kBinary + " stop --state " + state_.string(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(serve.waitForExit(), 0);
}

// A fresh service holds every table its database's readers query (the random days read the orders'
// life before any order has lived), read here by sqlite3 itself.
TEST_F(SandboxCommandTest, AFreshServiceHoldsTheOrdersLifeTablesBeforeAnyOrderLived) {
  auto server = serve();
  int status = -1;
  std::string out = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (state_ / "sandbox.db").string() +
                                         " 'SELECT count(*) FROM order_life; SELECT count(*) FROM order_events'",
                                     &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "0\n0\n");
  std::string stop = sandboxCommand("stop --state " + state_.string(), &status);
  EXPECT_EQ(status, 0) << stop;
  EXPECT_EQ(server->waitForExit(), 0);
}
