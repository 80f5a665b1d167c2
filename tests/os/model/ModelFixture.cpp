/*
 * Defines the field tables of the test records and registers Party and Order by class name, which
 * is how an archive finds them again.
 */
#include "tests/os/model/ModelFixture.h"

namespace modeltest {

Value SnakeRecord::modelCustomPropertyMapper() const {
  Value map = Value::object();
  // classInfo() follows the object's class, so for SpecialOrder this maps specialNote alone, to
  // special_note.
  for (const auto& f : classInfo().ownFields) map[f.name] = os::model::toUnderScore(f.name);
  return map;
}

OS_RECORD_DEFINE(Party, Record, OS_FIELD(name), OS_FIELD(phone))
OS_RECORD_DEFINE(Order, SnakeRecord, OS_FIELD(orderId), OS_FIELD(status), OS_FIELD(gmtCreate), OS_FIELD(paid),
                 OS_FIELD(weight), OS_FIELD(tip), OS_FIELD(urgent), OS_FIELD(sender), OS_FIELD(receiver),
                 OS_FIELD(others), OS_FIELD(tags), OS_FIELD(extra))
OS_RECORD_DEFINE(SpecialOrder, Order, OS_FIELD(specialNote))

}  // namespace modeltest

using modeltest::Order;
using modeltest::Party;
OS_RECORD_REGISTER(Party)
OS_RECORD_REGISTER(Order)
