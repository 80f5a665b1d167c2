#pragma once
// Base of every gateway record: the fields a class declares itself are read and written under their
// snake_case keys (companyType <-> company_type); inherited fields keep their own names.
#include <string>

#include "base/QZXJSONModel.h"

class QZCTrellisModel : public QZXJSONModel {
 public:
  // Overrides of the derived keys, field name -> key; only the class's own fields can be overridden.
  virtual os::Value customPropertyMapper() const { return os::Value(); }
  // Element classes of array fields, field name -> record class name.
  virtual os::Value containerPropertyGenericClass() const { return os::Value(); }

  // The key map: own fields in snake_case, then the class's overrides for its own fields.
  os::Value modelCustomPropertyMapper() const override;
  os::Value modelContainerPropertyGenericClass() const override { return containerPropertyGenericClass(); }

  // Every field the receiving class itself declares, mapped to its snake_case form.
  os::Value trellisCustomPropertyMapper() const;
  static std::string toUnderScore(const std::string& name);

  OS_RECORD_DECLARE(QZCTrellisModel)
};
