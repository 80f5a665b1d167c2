#pragma once
// The courier's favourite way of returning a waybill number, kept in the standard user defaults under
// "kFavoriteTakingPackageMethod" (the property is a cache of the last read or write). Main thread only.
#include <cstdint>

// 0 none chosen yet, 2 paper waybill, 3 electronic waybill; the factory treats any other value as 0.
using QZTakingPackageMethod = int64_t;
inline constexpr QZTakingPackageMethod QZTakingPackageMethodNone = 0;
inline constexpr QZTakingPackageMethod QZTakingPackageMethodPaper = 2;
inline constexpr QZTakingPackageMethod QZTakingPackageMethodElectronic = 3;

class QZLocalConfiguration {
 public:
  static constexpr const char* kFavoriteKey = "kFavoriteTakingPackageMethod";
  static QZLocalConfiguration& sharedInstance();

  // The stored favourite (0 when nothing is stored).
  QZTakingPackageMethod favoriteTakingPackageType();
  // Stores the favourite at once; 0 changes nothing.
  void setFavoriteTakingPackageType(QZTakingPackageMethod method);
  // Kept in memory only.
  QZTakingPackageMethod myFavoriteTakingPackageType = 0;

 private:
  QZTakingPackageMethod cache_ = 0;
};
