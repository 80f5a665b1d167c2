#pragma once
// Base of every server record: built from JSON, written back as JSON, archived, copied and compared
// over all of its fields (declared once with OS_RECORD / OS_FIELD).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/model/Model.h"

class QZXJSONModel : public os::model::Record {
 public:
  // A new record of class T filled from a JSON dictionary, JSON text (a Value holding text) or JSON
  // bytes; nullptr when the input is not a JSON object. Fields whose key is missing stay empty.
  template <class T>
  static std::shared_ptr<T> modelWithJSON(const os::Value& json) {
    return os::model::modelWithJSON<T>(json);
  }
  template <class T>
  static std::shared_ptr<T> modelWithJSONData(std::string_view bytes) {
    return os::model::modelWithJSONText<T>(bytes);
  }

  // Compact JSON text of every field that has a value, under the class's keys.
  std::string modelToJSONString() const;
  // The record's JSON object without "description", "debugDescription", "hash" and "superclass",
  // as compact UTF-8 text; absent when it cannot be serialised. This is the form a record takes when it
  // travels as a text parameter.
  std::optional<std::string> toJSONString() const;
  // The record's JSON object (what toJSONString serialises).
  os::Value modelToJSONObject() const;

  // Keyed archive: every field under its field name.
  os::Value encode() const;
  bool decode(const os::Value& archived);

  // A new record of the same class with every field copied.
  virtual std::shared_ptr<QZXJSONModel> copy() const;

  bool isEqual(const QZXJSONModel& other) const { return *this == other; }

  OS_RECORD_DECLARE(QZXJSONModel)
};
