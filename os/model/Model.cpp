/*
 * Converts records to and from JSON and an archive form by walking the field table of their class.
 * The JSON form names fields through the class's key map and nests dotted keys; the archive form
 * is flat, uses the fields' own names and adds the class name. That name lets unarchive() find the
 * class in the registry and make the record, so the class must be registered first. Hashing and
 * assignSameNamedFields() build on the archive form too.
 */
#include "os/model/Model.h"

#include "os/foundation/ClassRegistry.h"

namespace os::model {

namespace {

// A literal key wins over a path: in {"a.b": 1, "a": {"b": 2}} the key "a.b" gives 1. The result
// refers into json, or to a shared null when nothing is found, so it must not outlive json.
const Value& valueAtKeyPath(const Value& json, const std::string& key) {
  static const Value absent;
  auto it = json.find(key);
  if (it != json.end()) return *it;
  // A dotted key path walks nested dictionaries.
  if (key.find('.') == std::string::npos) return absent;
  const Value* cur = &json;
  size_t start = 0;
  // start may equal the size: "a." looks up "a" and then the empty key.
  while (start <= key.size()) {
    size_t dot = key.find('.', start);
    std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!cur->is_object()) return absent;
    auto p = cur->find(part);
    if (p == cur->end()) return absent;
    cur = &*p;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return *cur;
}

// Writes "a.b" into {} as {"a": {"b": v}}; a later "a.c" joins the same inner object.
void setAtKeyPath(Value& json, const std::string& key, Value v) {
  if (key.find('.') == std::string::npos) {
    json[key] = std::move(v);
    return;
  }
  Value* cur = &json;
  size_t start = 0;
  for (;;) {
    size_t dot = key.find('.', start);
    std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (dot == std::string::npos) {
      (*cur)[part] = std::move(v);
      return;
    }
    Value& next = (*cur)[part];
    // A new entry is null and becomes an object here. Any other non-object in the way is replaced
    // and its value lost.
    if (!next.is_object()) next = Value::object();
    cur = &next;
    start = dot + 1;
  }
}

constexpr const char* kClassKey = "$class";
}  // namespace

// Ancestors' fields come first. The pointers refer into each class's ownFields, so those vectors
// must not change while the list is in use.
std::vector<const FieldInfo*> ClassInfo::allFields() const {
  std::vector<const FieldInfo*> out;
  if (parent) out = parent->allFields();
  for (const auto& f : ownFields) out.push_back(&f);
  return out;
}

const ClassInfo& Record::staticClassInfo() {
  static const ClassInfo info = [] {
    ClassInfo i;
    i.name = "Record";
    return i;
  }();
  return info;
}

Value Record::modelContainerPropertyGenericClass() const {
  Value out = Value::object();
  for (const auto* f : classInfo().allFields()) {
    if (!f->elementClass.empty()) out[f->name] = f->elementClass;
  }
  return out;
}

bool Record::operator==(const Record& other) const {
  // Classes are compared by the address of their table, so each class needs a single ClassInfo; a
  // record never equals one of a subclass.
  if (&classInfo() != &other.classInfo()) return false;
  for (const auto* f : classInfo().allFields()) {
    if (!f->equal(*this, other)) return false;
  }
  return true;
}

// Equal records hash alike only if values that a field's equal() accepts as equal also archive to
// the same text.
std::size_t Record::hash() const {
  std::size_t h = std::hash<std::string>()(className());
  for (const auto* f : classInfo().allFields()) {
    h = h * 31 + std::hash<std::string>()(jsonText(f->archive(*this)));
  }
  return h;
}

namespace {
// The JSON key of a field after the class's key map.
std::string jsonKeyForField(const FieldInfo& f, const Value& keyMap) {
  // An entry that is missing, empty or not a string falls back to the field's own name.
  if (keyMap.is_object()) {
    auto it = keyMap.find(f.name);
    if (it != keyMap.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  }
  return f.name;
}
}  // namespace

Value toJSON(const Record& r) {
  Value out = Value::object();
  Value keyMap = r.modelCustomPropertyMapper();
  for (const auto* f : r.classInfo().allFields()) {
    if (!f->hasValue(r)) continue;
    Value v = f->toJSON(r);
    if (v.is_null()) continue;
    setAtKeyPath(out, jsonKeyForField(*f, keyMap), std::move(v));
  }
  return out;
}

bool fromJSON(Record& r, const Value& json) {
  if (!json.is_object()) return false;
  Value keyMap = r.modelCustomPropertyMapper();
  for (const auto* f : r.classInfo().allFields()) {
    std::string key = jsonKeyForField(*f, keyMap);
    const Value& v = valueAtKeyPath(json, key);
    // A null may be stored or stand for no key: {"a": null} is passed to the field, {} is not.
    if (v.is_null() && json.find(key) == json.end()) continue;  // missing key: the field stays as it is
    f->fromJSON(r, v);
  }
  return true;
}

std::string toJSONString(const Record& r) { return jsonText(toJSON(r)); }

Value archive(const Record& r) {
  Value out = Value::object();
  out[kClassKey] = r.className();
  for (const auto* f : r.classInfo().allFields()) {
    Value v = f->archive(r);
    // Nulls are left out, so unarchiveInto() later leaves such fields untouched.
    if (!v.is_null()) out[f->name] = std::move(v);
  }
  return out;
}

// Ignores the class name, so a record of another class can fill the fields whose names match.
bool unarchiveInto(Record& r, const Value& archived) {
  if (!archived.is_object()) return false;
  for (const auto* f : r.classInfo().allFields()) {
    auto it = archived.find(f->name);
    if (it == archived.end()) continue;
    f->unarchive(r, *it);
  }
  return true;
}

// Null when the value is no object, names no class, or names one that is unknown or has no make
// function.
std::shared_ptr<Record> unarchive(const Value& archived) {
  if (!archived.is_object()) return nullptr;
  auto cls = archived.find(kClassKey);
  if (cls == archived.end() || !cls->is_string()) return nullptr;
  const ClassInfo* info = classNamed(cls->get<std::string>());
  if (!info || !info->make) return nullptr;
  auto r = info->make();
  unarchiveInto(*r, archived);
  return r;
}

// A field that archives to null in from does not clear its namesake in to.
void assignSameNamedFields(Record& to, const Record& from, const std::vector<std::string>& except) {
  Value fields = archive(from);
  for (const auto& name : except) fields.erase(name);
  unarchiveInto(to, fields);
}

// Null when the class has no clone function.
std::shared_ptr<Record> copy(const Record& r) {
  const ClassInfo& info = r.classInfo();
  if (info.clone) return info.clone(r);
  return nullptr;
}

// Records are known by name in the process's one class registry, as their field tables.
void registerClass(const ClassInfo& info) { ClassRegistry::shared().registerClassInfo(info.name, info); }

const ClassInfo* classNamed(const std::string& name) { return ClassRegistry::shared().classInfo<ClassInfo>(name); }

// "orderId" becomes "order_id" and "URL" becomes "_u_r_l": each ASCII capital gets its own
// underscore, even at the start.
std::string toUnderScore(const std::string& name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace os::model
