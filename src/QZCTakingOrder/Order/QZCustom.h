#pragma once
// One party of an order (sender or receiver) as the gateway sends it.
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZCustom : public QZCTrellisModel {
 public:
  std::optional<std::string> address;
  std::optional<std::string> area_id;  // keeps its underscore: the key is "area_id"
  std::optional<std::string> name;
  std::optional<std::string> phone;
  // The three area names read "" while the server sent none; never absent.
  std::string provName;
  std::string cityName;
  std::string areaName;
  std::optional<std::string> latitude;   // decimal degrees, as text
  std::optional<std::string> longitude;  // decimal degrees, as text
  std::optional<std::string> korvcomTinyPhoneNo;  // privacy number the courier calls the party through
  bool tinyPhoneNoValid = false;

  OS_RECORD_DECLARE(QZCustom)
};
