#pragma once
// The shell's service behind manual real-name verification: uploads the company-system screenshot to
// the object store, sends the filled verification record, fetches the companies taking part in
// verification (open and not yet open) and the outlets of one company in one district. It shows
// nothing; each page makes its own instance.
//
// Threads: call on the main thread. Gateway answers (uploadAuthMessage, getCPListBlock,
// queryNetBranchList) run on the main queue in a later turn than the call. The upload's block runs on
// the object store's worker thread (a refusal before anything is sent: the main queue, in a later turn):
// a caller that touches the screen moves to the main queue itself.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "shell/Business/Auth/DWKAuthenticationTrellisModel.h"
#include "shell/Business/Auth/DWKCompanyChooseModel.h"
#include "shell/Business/Auth/NetPointSelect/DWKNetBranchModel.h"

class QZBRIMManager;

inline constexpr const char* kDWKSubmitVerificationAPI = "vendrel.pardo.app.courier.verification.submitinfo";
inline constexpr const char* kDWKVerificationCompaniesAPI = "vendrel.pardo.app.courier.verification.getcplist";
inline constexpr const char* kDWKFacilityListAPI = "vendrel.pardo.app.facilitylist.get";
// What a courier is told when the screenshot could not be uploaded (the store's own error stays in
// the log).
inline constexpr const char* kDWKUploadFailedMessage = "截图上传失败，请检查网络后重试";

class DWKAuthenticateManager : public os::Object {
 public:
  using Companies = std::vector<std::shared_ptr<DWKCompanyChooseModel>>;
  using Branches = std::vector<std::shared_ptr<DWKNetBranchModel>>;
  // success flag, the reply's data object (null on failure), a DWKError on failure.
  using SubmitBlock = std::function<void(bool success, const os::Value& data, const os::ErrorRef& error)>;
  // success flag, open companies, not-open companies, a DWKError on failure.
  using CompaniesBlock =
      std::function<void(bool success, const Companies& open, const Companies& notOpen, const os::ErrorRef& error)>;
  // success flag, the text to show on failure.
  using UploadBlock = std::function<void(bool success, const std::optional<std::string>& message)>;
  // The outlets in the server's order and no error; or an empty list and the client's error unchanged.
  using BranchesBlock = std::function<void(const Branches& list, const os::ErrorRef& error)>;

  DWKAuthenticateManager();

  // Sends the record as the JSON text "courier_info_option" (only fields that hold a value).
  void uploadAuthMessage(const std::shared_ptr<DWKAuthenticationModel>& record, SubmitBlock block);
  // Whether a submission that failed with `error` (uploadAuthMessage's) may have been stored all the
  // same: no answer of the gateway or the service came, and the request may have reached the server
  // (QZCTrellisSessionManager::mayHaveBeenCarriedOut of the error it wraps). False for a refusal and
  // for a request that provably never left the phone.
  static bool mayHaveBeenCarriedOut(const os::ErrorRef& error);
  // The companies of "support_cp_list" and "un_support_cp_list" ("xqcp_info_dto" of each).
  void getCPListBlock(CompaniesBlock block);
  // One record per element, in order; not an array: an empty list.
  static Companies companyModelListFromList(const os::Value& list);
  // Uploads the file into the verification bucket under its file name. A file name that does not
  // start "<ms>-<account id>" (a screenshot taken without a signed-in account) is refused before
  // anything is sent.
  void uploadHeadImage(const std::string& path, UploadBlock block);
  // The outlets of a partner company in a district; an absent argument leaves its parameter out.
  void queryNetBranchList(const std::optional<std::string>& partnerCode, const std::optional<std::string>& areaId,
                          BranchesBlock completion);

  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }
  // Created by the first upload and kept for later ones.
  std::shared_ptr<QZBRIMManager> brimManager() const { return brimManager_; }

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
  std::shared_ptr<QZBRIMManager> brimManager_;
};
