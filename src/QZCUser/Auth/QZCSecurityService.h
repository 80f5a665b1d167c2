#pragma once
// The module's mobile-binding flags of the current login: need-bind (the work mobile is empty) and
// need-verify (the server saw a changed device), kept in the standard user defaults under the stored
// profile's login id.
#include <optional>
#include <string>

class QZCSecurityService {
 public:
  static QZCSecurityService& sharedIntance();  // (the name is spelled so)

  void setBindMobileIdentifier();
  void setVerifyMobileIdentifier();
  void clearBindOrVerifyMobileIdentifier();
  bool ifNeedBindMobile() const;
  bool ifNeedVerifyMobile() const;

  // The same under an explicit login id (absent or empty: nothing is stored or found).
  static void setIdentifier(const std::optional<std::string>& loginId, const std::string& value);
  static void clearIdentifier(const std::optional<std::string>& loginId);
  static std::optional<std::string> identifier(const std::optional<std::string>& loginId);

 private:
  static std::optional<std::string> currentLoginId();
};

inline constexpr const char* QZCLoginNeedToBeBindMobileKey = "QZCLoginNeedToBeBindMobileKey";
inline constexpr const char* QZCLoginNeedToBeVerifyMobileKey = "QZCLoginNeedToBeVerifyMobileKey";
