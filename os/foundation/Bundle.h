#pragma once
// The application bundle: a folder of resources with its info values, resource lookup by name and
// type, localized string tables and property lists.
//
// The main bundle's folder is the environment variable COURIER_RESOURCES when it is set and not
// empty, otherwise "resources" in the current working directory (the layout of a checkout run from
// its root). The folder is chosen once, on first use.
//
// Layout of a bundle folder:
//   Info.json                       the info dictionary (JSON object)
//   <name>.<type>                   resources, found by pathForResource(name, type)
//   <sub>/<name>.<type>             resources of one named subfolder, pathForResource(name, type, sub)
//   <lang>.lproj/<table>.json       string tables (JSON object of key -> text) per language
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

namespace os {

class Bundle : public Object {
 public:
  // The app's own bundle (created once, thread-safe).
  static Bundle& mainBundle();
  // A bundle over any folder (tests, auxiliary bundles).
  static std::shared_ptr<Bundle> bundleWithPath(const std::filesystem::path& root);
  explicit Bundle(std::filesystem::path root);

  const std::filesystem::path& bundlePath() const { return root_; }

  // The whole info dictionary (an empty dictionary when Info.json is missing or not a JSON object).
  // Read once, on first use.
  const Value& infoDictionary() const;
  // One info value; absent when the key is missing.
  Value infoValue(const std::string& key) const;
  // "CFBundleIdentifier" as text; nullopt when absent or not a text.
  std::optional<std::string> bundleIdentifier() const;

  // The path of the resource "<name>.<type>" (just "<name>" when the type is empty) in the bundle
  // folder, when it exists. Names, types and subfolders are plain names: one containing "/", "\" or
  // ".." (or an empty name) finds nothing, so a lookup never leaves the bundle folder.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type) const;
  // The same inside one subfolder of the bundle, itself a plain name (empty = the bundle folder).
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                       std::string_view subdirectory) const;

  // Languages in order of preference for string tables. By default the info value
  // "CFBundleDevelopmentRegion" only; setPreferredLanguages puts the given languages before it.
  void setPreferredLanguages(std::vector<std::string> languages);
  std::vector<std::string> preferredLanguages() const;

  // The text of `key` in string table `table` ("Localizable" when empty) of the first preferred
  // language that has that table ("zh-Hans-CN" also tries "zh-Hans", then "zh"). The key itself when
  // the table or the key is missing or the entry is not a text. Tables are read once and kept.
  std::string localizedString(const std::string& key, const std::string& table = "") const;

  // The property list resource "<name>.<type>" converted to a Value (see propertyListFromData);
  // absent when it is missing or not a property list.
  Value propertyListForResource(std::string_view name, std::string_view type = "plist") const;

 private:
  std::filesystem::path root_;
  mutable std::once_flag infoOnce_;
  mutable Value info_;
  mutable std::mutex mutex_;  // guards the fields below
  std::vector<std::string> languages_;
  mutable std::unordered_map<std::string, std::optional<Value>> tables_;  // "<lang>/<table>" -> table

  const Value* stringTable(const std::string& language, const std::string& table) const;
};

// A property list (XML or binary, detected from the bytes) converted to a Value: dictionary ->
// dictionary, array -> array, string -> text, integer -> integer, real -> floating point number,
// boolean -> boolean, date -> seconds since 1970 (floating point), data -> its base64 text (standard
// alphabet with padding), keyed-archive uid -> integer. Absent when the bytes are not a property list.
Value propertyListFromData(std::string_view bytes);
// The same for a file; absent when it cannot be read.
Value propertyListWithContentsOfFile(const std::filesystem::path& path);

}  // namespace os
