#include "tools/sandbox/Orders.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>

#include "os/security/Random.h"

namespace sandbox {

namespace {

constexpr double kMetersPerDegree = 111320.0;
constexpr double kPi = 3.14159265358979323846;

// The made-up parts of an order: random, or (setting "orders.seed", `serve --seed`) drawn from the seed
// and the group's number, so that a road played again meets the same orders.
struct Dice {
  std::optional<std::mt19937_64> seeded;
  std::uint32_t below(std::uint32_t n) {
    if (seeded) return static_cast<std::uint32_t>((*seeded)() % n);
    auto r = os::security::randomUniform(n);
    return r ? *r : 0;
  }
  double uniform() { return below(1000000) / 1000000.0; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<std::uint32_t>(N))];
  }
};

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Ids that only grow within one state.
long long nextId(SandboxState& state, const std::string& key, long long first) {
  auto lock = state.lock();
  long long id = std::max(first, os::longLongValue(state.setting(key).value_or("0")) + 1);
  state.setSetting(key, std::to_string(id));
  return id;
}

// A made-up mobile number: the prefix and the id's last eight digits.
std::string mobileFor(const char* prefix, long long id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%08lld", prefix, id % 100000000);
  return buf;
}

}  // namespace

std::string percentEncodeTopicLevel(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string userPushTopic(const std::string& appKey, const std::string& userId, const std::string& service,
                          const std::string& dataId) {
  return "push/v1/" + percentEncodeTopicLevel(appKey) + "/down/user/" + percentEncodeTopicLevel(userId) + "/" +
         percentEncodeTopicLevel(service) + "/" + percentEncodeTopicLevel(dataId);
}

os::Value createTaskGroup(SandboxState& state, const OrderRequest& request) {
  static const char* senders[] = {"王女士", "陈先生", "刘女士", "赵先生", "孙小姐", "周先生"};
  static const char* streets[] = {"西湖区文三路", "西湖区教工路", "上城区延安路", "拱墅区湖墅南路", "西湖区曙光路"};
  static const char* packages[] = {"文件", "日用品", "数码产品", "服饰", "其他"};
  static const std::pair<const char*, const char*> destinations[] = {
      {"上海市", "上海市浦东新区世纪大道100号"}, {"北京市", "北京市朝阳区建国路88号"},
      {"广东省", "广州市天河区天河路208号"},     {"江苏省", "南京市鼓楼区中山路18号"},
      {"浙江省", "宁波市鄞州区四明中路999号"}};

  long long groupNumber = nextId(state, "ids.group", 5000001);
  Dice dice;
  if (auto seed = state.setting("orders.seed")) dice.seeded.emplace(std::hash<std::string>{}(*seed + "/" + std::to_string(groupNumber)));
  // The sender stands at a random point within the radius (uniform over the disc).
  double distance = request.radiusMeters * std::sqrt(dice.uniform());
  double bearing = 2 * kPi * dice.uniform();
  double lat = request.latitude + distance * std::cos(bearing) / kMetersPerDegree;
  double lon = request.longitude +
               distance * std::sin(bearing) / (kMetersPerDegree * std::cos(request.latitude * kPi / 180));

  std::string groupId = "TG" + std::to_string(groupNumber);
  std::string sender = request.sender.empty() ? dice.pick(senders) : request.sender;
  std::string senderAddress = std::string("杭州市") + dice.pick(streets) + std::to_string(1 + groupNumber % 300) + "号";
  long long senderId = 3000000 + groupNumber % 100000;
  long long start = nowMillis();
  long long end = start + request.windowMinutes * 60 * 1000;
  int count = std::clamp(request.receivers, 1, 10);

  // A timed window as the app shows it: "30分钟" with its tag "30分钟闪电上门", "2小时" "2小时快速上门".
  bool hours = request.windowMinutes >= 60 && request.windowMinutes % 60 == 0;
  std::string windowText = hours ? std::to_string(request.windowMinutes / 60) + "小时"
                                 : std::to_string(request.windowMinutes) + "分钟";
  std::string windowTag = windowText + (request.windowMinutes <= 30 ? "闪电上门" : "快速上门");
  os::Value tasks = os::Value::array();
  std::vector<OrderParties> parties;
  for (int i = 0; i < count; ++i) {
    const auto& [province, address] = dice.pick(destinations);
    long long orderId = nextId(state, "ids.order", 9000001);
    parties.push_back({std::to_string(orderId), groupId, mobileFor("139", groupNumber), mobileFor("137", orderId), ""});
    tasks.push_back({{"added_price", "2.00"},
                     {"order_source", 1},
                     {"package_type", dice.pick(packages)},
                     {"receiver_address", address},
                     {"receiver_province", province},
                     {"sender_address", senderAddress},
                     {"sender_latitude", fixed(lat, 6)},
                     {"sender_longitude", fixed(lon, 6)},
                     {"sender_province", "浙江省"},
                     {"sender_user_id", senderId},
                     {"sender_user_name", sender},
                     {"task_id", orderId + 100000000},
                     {"time_type", 1},
                     {"order_source_desc", "官方"},
                     {"order_id", orderId},
                     {"booking_type", 0},
                     {"reservation_start_time", 0},
                     {"reservation_end_time", 0},
                     {"carryout_start_time", start},
                     {"carryout_end_time", end},
                     {"timeout_warning_interval", 10 * 60 * 1000},
                     {"time_type_desc", windowText},
                     {"time_type_tag_desc", windowTag}});
  }
  os::Value group = {{"task_group_id", groupId},
                     {"reward", fixed(3.0 + count * 2.0, 2)},
                     {"task_nums", count},
                     {"task_list", {{"task_dto", tasks}}}};
  std::string to = request.toUser.empty() ? std::to_string(kValidAccountId) : request.toUser;
  // The phone numbers first: once the group is listed, whoever grabs it can ask for them.
  for (const auto& p : parties) state.insertOrderParties(p);
  state.insertOrder(groupId, to, group);
  return group;
}

os::Value newOrderPush(const os::Value& group) {
  return os::Value{{"messageType", 10},
                   {"task_group_id", group.value("task_group_id", "")},
                   {"task_list", os::valueForKey(group, "task_list")}};
}

void ensureFixtureOrders(SandboxState& state) {
  auto lock = state.lock();
  // Fixture orders are made on the first start, and again whenever every stored order's pick-up window
  // has closed, so a sandbox started days later still offers something to grab.
  long long now = nowMillis();
  for (const auto& group : state.orders()) {
    for (const auto& task : os::valueForKey(os::valueForKey(group, "task_list"), "task_dto")) {
      if (os::longLongValue(os::valueForKey(task, "carryout_end_time")) > now) return;
    }
  }
  createTaskGroup(state, OrderRequest{kFixtureLatitude, kFixtureLongitude, 800, "", "王女士", 1, 120});
  createTaskGroup(state, OrderRequest{kFixtureLatitude, kFixtureLongitude, 1500, "", "陈先生", 2, 90});
  // A short window: the grab list asks for confirmation first.
  createTaskGroup(state, OrderRequest{kFixtureLatitude, kFixtureLongitude, 2000, "", "刘女士", 1, 20});
}

}  // namespace sandbox
