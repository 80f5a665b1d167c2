#pragma once
// Records of every field kind the model maps, shared by the model tests. Their field tables are
// defined once, in ModelFixture.cpp.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/model/Model.h"

namespace modeltest {

using os::Value;
using os::model::Record;

class Party : public Record {
 public:
  std::optional<std::string> name;
  std::optional<std::string> phone;
  OS_RECORD_DECLARE(Party)
};

// A base whose own fields are read under snake_case keys, as gateway records are.
class SnakeRecord : public Record {
 public:
  Value modelCustomPropertyMapper() const override;
};

class Order : public SnakeRecord {
 public:
  std::optional<std::string> orderId;
  int status = 0;
  long long gmtCreate = 0;
  bool paid = false;
  double weight = 0;
  std::optional<long long> tip;
  std::optional<bool> urgent;
  std::optional<Party> sender;
  std::shared_ptr<Party> receiver;
  std::vector<Party> others;
  std::vector<std::string> tags;
  Value extra;
  OS_RECORD_DECLARE(Order)
};

// Inherits Order's fields: those keep camelCase keys here; its own field is snake_case.
class SpecialOrder : public Order {
 public:
  std::optional<std::string> specialNote;
  OS_RECORD_DECLARE(SpecialOrder)
};

}  // namespace modeltest
