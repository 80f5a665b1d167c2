// What the order-taking home screen asks: the incentive tip, the announcement and its confirmation
// and the first-task reward text of the beginner tutorial (the message box is the account side's,
// ApisAccount.cpp). Texts come from the settings
// table (keys below) with the defaults written here, so a test or a person can change them with
// `courier-sandbox set`.
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/WebPages.h"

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
                                 {"reward_tip_link", servedAddress(call.state, settingOr(call.state, "tip.link", "https://rule.courier.example/reward"))}});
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

ApiResult rookieContent(const ApiCall& call) {
  return ApiResult::ok(os::Value(settingOr(call.state, "rookie.reward", "完成首单即得 5 元奖励")));
}

}  // namespace

void addHomeApis(ApiTable& table) {
  table.add({"vendrel.pobble.courier.getrewardtip", Access::Courier, rewardTip});
  table.add({"vendrel.pardo.sdk.announce", Access::Courier, announce});
  table.add({"vendrel.pardo.announce.confirm", Access::Courier, announceConfirm});
  table.add({"vendrel.pardo.rookie.content.get", Access::Courier, rookieContent});
}

}  // namespace sandbox
