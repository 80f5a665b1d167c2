#pragma once
// Model-to-JSON mapping: records declare their fields once and get JSON in and out, copy, equality,
// hash and a keyed archive over all fields.
//
//   class QZCustom : public QZCTrellisModel {
//    public:
//     std::optional<std::string> name;
//     int count = 0;
//     OS_RECORD_DECLARE(QZCustom)
//   };
// and in its .cpp:
//   OS_RECORD_DEFINE(QZCustom, QZCTrellisModel, OS_FIELD(name), OS_FIELD(count))
//   OS_RECORD_REGISTER(QZCustom)   // makes the class known by name
//
// The field table lives in one .cpp: compiling it instantiates the conversions of every field, which
// every file that includes the header would otherwise do again. OS_RECORD(Class, Base, fields...)
// declares and defines it in the class body, for records local to one file (tests).
//
// Each class has a field table of its own fields; inherited fields come from the parent's table.
// How a field's JSON key is found is up to the record class: `modelCustomPropertyMapper()` maps field
// names to keys (or dotted key paths); a field missing from the map uses its own name.
//
// Field types and their JSON conversion:
//  - std::string, std::optional<std::string>: texts; a number or boolean in JSON is taken as its text
//    (1 -> "1", 1.5 -> "1.5", true -> "1"). An absent optional text is left out of JSON; "" is written.
//  - bool, integers, double: plain scalars, always written; from JSON numbers, booleans or texts
//    ("12" -> 12, "true"/"yes" -> true). A missing key leaves the default.
//  - std::optional<bool/integer/double>: boxed numbers; left out of JSON when absent.
//  - os::Value: any JSON; left out when null.
//  - records (derived from Record) held as std::optional<R>, std::shared_ptr<R>, std::vector<R>,
//    std::optional<std::vector<R>>; std::vector<std::string>.
// Threads: records are values (copy them to hand them to another thread); the field functions run
// on the caller's thread.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "os/foundation/Value.h"

namespace os::model {

class Record;

struct FieldInfo {
  std::string name;          // the field name as declared (camelCase)
  std::string elementClass;  // record class of a record or array-of-records field, else ""
  std::function<bool(const Record&)> hasValue;                 // false: left out of JSON
  std::function<Value(const Record&)> toJSON;                  // the field's JSON value
  std::function<void(Record&, const Value&)> fromJSON;         // converts and stores
  std::function<Value(const Record&)> archive;                 // keyed-archive form
  std::function<void(Record&, const Value&)> unarchive;
  std::function<void(Record&, const Record&)> copy;
  std::function<bool(const Record&, const Record&)> equal;
};

struct ClassInfo {
  std::string name;
  const ClassInfo* parent = nullptr;
  std::vector<FieldInfo> ownFields;
  std::function<std::shared_ptr<Record>()> make;
  std::function<std::shared_ptr<Record>(const Record&)> clone;

  // Fields of the parents first, then the class's own, in declaration order.
  std::vector<const FieldInfo*> allFields() const;
};

// Base of every record: a value type, copied, compared and archived field by field.
class Record {
 public:
  virtual ~Record() = default;
  static const ClassInfo& staticClassInfo();
  virtual const ClassInfo& classInfo() const { return staticClassInfo(); }
  std::string className() const { return classInfo().name; }

  // Class-level mapping rules, answered by any instance for its class. Field name -> JSON key (or
  // dotted key path); absent or missing entries mean the field's own name.
  virtual Value modelCustomPropertyMapper() const { return Value(); }
  // Field name -> record class name of the elements of an array field. Element classes are known from
  // the declared types; this is what the class reports about them.
  virtual Value modelContainerPropertyGenericClass() const;

  // Equal when of the same class and every field is equal.
  bool operator==(const Record& other) const;
  std::size_t hash() const;
};

// JSON object of a record: every field that has a value, under its key.
Value toJSON(const Record& r);
// Fills a record from a JSON object; false (record untouched) when `json` is not an object.
bool fromJSON(Record& r, const Value& json);
// A new record of class T from a JSON object, JSON text or bytes; nullptr when not a JSON object.
template <class T>
std::shared_ptr<T> modelWithJSON(const Value& json) {
  Value v = json.is_string() ? parseJSON(json.get<std::string>()) : json;
  if (!v.is_object()) return nullptr;
  auto r = std::make_shared<T>();
  fromJSON(*r, v);
  return r;
}
template <class T>
std::shared_ptr<T> modelWithJSONText(std::string_view text) {
  return modelWithJSON<T>(parseJSON(text));
}
// Compact JSON text of toJSON().
std::string toJSONString(const Record& r);

// Keyed archive: every field under its field name, nested records with their class names.
Value archive(const Record& r);
// A record of the archived class (which must be registered); nullptr for unknown or malformed input.
std::shared_ptr<Record> unarchive(const Value& archived);
// Restores the fields of an existing record from an archive of its class.
bool unarchiveInto(Record& r, const Value& archived);

// Sets every field of `to` that a field of `from` has the same name as (records of any two classes).
// Fields named in `except` are left alone.
void assignSameNamedFields(Record& to, const Record& from, const std::vector<std::string>& except = {});

// A new record of the same class with every field copied.
std::shared_ptr<Record> copy(const Record& r);

// Classes known by name (for archives and element classes).
void registerClass(const ClassInfo& info);
const ClassInfo* classNamed(const std::string& name);

// snake_case of a camelCase name: every capital A-Z becomes "_" + its lower case.
std::string toUnderScore(const std::string& name);

// --------------------------------------------------------------------------------- field machinery

namespace detail {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_shared : std::false_type {};
template <class T> struct is_shared<std::shared_ptr<T>> : std::true_type {};

template <class T>
constexpr bool is_record_v = std::is_base_of_v<Record, T>;

template <class T>
struct Converter;  // defined below for each supported type

template <>
struct Converter<std::string> {
  static bool has(const std::string&) { return true; }
  static Value to(const std::string& v) { return v; }
  static void from(std::string& out, const Value& j) {
    if (j.is_string() || j.is_number() || j.is_boolean()) out = stringValue(j);
    else if (j.is_null()) out.clear();
  }
  static std::string elementClass() { return ""; }
};

template <class T>
  requires(std::is_arithmetic_v<T>)
struct Converter<T> {
  static bool has(const T&) { return true; }
  static Value to(const T& v) { return v; }
  static void from(T& out, const Value& j) {
    if constexpr (std::is_same_v<T, bool>) {
      out = boolValue(j);
    } else if constexpr (std::is_floating_point_v<T>) {
      out = static_cast<T>(doubleValue(j));
    } else {
      long long v = longLongValue(j);
      if constexpr (std::is_signed_v<T>) {
        if (v > static_cast<long long>(std::numeric_limits<T>::max())) v = std::numeric_limits<T>::max();
        if (v < static_cast<long long>(std::numeric_limits<T>::min())) v = std::numeric_limits<T>::min();
      } else {
        if (v < 0) v = 0;
      }
      out = static_cast<T>(v);
    }
  }
  static std::string elementClass() { return ""; }
};

template <>
struct Converter<Value> {
  static bool has(const Value& v) { return !v.is_null(); }
  static Value to(const Value& v) { return v; }
  static void from(Value& out, const Value& j) { out = j; }
  static std::string elementClass() { return ""; }
};

template <class R>
  requires(is_record_v<R>)
struct Converter<R> {
  static bool has(const R&) { return true; }
  static Value to(const R& v) { return toJSON(v); }
  static void from(R& out, const Value& j) {
    if (j.is_object()) fromJSON(out, j);
  }
  static std::string elementClass() { return R::staticClassInfo().name; }
};

template <class T>
struct Converter<std::optional<T>> {
  static bool has(const std::optional<T>& v) { return v.has_value() && Converter<T>::has(*v); }
  static Value to(const std::optional<T>& v) { return v ? Converter<T>::to(*v) : Value(); }
  static void from(std::optional<T>& out, const Value& j) {
    if (j.is_null()) {
      out.reset();
      return;
    }
    if constexpr (std::is_same_v<T, std::string>) {
      if (!(j.is_string() || j.is_number() || j.is_boolean())) return out.reset();
    } else if constexpr (std::is_arithmetic_v<T>) {
      if (!(j.is_string() || j.is_number() || j.is_boolean())) return out.reset();
    } else if constexpr (is_record_v<T>) {
      if (!j.is_object()) return out.reset();
    } else if constexpr (is_vector<T>::value) {
      if (!j.is_array()) return out.reset();
    }
    T v{};
    Converter<T>::from(v, j);
    out = std::move(v);
  }
  static std::string elementClass() { return Converter<T>::elementClass(); }
};

template <class R>
  requires(is_record_v<R>)
struct Converter<std::shared_ptr<R>> {
  static bool has(const std::shared_ptr<R>& v) { return v != nullptr; }
  static Value to(const std::shared_ptr<R>& v) { return v ? toJSON(*v) : Value(); }
  static void from(std::shared_ptr<R>& out, const Value& j) {
    if (!j.is_object()) {
      out.reset();
      return;
    }
    auto r = std::make_shared<R>();
    fromJSON(*r, j);
    out = std::move(r);
  }
  static std::string elementClass() { return R::staticClassInfo().name; }
};

template <class E>
struct Converter<std::vector<E>> {
  static bool has(const std::vector<E>&) { return true; }
  static Value to(const std::vector<E>& v) {
    Value a = Value::array();
    for (const auto& e : v) a.push_back(Converter<E>::to(e));
    return a;
  }
  static void from(std::vector<E>& out, const Value& j) {
    out.clear();
    if (!j.is_array()) return;
    for (const auto& e : j) {
      if constexpr (is_record_v<E>) {
        if (!e.is_object()) continue;  // elements that are not records are dropped
      } else if constexpr (std::is_same_v<E, std::string>) {
        if (!(e.is_string() || e.is_number() || e.is_boolean())) continue;
      }
      E item{};
      Converter<E>::from(item, e);
      out.push_back(std::move(item));
    }
  }
  static std::string elementClass() { return Converter<E>::elementClass(); }
};

// Archive form: records nested with their class names; other values as their JSON.
template <class M>
Value archiveValue(const M& v);
template <class M>
void unarchiveValue(M& out, const Value& a);

template <class M>
Value archiveValue(const M& v) {
  if constexpr (is_record_v<M>) {
    return archive(v);
  } else if constexpr (is_optional<M>::value) {
    return v ? archiveValue(*v) : Value();
  } else if constexpr (is_shared<M>::value) {
    return v ? archive(*v) : Value();
  } else if constexpr (is_vector<M>::value) {
    Value a = Value::array();
    for (const auto& e : v) a.push_back(archiveValue(e));
    return a;
  } else {
    return Converter<M>::to(v);
  }
}

template <class M>
void unarchiveValue(M& out, const Value& a) {
  if constexpr (is_record_v<M>) {
    unarchiveInto(out, a);
  } else if constexpr (is_optional<M>::value) {
    if (a.is_null()) {
      out.reset();
    } else {
      typename M::value_type v{};
      unarchiveValue(v, a);
      out = std::move(v);
    }
  } else if constexpr (is_shared<M>::value) {
    using R = typename M::element_type;
    if (!a.is_object()) {
      out.reset();
    } else {
      auto r = std::make_shared<R>();
      unarchiveInto(*r, a);
      out = std::move(r);
    }
  } else if constexpr (is_vector<M>::value) {
    out.clear();
    if (!a.is_array()) return;
    for (const auto& e : a) {
      typename M::value_type v{};
      unarchiveValue(v, e);
      out.push_back(std::move(v));
    }
  } else {
    Converter<M>::from(out, a);
  }
}

template <class M>
bool equalValues(const M& a, const M& b) {
  if constexpr (is_shared<M>::value) {
    if (!a || !b) return a == b;
    return *a == *b;
  } else {
    return a == b;
  }
}

}  // namespace detail

template <class T, class M>
FieldInfo field(const char* name, M T::*member) {
  using C = detail::Converter<M>;
  FieldInfo f;
  f.name = name;
  f.elementClass = C::elementClass();
  f.hasValue = [member](const Record& r) { return C::has(static_cast<const T&>(r).*member); };
  f.toJSON = [member](const Record& r) { return C::to(static_cast<const T&>(r).*member); };
  f.fromJSON = [member](Record& r, const Value& j) { C::from(static_cast<T&>(r).*member, j); };
  f.archive = [member](const Record& r) { return detail::archiveValue(static_cast<const T&>(r).*member); };
  f.unarchive = [member](Record& r, const Value& a) { detail::unarchiveValue(static_cast<T&>(r).*member, a); };
  f.copy = [member](Record& to, const Record& from) {
    static_cast<T&>(to).*member = static_cast<const T&>(from).*member;
  };
  f.equal = [member](const Record& a, const Record& b) {
    return detail::equalValues(static_cast<const T&>(a).*member, static_cast<const T&>(b).*member);
  };
  return f;
}

template <class T>
ClassInfo makeClassInfo(const char* name, const ClassInfo* parent, std::vector<FieldInfo> fields) {
  ClassInfo info;
  info.name = name;
  info.parent = parent;
  info.ownFields = std::move(fields);
  info.make = [] { return std::make_shared<T>(); };
  info.clone = [](const Record& r) { return std::make_shared<T>(static_cast<const T&>(r)); };
  return info;
}

}  // namespace os::model

// Declares and defines a record class's field table in the class body (records local to one file).
#define OS_RECORD(Class, Base, ...)                                                                \
 public:                                                                                           \
  static const ::os::model::ClassInfo& staticClassInfo() {                                         \
    using Self [[maybe_unused]] = Class;                                                           \
    static const ::os::model::ClassInfo info =                                                     \
        ::os::model::makeClassInfo<Class>(#Class, &Base::staticClassInfo(), {__VA_ARGS__});        \
    return info;                                                                                   \
  }                                                                                                \
  const ::os::model::ClassInfo& classInfo() const override { return staticClassInfo(); }

// Declares a record class's field table, defined by OS_RECORD_DEFINE in the class's .cpp. Put it in
// the public part of the class.
#define OS_RECORD_DECLARE(Class)                                \
 public:                                                        \
  static const ::os::model::ClassInfo& staticClassInfo();       \
  const ::os::model::ClassInfo& classInfo() const override;

// Defines a record class's field table; at namespace scope in the class's .cpp.
#define OS_RECORD_DEFINE(Class, Base, ...)                                                         \
  const ::os::model::ClassInfo& Class::staticClassInfo() {                                         \
    using Self [[maybe_unused]] = Class;                                                           \
    static const ::os::model::ClassInfo info =                                                     \
        ::os::model::makeClassInfo<Class>(#Class, &Base::staticClassInfo(), {__VA_ARGS__});        \
    return info;                                                                                   \
  }                                                                                                \
  const ::os::model::ClassInfo& Class::classInfo() const { return staticClassInfo(); }

#define OS_FIELD(member) ::os::model::field(#member, &Self::member)

// Makes a record class known by name (for archives). Use once, at namespace scope in a .cpp.
#define OS_RECORD_REGISTER(Class)                                              \
  namespace {                                                                  \
  [[maybe_unused]] const bool os_record_registered_##Class = [] {             \
    ::os::model::registerClass(Class::staticClassInfo());                      \
    return true;                                                               \
  }();                                                                         \
  }
