#pragma once
// The gateway's APIs: one table from API name to its handler. Each group of APIs adds itself with one
// function (addMemberApis, ...); a later feature adds its APIs the same way in its own file and one line
// in defaultApis().
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "tools/sandbox/SandboxState.h"

namespace sandbox {

class Broker;

// Who may call an API: anyone who signs correctly, or only a signed-in courier ("session_code" and
// "user_id" of a live session).
enum class Access { Open, Courier };

struct ApiCall {
  const os::Value& params;       // every request parameter, texts
  const std::string& httpMethod;  // "GET" or "POST"
  SandboxState& state;
  const std::filesystem::path& stateDir;
  const Courier* courier = nullptr;  // the session's courier for Access::Courier

  // A request parameter as text; absent when missing.
  std::optional<std::string> param(const std::string& key) const;
  std::string paramOr(const std::string& key, const std::string& fallback = "") const;
};

// What an API answers: success with data (absent: no "data"), or a business failure.
struct ApiResult {
  bool success = true;
  os::Value data;
  std::string statusCode, statusMessage;

  static ApiResult ok(os::Value data = os::Value()) { return ApiResult{true, std::move(data), "", ""}; }
  static ApiResult failure(std::string code, std::string message) {
    return ApiResult{false, os::Value(), std::move(code), std::move(message)};
  }
};

struct Api {
  std::string name;
  Access access = Access::Open;
  std::function<ApiResult(const ApiCall&)> handle;
};

class ApiTable {
 public:
  void add(Api api) { apis_[api.name] = std::move(api); }
  const Api* find(const std::string& name) const {
    auto it = apis_.find(name);
    return it == apis_.end() ? nullptr : &it->second;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, api] : apis_) out.push_back(name);
    return out;
  }

 private:
  std::map<std::string, Api> apis_;
};

// Business failure codes shared by the APIs.
inline constexpr const char* kBadParameter = "1001";
inline constexpr const char* kUnknownCourier = "1002";
inline constexpr const char* kNotYourProfile = "1003";
inline constexpr const char* kDeviceChanged = "203";  // the module then asks for the SMS check

// Session login and profile of the courier module ("vendrel.member.wireless.courier.*").
void addMemberApis(ApiTable& table);
// The host shell's sign-in APIs (payment authorisation, mobile binding, registration, company list).
void addShellApis(ApiTable& table);
// Version check and configuration centre.
void addAppApis(ApiTable& table);
// The grab list: task groups near the courier, grabbing, duty state, standing after penalties.
void addGrabApis(ApiTable& table);
// What the order-taking home screen asks: incentive tip, announcement, message box, tutorial reward.
void addHomeApis(ApiTable& table);
// The courier's grabbed orders (grouped with paging by start id, and as whole records) and the phone
// numbers behind their waybill numbers.
void addMyOrderApis(ApiTable& table);

// Temporary credentials of the object store ("vendrel.pardo.sdklog.getbrimstsinfo").
void addObjectStoreApis(ApiTable& table);

// Every API the sandbox serves.
ApiTable defaultApis();

// Dotted version texts compared number by number: negative, 0 or positive.
int compareVersions(const std::string& a, const std::string& b);

// Wire forms shared by several APIs.
// The module's profile record (17 snake_case keys).
os::Value userInfoWire(const Courier& c);
// The shell's courier record of registration and session login, with a token.
os::Value postmanInfoWire(const Courier& c, const Token& token);
// The shell's app-login record.
os::Value authUserWire(const Courier& c);

}  // namespace sandbox
