// courier-sandbox: the local service side of the courier app (docs/sandbox.md).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>


#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "os/foundation/AppHome.h"
#include "tools/sandbox/ControlClient.h"
#include "tools/sandbox/Sandbox.h"
#include "tools/sandbox/Verification.h"

namespace fs = std::filesystem;
using namespace sandbox;

namespace {

constexpr const char* kUsage = R"(usage: courier-sandbox COMMAND --state DIR [options]

  serve        [--port N] [--mqtt-port N] [--resources DIR]   run until SIGTERM/SIGINT
  status                                                     exit 0 and print sandbox.json when running
  stop                                                       stop the running sandbox
  app-settings --out DIR [--app-home HOME] [--resources DIR] [--account NAME]
                                                             write the app's settings for this sandbox
  accounts                                                   list the fixture accounts (ACCOUNT= of make run)
  seed-login   [--courier valid|expired]                     print a fixture courier's sign-in records
                                                             (for tests: a finished sign-in without the pages)
  create-order [--lat D --lon D] [--to USER_ID] [--sender NAME] [--receivers N] [--window MINUTES]
  set-version  --latest VERSION [--force] [--description TEXT] [--url URL]
  set          --key KEY --value TEXT                        set one of the sandbox's settings
  sms          --mobile MOBILE | --last MOBILE               print the last SMS code / whole SMS sent to a mobile
  waybill      --order ORDER_ID --mail-no NUMBER             give an order its waybill number
  order        [--id N [--pickup-code | --history | --status S] [--pay STATE] [--real-price YUAN]]
                                                             a grabbed order: its code, history, changes
  log                                                        print the request log
  credit       --courier USER_ID --amount YUAN [--kind SEND_FEE|OTHER_REWARD|SUBSIDY] [--sender NAME]
               [--description TEXT] [--frozen]              add a record to the courier's wallet ledger
  penalty      --courier USER_ID --score N [--order ID] [--action TEXT] [--history]
  message      [--to USER_ID] --title TEXT --info TEXT [--group N --group-title TEXT] [--jump PATH]
                                                             store and push a message-box message
  payment      --courier USER_ID [--opened 0|1] [--auth-login 0|1] [--bind ACCOUNT | --unbind]
  objects                                                    list the object store's objects
  sync-put     --user U --topic T --uuid X (--data JSON | --delete)   change a user's sync topic
  sync-command --to U restart|reset                          send the sync client a command
  trail        --user U                                      print the user's trail points
  broker-restart                                             stop and start the push broker
  expire-credentials [--in SECONDS]                          end every object-store credential (default now)
  verification list | approve [--account ID] | refuse --remark TEXT [--account ID]
                                                             list or decide manual verification submissions
                                                             (default: the latest one under review)

See docs/sandbox.md.
)";

struct Args {
  std::string command;
  std::map<std::string, std::string> options;
  bool has(const std::string& k) const { return options.count(k) > 0; }
  std::string get(const std::string& k, const std::string& fallback = "") const {
    auto it = options.find(k);
    return it == options.end() ? fallback : it->second;
  }
};

int usageError(const std::string& message) {
  std::cerr << "courier-sandbox: " << message << "\n" << kUsage;
  return 2;
}

int fail(const std::string& message, int status = 1) {
  std::cerr << "courier-sandbox: " << message << std::endl;
  return status;
}

std::optional<Args> parse(int argc, char** argv, std::string* error) {
  static const std::set<std::string> flags = {"delete", "force", "frozen", "history", "pickup-code", "unbind"};
  Args args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      std::string key = a.substr(2);
      if (key == "help") {
        args.command = "help";
        continue;
      }
      if (flags.count(key)) {
        args.options[key] = "1";
      } else if (i + 1 < argc) {
        args.options[key] = argv[++i];
      } else {
        *error = "option " + a + " needs a value";
        return std::nullopt;
      }
    } else if (args.command.empty()) {
      args.command = a;
    } else if ((args.command == "sync-command" || args.command == "verification") && !args.has("command")) {
      args.options["command"] = a;
    } else {
      *error = "unexpected argument " + a;
      return std::nullopt;
    }
  }
  return args;
}

// The running sandbox of a state folder: its sandbox.json when its process answers the health call.
std::optional<os::Value> running(const fs::path& state) {
  auto text = os::AppHome::readFile(infoFile(state));
  if (!text) return std::nullopt;
  os::Value info = os::parseJSON(*text);
  long long pid = os::longLongValue(os::valueForKey(info, "pid"));
  auto token = os::AppHome::readFile(tokenFile(state));
  int port = os::intValue(os::valueForKey(os::valueForKey(info, "control"), "url").is_string()
                              ? os::valueForKey(os::valueForKey(info, "control"), "url").get<std::string>().substr(
                                    std::string("http://127.0.0.1:").size())
                              : std::string());
  if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0 && token && port > 0) {
    auto res = controlGet("http://127.0.0.1:" + std::to_string(port), "/control/health", *token, 2, 5);
    if (res.reached && res.status == 200) return info;
  }
  // Nobody answers for this folder: the file is stale.
  std::error_code ec;
  fs::remove(infoFile(state), ec);
  return std::nullopt;
}

int serve(const Args& args, const fs::path& state) {
  // One sandbox per state folder: the lock is held for the life of the process (released by the kernel
  // however it ends).
  std::error_code ec;
  fs::create_directories(state, ec);
  int lockFd = ::open((state / "serve.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return fail("cannot open " + (state / "serve.lock").string());
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0 || running(state)) {
    return fail("a sandbox already runs for " + state.string() + " (see `status`)", 3);
  }
  // The signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ServeOptions options;
  options.stateDir = state;
  options.gatewayPort = std::atoi(args.get("port", "0").c_str());
  options.mqttPort = std::atoi(args.get("mqtt-port", "0").c_str());
  const char* resources = std::getenv("COURIER_RESOURCES");
  options.resources = args.get("resources", resources && *resources ? resources : "resources");
  std::string error;
  auto sandbox = Sandbox::start(options, &error);
  if (!sandbox) return fail(error);
  std::cout << os::jsonText(sandbox->info()) << std::endl;
  int signal = 0;
  while (::sigwait(&signals, &signal) != 0) {
  }
  std::cerr << "courier-sandbox: stopping (" << (signal == SIGINT ? "SIGINT" : "SIGTERM") << ")" << std::endl;
  sandbox->stop();
  return 0;
}

int stop(const fs::path& state) {
  auto info = running(state);
  if (!info) return 0;
  pid_t pid = static_cast<pid_t>(os::longLongValue((*info)["pid"]));
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (::kill(pid, SIGTERM) != 0) return 0;
  if (pidfd < 0) return 0;  // gone already
  pollfd p{pidfd, POLLIN, 0};
  bool ended = ::poll(&p, 1, 15000) == 1;
  ::close(pidfd);
  if (!ended) {
    ::kill(pid, SIGKILL);
    return fail("the sandbox did not stop within 15 s and was killed");
  }
  return 0;
}

int appSettings(const Args& args, const fs::path& state) {
  if (!args.has("out")) return usageError("app-settings needs --out DIR");
  auto info = running(state);
  if (!info) return fail("no sandbox runs for " + state.string() + " (start `serve` first)");
  fs::path out = fs::absolute(args.get("out"));
  std::error_code ec;
  fs::create_directories(out / "settings", ec);
  if (ec) return fail("cannot create " + out.string() + ": " + ec.message());
  std::string hostPort = "localhost:" + std::to_string(os::intValue((*info)["gateway"]["port"]));
  os::Value environments = os::Value::object();
  for (const auto& [env, key] : (*info)["appKeys"].items()) {
    environments[env] = {{"host", hostPort}, {"httpsHost", hostPort}, {"appKey", key}};
  }
  os::Value gatewaySettings = {{"comment", "Written by courier-sandbox app-settings: every environment is the local sandbox."},
                               {"environments", environments}};
  os::Value pushSettings = {{"comment", "Written by courier-sandbox app-settings; the broker is named by COURIER_PUSH_BROKER."},
                            {"centreHost", "localhost"},
                            {"centreAddresses", {{"0", "127.0.0.1"}, {"1", "127.0.0.1"}, {"2", "127.0.0.1"}}}};
  std::string caFile = (*info)["caFile"].get<std::string>();
  std::string broker = "127.0.0.1:" + std::to_string(os::intValue((*info)["mqtt"]["port"]));
  auto secrets = os::AppHome::readFile(secretsFile(state));
  if (!secrets) return fail("cannot read " + secretsFile(state).string());
  // The payment app approves as the chosen fixture account; its secret is the payment service's, for
  // the simulated payment app only (the app's own code never reads this file).
  auto account = fixtureAccount(args.get("account", "registered"));
  if (!account) return usageError("no fixture account " + args.get("account") + " (see `accounts`)");
  std::string dbError;
  auto db = SandboxState::open(stateFile(state), &dbError);
  if (!db) return fail(dbError);
  auto courier = db->courierByAccount(account->accountId);
  auto paymentSecret = db->setting("payment.app.secret");
  if (!courier || !paymentSecret) return fail("the fixture account " + account->name + " is missing");
  os::Value paymentApp = {{"comment", "Written by courier-sandbox app-settings: the simulated payment app's side."},
                          {"secret", *paymentSecret},
                          {"userId", courier->mirelleUserId},
                          {"account", account->name}};
  os::Value env = {{"COURIER_SETTINGS_DIR", (out / "settings").string()},
                   {"COURIER_SIGNING_SECRETS_FILE", (out / "signing-secrets.json").string()},
                   {"COURIER_CA_FILE", caFile},
                   {"COURIER_PUSH_BROKER", broker},
                   {"COURIER_PUSH_TLS", "0"},
                   {"COURIER_PAYMENT_APP_FILE", (out / "payment-app.json").string()},
                   {"COURIER_PHONE_NUMBER", account->phone}};
  std::string sh = "# Written by courier-sandbox app-settings.\n";
  for (const auto& [k, v] : env.items()) {
    std::string quoted = "'";
    for (char c : v.get<std::string>()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    sh += "export " + k + "=" + quoted + "'\n";
  }
  // The bundle's web settings with the sandbox's host among the service's page hosts, so pages it
  // serves may use the native bridge; the rest (the login hosts that never load) stays as shipped.
  fs::path bundle = args.get("resources", os::stringValue((*info)["resources"]));
  auto shippedWeb = os::AppHome::readFile(bundle / "settings" / "web.json");
  os::Value webSettings = shippedWeb ? os::parseJSON(*shippedWeb) : os::Value();
  if (!webSettings.is_object()) return fail("cannot read " + (bundle / "settings" / "web.json").string());
  std::string sandboxHost = (*info)["gateway"]["host"].get<std::string>();
  os::Value& hosts = webSettings["serviceHosts"];
  if (!hosts.is_array()) hosts = os::Value::array();
  if (std::find(hosts.begin(), hosts.end(), os::Value(sandboxHost)) == hosts.end()) hosts.push_back(sandboxHost);
  // The grab list's help centre is the sandbox's own page in every environment.
  webSettings["helpCenterHosts"] = {{"0", hostPort}, {"1", hostPort}, {"2", hostPort}};
  webSettings["comment"] = "Written by courier-sandbox app-settings: the bundle's web settings with the sandbox's host (" +
                           sandboxHost + ") among the serviceHosts and as the help centre's host.";
  // The object store: the same client reaches any S3-compatible store through these values.
  const os::Value& store = os::valueForKey(*info, "objectstore");
  os::Value storeSettings = {{"comment", "Written by courier-sandbox app-settings: the sandbox's S3-style store."},
                             {"endpoint", os::stringValue(os::valueForKey(store, "url"))},
                             {"region", os::stringValue(os::valueForKey(store, "region"))},
                             {"buckets", os::valueForKey(store, "buckets")}};
  os::Value net = {{"caFile", caFile}};
  bool ok = writeFileAtomically(out / "settings" / "gateway.json", gatewaySettings.dump(2) + "\n") &&
            writeFileAtomically(out / "settings" / "web.json", webSettings.dump(2) + "\n") &&
            writeFileAtomically(out / "settings" / "push.json", pushSettings.dump(2) + "\n") &&
            writeFileAtomically(out / "settings" / "objectstore.json", storeSettings.dump(2) + "\n") &&
            writeFileAtomically(out / "signing-secrets.json", *secrets, 0600) &&
            writeFileAtomically(out / "payment-app.json", paymentApp.dump(2) + "\n", 0600) &&
            writeFileAtomically(out / "net.json", net.dump(2) + "\n") &&
            writeFileAtomically(out / "env.sh", sh) && writeFileAtomically(out / "env.json", env.dump(2) + "\n");
  if (ok && args.has("app-home")) {
    fs::path library = fs::path(args.get("app-home")) / "Library";
    fs::create_directories(library, ec);
    ok = !ec && writeFileAtomically(library / "net.json", net.dump(2) + "\n");
  }
  if (!ok) return fail("cannot write the app settings in " + out.string());
  std::cout << os::jsonText(env) << std::endl;
  return 0;
}

std::unique_ptr<SandboxState> openState(const fs::path& state, std::string* error) {
  std::error_code ec;
  fs::create_directories(state, ec);
  return SandboxState::open(stateFile(state), error);
}

int seedLogin(const Args& args, const fs::path& state) {
  std::string which = args.get("courier", "valid");
  if (which != "valid" && which != "expired") return usageError("--courier is valid or expired");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto lock = db->lock();
  constexpr std::int64_t kDay = 86400LL * 1000;
  std::int64_t account = which == "valid" ? kValidAccountId : kExpiredAccountId;
  auto token = db->fixtureToken(which);
  if (which == "valid" && (!token || token->expireTime < nowMillis() + 29 * kDay)) {
    token = db->issueToken(account, 30 * kDay, which);
  }
  if (which == "expired" && (!token || token->expireTime >= nowMillis())) token = db->issueToken(account, -kDay, which);
  auto courier = db->courierByAccount(account);
  if (!courier) return fail("the fixture courier is missing from " + stateFile(state).string());
  // A seeded login starts on a device of its own: the next login binds the device it comes from.
  courier->deviceId = "";
  db->saveCourier(*courier);
  os::Value out = {{"uid", std::stoll(courier->mirelleUserId)},
                   {"accountId", courier->accountId},
                   {"token", token->token},
                   {"tokenExpireTime", token->expireTime},
                   {"authUser", authUserWire(*courier)},
                   {"postmanInfo", postmanInfoWire(*courier, *token)}};
  std::cout << out.dump(2) << std::endl;
  return 0;
}

int createOrder(const Args& args, const fs::path& state) {
  auto info = running(state);
  if (!info) return fail("no sandbox runs for " + state.string() + " (start `serve` first)");
  os::Value body = os::Value::object();
  const std::pair<const char*, const char*> numeric[] = {{"lat", "lat"}, {"lon", "lon"}, {"receivers", "receivers"},
                                                         {"window", "windowMinutes"}};
  for (const auto& [option, key] : numeric) {
    if (!args.has(option)) continue;
    char* end = nullptr;
    std::string text = args.get(option);
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end) return usageError(std::string("--") + option + " takes a number");
    body[key] = v;
  }
  if (args.has("to")) body["to"] = args.get("to");
  if (args.has("sender")) body["sender"] = args.get("sender");
  auto token = os::AppHome::readFile(tokenFile(state));
  std::string url = (*info)["control"]["url"].get<std::string>();
  auto res = controlPost(url, "/control/orders", token.value_or(""), os::jsonText(body), 20);
  if (!res.reached) return fail("the control call failed: " + res.transportError);
  if (res.status != 200) return fail("the sandbox refused the order: " + res.body);
  std::cout << os::parseJSON(res.body).dump(2) << std::endl;
  return 0;
}

int setVersion(const Args& args, const fs::path& state) {
  if (!args.has("latest")) return usageError("set-version needs --latest VERSION");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  os::Value body = {{"latest", args.get("latest")}, {"force", args.has("force")}};
  if (args.has("description")) body["description"] = args.get("description");
  if (args.has("url")) body["url"] = args.get("url");
  return applyVersion(*db, body, &error) ? 0 : fail(error);
}

// Settings are read at each request, so a running sandbox answers with the new value at once.
int setSetting(const Args& args, const fs::path& state) {
  if (!args.has("key") || !args.has("value")) return usageError("set needs --key KEY --value TEXT");
  std::string key = args.get("key");
  if (key.empty()) return usageError("--key names a setting (see docs/sandbox.md)");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  db->setSetting(key, args.get("value"));
  if (db->setting(key) != args.get("value")) return fail("cannot write the setting " + key);
  return 0;
}

int sms(const Args& args, const fs::path& state) {
  if (!args.has("mobile") && !args.has("last")) return usageError("sms needs --mobile MOBILE or --last MOBILE");
  std::string mobile = args.has("last") ? args.get("last") : args.get("mobile");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto code = db->lastSmsCodeForMobile(mobile);
  if (!code) return fail("no SMS code was sent to " + mobile);
  std::cout << (args.has("last") ? smsText(code->code) : code->code) << std::endl;
  return 0;
}

int accounts(const fs::path& state) {
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  for (const auto& a : fixtureAccounts()) {
    auto c = db->courierByAccount(a.accountId);
    std::cout << a.name << "\taccount " << a.accountId << "\tstatus " << (c ? c->status : 0) << "\tphone " << a.phone
              << "\t" << a.shows << "\n";
  }
  return 0;
}

int waybill(const Args& args, const fs::path& state) {
  if (!args.has("order") || !args.has("mail-no")) return usageError("waybill needs --order ORDER_ID --mail-no NUMBER");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  if (!db->setWaybillNumber(args.get("order"), args.get("mail-no"))) {
    return fail("no order " + args.get("order") + ", or another order has the waybill number " + args.get("mail-no"));
  }
  return 0;
}

// Without --id: every grabbed order, one line each. With --id: the order's report, its pick-up code or
// its history (from the state, running or not); --status/--pay change it through the running sandbox,
// which publishes the pushes.
int order(const Args& args, const fs::path& state) {
  std::string error;
  if (args.has("status") || args.has("pay") || args.has("real-price")) {
    if (!args.has("id")) return usageError("order needs --id N to change an order");
    auto info = running(state);
    if (!info) return fail("no sandbox runs for " + state.string() + " (changes are pushed by the running sandbox)");
    os::Value body = {{"id", args.get("id")}};
    const std::pair<const char*, const char*> numeric[] = {{"status", "status"}, {"pay", "payState"},
                                                           {"real-price", "realPrice"}};
    for (const auto& [option, key] : numeric) {
      if (!args.has(option)) continue;
      char* end = nullptr;
      std::string text = args.get(option);
      double v = std::strtod(text.c_str(), &end);
      if (text.empty() || *end) return usageError(std::string("--") + option + " takes a number");
      body[key] = v;
    }
    auto token = os::AppHome::readFile(tokenFile(state));
    auto res = controlPost((*info)["control"]["url"].get<std::string>(), "/control/order", token.value_or(""),
                           os::jsonText(body), 20);
    if (!res.reached) return fail("the control call failed: " + res.transportError);
    if (res.status != 200) return fail("the sandbox refused the change: " + res.body);
    std::cout << os::parseJSON(res.body).dump(2) << std::endl;
    return 0;
  }
  auto db = openState(state, &error);
  if (!db) return fail(error);
  if (!args.has("id")) {
    auto s = db->database().prepare(
        "SELECT p.order_id FROM order_parties p JOIN orders o ON o.task_group_id = p.task_group_id "
        "WHERE o.courier_id IS NOT NULL ORDER BY o.grabbed, p.order_id");
    std::vector<std::string> ids;
    while (s && s->step() == os::storage::Statement::Result::Row) ids.push_back(s->text(0));
    for (const auto& id : ids) {
      auto life = orderLife(*db, id);
      if (!life) continue;
      std::cout << id << " " << life->status << " " << orderStatusDesc(life->status) << " courier " << life->courierId
                << " pick-up code " << life->pickupCode << std::endl;
    }
    return 0;
  }
  auto life = orderLife(*db, args.get("id"));
  if (!life) return fail("no order " + args.get("id"));
  if (args.has("pickup-code")) {
    std::cout << life->pickupCode << std::endl;
    return 0;
  }
  if (args.has("history")) {
    auto report = orderReport(*db, *life);
    for (const auto& e : report["history"]) {
      std::cout << e["at"].get<std::string>() << " " << e["status"].dump() << " " << e["what"].get<std::string>()
                << std::endl;
    }
    return 0;
  }
  std::cout << orderReport(*db, *life).dump(2) << std::endl;
  return 0;
}

// The courier a command names, from the state folder's database.
std::optional<Courier> namedCourier(SandboxState& db, const Args& args, const char* option, std::string* error) {
  std::string id = args.get(option, std::to_string(kValidAccountId));
  auto courier = db.courierByUserId(id);
  if (!courier) *error = std::string("no courier ") + id + " (--" + option + ")";
  return courier;
}

int credit(const Args& args, const fs::path& state) {
  auto cents = parseAmountCents(args.get("amount"));
  if (!cents || *cents <= 0) return usageError("credit needs --amount YUAN (a positive amount, at most 2 decimals)");
  Credit c;
  c.kind = args.get("kind", kKindFee);
  if (c.kind != kKindFee && c.kind != kKindReward && c.kind != kKindSubsidy) {
    return usageError("--kind is SEND_FEE, OTHER_REWARD or SUBSIDY");
  }
  (c.kind == kKindSubsidy ? c.pobmiCents : c.cashCents) = *cents;
  c.description = args.get("description", c.kind == kKindFee ? "寄件费" : c.kind == kKindReward ? "完成奖励" : "Pobmi补贴");
  c.senderName = args.get("sender", c.kind == kKindFee ? "沙盒寄件人" : "");
  c.frozen = args.has("frozen");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto courier = namedCourier(*db, args, "courier", &error);
  if (!courier) return fail(error);
  std::int64_t id = creditLedger(*db, courier->qzUserId, c);
  if (!id) return fail("cannot write the ledger");
  WalletSummary w = walletSummary(*db, *courier, nowMillis());
  std::cout << os::Value{{"id", id}, {"total_deposit", formatCents(w.balance)}}.dump() << std::endl;
  return 0;
}

int penalty(const Args& args, const fs::path& state) {
  std::string score = args.get("score");
  if (score.empty() || score.size() > 4 || score.find_first_not_of("0123456789") != std::string::npos) {
    return usageError("penalty needs --score N (whole points)");
  }
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto courier = namedCourier(*db, args, "courier", &error);
  if (!courier) return fail(error);
  Penalty p{0, args.get("order", "SBXORDER" + std::to_string(nowMillis() % 100000)), args.get("action", "超时未上门取件"),
            std::stoll(score), nowMillis(), !args.has("history")};
  if (!addPenalty(*db, courier->qzUserId, p)) return fail("cannot write the penalty");
  std::cout << os::Value{{"score", currentPenaltyScore(*db, courier->qzUserId)}}.dump() << std::endl;
  return 0;
}

int message(const Args& args, const fs::path& state) {
  if (!args.has("title") || !args.has("info")) return usageError("message needs --title TEXT --info TEXT");
  auto info = running(state);
  if (!info) return fail("no sandbox runs for " + state.string() + " (start `serve` first)");
  os::Value body = {{"title", args.get("title")}, {"info", args.get("info")}, {"jumpPath", args.get("jump")}};
  if (args.has("to")) body["to"] = args.get("to");
  if (args.has("group")) body["groupId"] = os::longLongValue(args.get("group"));
  if (args.has("group-title")) body["groupTitle"] = args.get("group-title");
  auto token = os::AppHome::readFile(tokenFile(state));
  auto res = controlPost((*info)["control"]["url"].get<std::string>(), "/control/messages", token.value_or(""),
                         os::jsonText(body), 20);
  if (!res.reached) return fail("the control call failed: " + res.transportError);
  if (res.status != 200) return fail("the sandbox refused the message: " + res.body);
  std::cout << os::parseJSON(res.body).dump(2) << std::endl;
  return 0;
}

int payment(const Args& args, const fs::path& state) {
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto courier = namedCourier(*db, args, "courier", &error);
  if (!courier) return fail(error);
  auto lock = db->lock();
  PaymentState p = paymentState(*db, *courier);
  for (const char* flag : {"opened", "auth-login"}) {
    if (!args.has(flag)) continue;
    std::string v = args.get(flag);
    if (v != "0" && v != "1") return usageError(std::string("--") + flag + " takes 0 or 1");
    (std::string(flag) == "opened" ? p.opened : p.authLogin) = v == "1";
  }
  if (args.has("bind")) p.boundAccount = args.get("bind"), p.boundUserId = "2088" + std::to_string(nowMillis());
  if (args.has("unbind")) p.boundAccount.clear(), p.boundUserId.clear();
  setPaymentState(*db, courier->qzUserId, p);
  std::cout << os::Value{{"opened", p.opened}, {"mirelle_auth_login", p.authLogin}, {"binded", !p.boundAccount.empty()},
                         {"account", p.boundAccount}}.dump()
            << std::endl;
  return 0;
}

// A control call of the running sandbox; its answer's JSON on success.
std::optional<os::Value> control(const fs::path& state, const std::string& path, const os::Value& body, std::string* error) {
  auto info = running(state);
  if (!info) {
    *error = "no sandbox runs for " + state.string() + " (start `serve` first)";
    return std::nullopt;
  }
  auto token = os::AppHome::readFile(tokenFile(state));
  auto res = controlPost((*info)["control"]["url"].get<std::string>(), path, token.value_or(""), os::jsonText(body), 30);
  if (!res.reached) {
    *error = "the control call failed: " + res.transportError;
    return std::nullopt;
  }
  if (res.status != 200) {
    *error = "the sandbox refused: " + res.body;
    return std::nullopt;
  }
  return os::parseJSON(res.body);
}

int syncPut(const Args& args, const fs::path& state) {
  if (!args.has("user") || !args.has("topic") || !args.has("uuid") || (args.has("data") == args.has("delete"))) {
    return usageError("sync-put needs --user U --topic T --uuid X and one of --data JSON or --delete");
  }
  os::Value body = {{"user", args.get("user")}, {"topic", args.get("topic")}, {"uuid", args.get("uuid")}};
  if (args.has("delete")) {
    body["delete"] = true;
  } else {
    bool ok = false;
    os::parseJSON(args.get("data"), &ok);
    if (!ok) return usageError("--data must be JSON");
    body["data"] = args.get("data");
  }
  std::string error;
  auto answer = control(state, "/control/sync/put", body, &error);
  if (!answer) return fail(error);
  std::cout << os::stringValue((*answer)["sequence"]) << std::endl;
  return 0;
}

int syncCommand(const Args& args, const fs::path& state) {
  std::string command = args.get("command");
  if (!args.has("to") || (command != "restart" && command != "reset")) return usageError("sync-command needs --to U and restart or reset");
  std::string error;
  return control(state, "/control/sync/command", {{"to", args.get("to")}, {"command", command}}, &error) ? 0 : fail(error);
}

int trail(const Args& args, const fs::path& state) {
  if (!args.has("user")) return usageError("trail needs --user U");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  for (const auto& p : trailPoints(*db, args.get("user"))) {
    std::cout << p.received << "\t" << (p.latitude ? os::stringValue(*p.latitude) : "-") << "\t"
              << (p.longitude ? os::stringValue(*p.longitude) : "-") << "\t" << p.record << "\n";
  }
  return 0;
}

// One line per object: bucket, key, size, MD5 (hex).
int objects(const fs::path& state) {
  for (const auto& o : listStoredObjects(state)) {
    std::cout << o.bucket << "\t" << o.key << "\t" << o.size << "\t" << o.md5Hex << "\n";
  }
  return 0;
}

int expireCredentials(const Args& args, const fs::path& state) {
  char* end = nullptr;
  std::string text = args.get("in", "0");
  long long seconds = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || seconds < 0) return usageError("--in takes whole seconds, 0 or more");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  std::cout << shortenStoreCredentials(*db, seconds) << std::endl;
  return 0;
}

// Lists the submissions (latest first), or decides one: the given account's, else the latest one
// under review. Written to the state file directly, so a running sandbox answers with it at once.
int verification(const Args& args, const fs::path& state) {
  std::string what = args.get("command");
  if (what != "list" && what != "approve" && what != "refuse") {
    return usageError("verification needs list, approve or refuse");
  }
  if (what == "refuse" && !args.has("remark")) return usageError("verification refuse needs --remark TEXT");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto all = submissions(*db);
  if (what == "list") {
    for (const auto& s : all) {
      std::cout << s.accountId << "\tstatus " << s.status << "\t" << s.name << "\t" << s.cpName << "\t" << s.facilityName
                << "\t" << s.addressId << "\t" << s.picKey << (s.remark.empty() ? "" : "\t" + s.remark) << "\n";
    }
    return 0;
  }
  std::int64_t account = 0;
  if (args.has("account")) {
    char* end = nullptr;
    std::string text = args.get("account");
    account = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || account <= 0) return usageError("--account takes an account id");
  } else {
    for (const auto& s : all) {
      if (s.status == 5) {
        account = s.accountId;
        break;
      }
    }
    if (account == 0) return fail("no submission is under review");
  }
  Decision decision = decideSubmission(*db, account, what == "approve", args.get("remark"));
  if (!decision.submission) return fail(decision.error);
  std::cout << decision.submission->accountId << "\tstatus " << decision.submission->status << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto args = parse(argc, argv, &error);
  if (!args) return usageError(error);
  if (args->command.empty() || args->command == "help") {
    std::cout << kUsage;
    return args->command.empty() ? 2 : 0;
  }
  if (!args->has("state")) return usageError("--state DIR is required");
  fs::path state = fs::absolute(args->get("state")).lexically_normal();
  const std::string& c = args->command;
  if (c == "serve") return serve(*args, state);
  if (c == "status") {
    auto info = running(state);
    if (!info) return fail("no sandbox runs for " + state.string());
    std::cout << os::jsonText(*info) << std::endl;
    return 0;
  }
  if (c == "stop") return stop(state);
  if (c == "app-settings") return appSettings(*args, state);
  if (c == "seed-login") return seedLogin(*args, state);
  if (c == "create-order") return createOrder(*args, state);
  if (c == "set-version") return setVersion(*args, state);
  if (c == "set") return setSetting(*args, state);
  if (c == "sms") return sms(*args, state);
  if (c == "accounts") return accounts(state);
  if (c == "waybill") return waybill(*args, state);
  if (c == "order") return order(*args, state);
  if (c == "credit") return credit(*args, state);
  if (c == "penalty") return penalty(*args, state);
  if (c == "message") return message(*args, state);
  if (c == "payment") return payment(*args, state);
  if (c == "objects") return objects(state);
  if (c == "sync-put") return syncPut(*args, state);
  if (c == "sync-command") return syncCommand(*args, state);
  if (c == "trail") return trail(*args, state);
  if (c == "broker-restart") {
    std::string error;
    return control(state, "/control/broker/restart", os::Value::object(), &error) ? 0 : fail(error);
  }
  if (c == "expire-credentials") return expireCredentials(*args, state);
  if (c == "verification") return verification(*args, state);
  if (c == "log") {
    auto text = os::AppHome::readFile(state / "requests.log");
    std::cout << text.value_or("");
    return 0;
  }
  return usageError("unknown command " + c);
}
