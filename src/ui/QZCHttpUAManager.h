#pragma once
// Sets the hybrid web container up after login: the application key of the session (kept by the
// configuration holder), the container's environment from the module's, the user-agent addition
// "QZCCourier(<module version>)" and the container's modules. Main thread only.
class QZCHttpUAManager {
 public:
  static QZCHttpUAManager& sharedInstance();
  // YES after init; the session service runs setUpVireo during login only while it is YES.
  bool isUseDefaultUASetting() const { return useDefaultUASetting_; }
  void setIsUseDefaultUASetting(bool v) { useDefaultUASetting_ = v; }
  void setUpVireo();

 private:
  bool useDefaultUASetting_ = true;
};
