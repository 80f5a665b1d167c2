// What the order-taking home screen asks: the incentive tip, the announcement and its confirmation, the
// message box, and the first-task reward text of the beginner tutorial. Texts come from the settings
// table (keys below) with the defaults written here, so a test or a person can change them with
// `courier-sandbox set`.
#include "tools/sandbox/ApiTable.h"

namespace sandbox {

namespace {

std::string settingOr(SandboxState& state, const std::string& key, const std::string& fallback) {
  return state.setting(key).value_or(fallback);
}

// The tip, or success "false" with the reason when the setting "tip.text" is empty.
ApiResult rewardTip(const ApiCall& call) {
  std::string tip = settingOr(call.state, "tip.text", "本周完成 30 单奖励 100 元，完成 50 单再奖励 80 元，点击查看详情");
  if (tip.empty()) {
    return ApiResult::ok(os::Value{{"success", "false"}, {"error_code", "NO_POLICY"}, {"error_msg", "暂无奖励政策"}});
  }
  return ApiResult::ok(os::Value{{"success", "true"},
                                 {"reward_tip", tip},
                                 {"reward_tip_link", settingOr(call.state, "tip.link", "https://rule.courier.example/reward")}});
}

std::string confirmedKey(const Courier& c) { return "announce.confirmed." + c.qzUserId; }

// The current announcement until the courier has confirmed it; then an empty object.
ApiResult announce(const ApiCall& call) {
  std::string id = settingOr(call.state, "announce.id", "1");
  if (id.empty() || call.state.setting(confirmedKey(*call.courier)) == id) return ApiResult::ok(os::Value::object());
  return ApiResult::ok(os::Value{
      {"announcement_id", os::longLongValue(id)},
      {"title", settingOr(call.state, "announce.title", "平台公告")},
      {"message", settingOr(call.state, "announce.message", "取件时请核对寄件人信息，按时上门；超时未取件将被扣分。")}});
}

ApiResult announceConfirm(const ApiCall& call) {
  auto id = call.param("announcement_id");
  if (!id || id->empty()) return ApiResult::failure(kBadParameter, "参数错误: announcement_id");
  call.state.setSetting(confirmedKey(*call.courier), std::to_string(os::longLongValue(*id)));
  return ApiResult::ok(os::Value{{"confirmed", true}});
}

// One group of system messages; "messagebox.unread" of them are unread.
ApiResult messageBoxPull(const ApiCall& call) {
  long long unread = os::longLongValue(settingOr(call.state, "messagebox.unread", "3"));
  os::Value messages = os::Value::array();
  const char* titles[] = {"接单提醒", "奖励到账", "规则更新"};
  long long now = nowMillis();
  for (int i = 0; i < 3; ++i) {
    messages.push_back({{"is_read", i >= unread},
                        {"jump_path", ""},
                        {"message_date", now - i * 3600000LL},
                        {"message_id", 100 + i},
                        {"message_info", std::string(titles[i]) + "：请在消息中心查看详情"},
                        {"message_title", titles[i]}});
  }
  os::Value group = {{"group_id", 1},
                     {"group_image_url", ""},
                     {"group_title", "系统消息"},
                     {"unread_message_count", unread},
                     {"sub_message_dto_list", {{"xq_sub_message_dto", messages}}}};
  return ApiResult::ok(os::Value{{"unread_all_message_count", unread},
                                 {"message_dto_list", {{"xq_message_dto", os::Value::array({group})}}}});
}

ApiResult rookieContent(const ApiCall& call) {
  return ApiResult::ok(os::Value(settingOr(call.state, "rookie.reward", "完成首单即得 5 元奖励")));
}

}  // namespace

void addHomeApis(ApiTable& table) {
  table.add({"vendrel.pobble.courier.getrewardtip", Access::Courier, rewardTip});
  table.add({"vendrel.pardo.sdk.announce", Access::Courier, announce});
  table.add({"vendrel.pardo.announce.confirm", Access::Courier, announceConfirm});
  table.add({"vendrel.pardo.msgcenter.allmessage.pull", Access::Courier, messageBoxPull});
  table.add({"vendrel.pardo.rookie.content.get", Access::Courier, rookieContent});
}

}  // namespace sandbox
