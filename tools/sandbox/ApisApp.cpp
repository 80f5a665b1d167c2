// The version check (the host shell's and the module's, one API) and the configuration centre.
#include <sstream>

#include "tools/sandbox/ApiTable.h"

namespace sandbox {

// Compares dotted version texts number by number ("1.10" is above "1.9"; missing parts count as 0).
int compareVersions(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::string pa, pb;
  while (true) {
    bool ha = static_cast<bool>(std::getline(sa, pa, '.'));
    bool hb = static_cast<bool>(std::getline(sb, pb, '.'));
    if (!ha && !hb) return 0;
    long long na = ha ? os::longLongValue(pa) : 0, nb = hb ? os::longLongValue(pb) : 0;
    if (na != nb) return na < nb ? -1 : 1;
  }
}

namespace {

ApiResult versionCheck(const ApiCall& call) {
  auto current = call.param("current_version");
  if (!current || current->empty()) return ApiResult::failure(kBadParameter, "参数错误: current_version");
  std::string latest = call.state.setting("version.latest").value_or("1.0.0");
  bool need = compareVersions(*current, latest) < 0;
  return ApiResult::ok(os::Value{
      {"need_update", need},
      {"need_force_update", need && call.state.setting("version.force").value_or("0") == "1"},
      {"latest_version", latest},
      {"update_description", call.state.setting("version.description").value_or(need ? "发现新版本，请升级" : "已是最新版本")},
      {"download_url", call.state.setting("version.url").value_or("https://download.courier.example/app")},
      {"current_server_time", nowMillis()}});
}

// Answers every stored major key whose version is above the one the app reported in "detail".
ApiResult configQuery(const ApiCall& call) {
  bool ok = false;
  os::Value detail = os::parseJSON(call.paramOr("detail", "{}"), &ok);
  if (!ok || !detail.is_object()) detail = os::Value::object();
  os::Value fresh = os::Value::object();
  for (const auto& entry : call.state.configEntries()) {
    auto reported = detail.find(entry.majorKey);
    long long known = reported == detail.end() ? 0 : os::longLongValue(*reported);
    if (entry.version > known) fresh[entry.majorKey] = {{"iswholeupdate", true}, {"data", entry.data}};
  }
  os::Value data = os::Value::object();
  if (!fresh.empty()) data["newconfig"] = os::jsonText(fresh);
  // An archive offered with the configuration (set-config --resource).
  if (auto resource = call.state.setting("config.resource"); resource && !resource->empty()) data["resource"] = *resource;
  return ApiResult::ok(data);
}

}  // namespace

void addAppApis(ApiTable& table) {
  table.add({"vendrel.pardo.app.version.check", Access::Open, versionCheck});
  table.add({"vendrel.pardo.configcenter.query", Access::Open, configQuery});
}

}  // namespace sandbox
