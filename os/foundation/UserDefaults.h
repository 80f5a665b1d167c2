#pragma once
// User defaults: small persistent key-value stores of the app.
//
// The standard store and each named suite are one JSON object in a file under the app home
// (Library/Preferences/<suite name>.json; the standard store is named after the bundle identifier).
// Every UserDefaults object of the same suite works on the same shared store, so a value set
// through one is seen at once through every other. The file is read when the store is first used
// and written, atomically, by synchronize(); the store is locked, so any thread may use it.
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Value.h"

namespace os {

class UserDefaults {
 public:
  // The standard store.
  static UserDefaults& standardUserDefaults();
  // A handle on the named suite; an empty name gives the standard store.
  explicit UserDefaults(std::string suiteName = {});

  const std::string& suiteName() const { return suite_; }

  // The stored value, absent (null) when the key is not set.
  Value objectForKey(const std::string& key) const;
  // A text value as it is and a number as its text; absent for anything else.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // Numbers, booleans and texts read as the platform reads them; 0 / false when unset.
  long long integerForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  // The value when it is an array / a dictionary; absent (null) otherwise.
  Value arrayForKey(const std::string& key) const;
  Value dictionaryForKey(const std::string& key) const;

  // Setting an absent (null) value removes the key. Texts go through setObject.
  void setObject(const Value& value, const std::string& key);
  void setInteger(long long value, const std::string& key);
  void setBool(bool value, const std::string& key);
  void setDouble(double value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  // Every key and value of the store, as a dictionary.
  Value dictionaryRepresentation() const;

  // Writes the store to its file atomically when it has changed since it was read or last written.
  // Returns whether the file now holds the store.
  bool synchronize();

  // The file of a suite.
  static std::string filePathForSuite(const std::string& suiteName);
  // The name of the standard store's file: the bundle identifier ("CFBundleIdentifier" of
  // $COURIER_RESOURCES/Info.json), or the name set here.
  static std::string standardSuiteName();
  static void setStandardSuiteName(std::string name);  // empty restores the bundle identifier

  // Forgets every loaded store after writing what was changed, as an orderly exit of the app does;
  // the next use of any UserDefaults reads its file again. Between tests and to simulate a relaunch.
  static void resetStandardUserDefaults();

  struct Store;  // the shared state of one suite (internal)

 private:
  std::shared_ptr<Store> store() const;
  std::string suite_;
};

}  // namespace os
