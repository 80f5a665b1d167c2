#pragma once
// Sets the hybrid web container up after login: app key, environment and the user-agent addition.
class QZCHttpUAManager {
 public:
  static QZCHttpUAManager& sharedInstance();
  bool isUseDefaultUASetting() const { return useDefaultUASetting_; }
  void setIsUseDefaultUASetting(bool v) { useDefaultUASetting_ = v; }
  void setUpVireo();

 private:
  bool useDefaultUASetting_ = true;
};
