/*
 * Turns verification requests into gateway calls and one object-store upload, and reshapes the
 * answers for the pages. The gateway methods build a parameter object, send it through the shared
 * session client member and convert the reply to models or the error to the form the callback
 * expects. The upload takes the account from the file name, sets the credential parameters for it
 * and only then starts. The answer blocks capture the caller's callback and not the manager, and
 * an empty callback is tolerated.
 */
#include "shell/Business/Auth/DWKAuthenticateManager.h"

#include <charconv>
#include <filesystem>

#include "QZCUser/PellonBRIM/QZBRIMManager.h"
#include "base/QZXDictionaryCategory.h"
#include "base/QZXLog.h"
#include "os/foundation/RunLoop.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "os/foundation/Text.h"

namespace {

// Written by uploadAuthMessage on the error it hands out and read back by mayHaveBeenCarriedOut;
// both must use the same key.
constexpr const char* kMayHaveBeenCarriedOutKey = "mayHaveBeenCarriedOut";
constexpr const char* kNoAccountMessage = "未获取到登录账号，请重新登录后再上传截图";

// Keeps the code and the text only, so anything else a caller needs from the original error has to
// be attached separately. A null error becomes code 0 without a text.
os::ErrorRef rewrapped(const os::ErrorRef& error) {
  return DWKError::errorWithCode(error ? error->code() : 0, error ? error->localizedDescription() : std::nullopt);
}

// "xqcp_info_dto" (or "xq_facility_info_dto") of one member of the reply's data object.
const os::Value& listAt(const os::Value& data, const char* member, const char* inner) {
  return os::valueForKey(os::valueForKey(data, member), inner);
}

}  // namespace

DWKAuthenticateManager::DWKAuthenticateManager() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void DWKAuthenticateManager::uploadAuthMessage(const std::shared_ptr<DWKAuthenticationModel>& record,
                                               SubmitBlock block) {
  os::Value params = os::Value::object();
  if (record) qzx_setObject(params, record->toJSONString(), std::string("courier_info_option"));
  // The record is the signed-in account's: the service takes it only with that account's proof.
  if (auto proof = DWKAuthTokenStore::loginProof(); proof && !proof->empty()) params["login_token"] = *proof;
  sessionManager_->GETWithAPI(
      kDWKSubmitVerificationAPI, params,
      [block](const os::Value& data) {
        if (block) block(true, data, nullptr);
      },
      [block](const os::ErrorRef& error) {
        if (!block) return;
        // The shell's error no longer tells a gateway's refusal from a request left unanswered: whether
        // the record may have been stored all the same travels with it.
        os::Error wrapped = *rewrapped(error);
        // Asked of the original error, since the rewrapped one holds just its code and text. The
        // copy above is needed because an ErrorRef points to a const error.
        wrapped.setAttached(kMayHaveBeenCarriedOutKey, QZCTrellisSessionManager::mayHaveBeenCarriedOut(error));
        block(false, os::Value(), std::make_shared<const os::Error>(std::move(wrapped)));
      });
}

// The attached flag wins when it is a boolean, even when it is false. An error without it is
// judged by the session manager directly, and a null error counts as not carried out.
bool DWKAuthenticateManager::mayHaveBeenCarriedOut(const os::ErrorRef& error) {
  if (!error) return false;
  const os::Value& known = os::valueForKey(error->attached(), kMayHaveBeenCarriedOutKey);
  if (known.is_boolean()) return known.get<bool>();
  return QZCTrellisSessionManager::mayHaveBeenCarriedOut(error);
}

DWKAuthenticateManager::Companies DWKAuthenticateManager::companyModelListFromList(const os::Value& list) {
  Companies out;
  if (!list.is_array()) return out;
  for (const auto& element : list) {
    // An element that yields no model is dropped, so the result can be shorter than the input.
    if (auto model = QZXJSONModel::modelWithJSON<DWKCompanyChooseModel>(element)) out.push_back(model);
  }
  return out;
}

void DWKAuthenticateManager::getCPListBlock(CompaniesBlock block) {
  sessionManager_->GETWithAPI(
      kDWKVerificationCompaniesAPI, os::Value::object(),
      [block](const os::Value& data) {
        if (!block) return;
        // A list that is not an array in the reply arrives as an empty one with success still
        // true.
        block(true, companyModelListFromList(listAt(data, "support_cp_list", "xqcp_info_dto")),
              companyModelListFromList(listAt(data, "un_support_cp_list", "xqcp_info_dto")), nullptr);
      },
      [block](const os::ErrorRef& error) {
        if (block) block(false, {}, {}, rewrapped(error));
      });
}

void DWKAuthenticateManager::uploadHeadImage(const std::string& path, UploadBlock block) {
  std::string key = std::filesystem::path(path).filename().string();
  // "<ms>-<account id>...": the credential is issued for that account, against its sign-in proof.
  long long account = 0;
  // A name such as "1700000000000-10009.jpg" passes and gives account 10009; "shot.jpg" is
  // refused.
  bool named = os::text::matchesRegex(key, R"([0-9]+-[0-9]+([^0-9].*)?)");
  if (named) {
    const char* digits = key.c_str() + key.find('-') + 1;
    // Parsing stops at the first character that is not a digit. An id too large for long long sets
    // ec, and the name is refused like one without an id.
    auto [end, ec] = std::from_chars(digits, key.c_str() + key.size(), account);
    named = ec == std::errc() && end != digits;
  }
  if (!named) {
    QZLogError("uploadHeadImage refused: the file name %@ carries no account id", key);
    os::RunLoop::main().async([block] {
      if (block) block(false, std::string(kNoAccountMessage));
    });
    return;
  }
  if (!brimManager_) brimManager_ = QZBRIMManager::create();
  // Set before every upload, because the manager is kept between uploads and the next file may
  // belong to another account.
  brimManager_->brimService()->setCredentialParameters(DWKAuthService::accountParameters(account));
  brimManager_->uploadFileWithPath(path, QZBRIMManager::bucketNamed("verification"), nullptr,
                                   [block](const os::ErrorRef& error) {
                                     if (!block) return;
                                     if (error) {
                                       // The store's error domain means nothing to a courier.
                                       block(false, std::string(kDWKUploadFailedMessage));
                                     } else {
                                       block(true, std::nullopt);
                                     }
                                   });
}

void DWKAuthenticateManager::queryNetBranchList(const std::optional<std::string>& partnerCode,
                                                const std::optional<std::string>& areaId, BranchesBlock completion) {
  os::Value params = os::Value::object();
  qzx_setObject(params, partnerCode, std::string("partner_code"));
  qzx_setObject(params, areaId, std::string("area_id"));
  sessionManager_->GETWithAPI(
      kDWKFacilityListAPI, params,
      [completion](const os::Value& data) {
        if (!completion) return;
        Branches list;
        const os::Value& items = listAt(data, "xq_facility_list", "xq_facility_info_dto");
        // A reply without an array completes with an empty list and a null error, so callers tell
        // failure by the error and not by the empty list.
        if (items.is_array()) {
          for (const auto& element : items) {
            if (auto model = QZXJSONModel::modelWithJSON<DWKNetBranchModel>(element)) list.push_back(model);
          }
        }
        completion(list, nullptr);
      },
      [completion](const os::ErrorRef& error) {
        if (completion) completion({}, error);
      });
}
