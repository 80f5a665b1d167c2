#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/foundation/Text.h"
#include "os/foundation/Value.h"
#include "tests/support/TestSupport.h"
#include "tests/support/push/MosquittoBroker.h"
#include "tools/sandbox/Orders.h"

using os::Value;
using testsupport::push::ChildProcess;

namespace {

const std::string kBinary = (testsupport::binaryDir() / "tools/sandbox/courier-sandbox").string();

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
