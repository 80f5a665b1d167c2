#pragma once
// User defaults: small persistent key-value stores of the app.
//
// The standard store and each named suite are one JSON object in a file under the app home
// (Library/Preferences/<suite name>.json; the standard store is named after the bundle identifier).
// Every UserDefaults object of the same suite works on the same shared store, so a value set
// through one is seen at once through every other. The file is read when the store is first used
// and written, atomically, by synchronize(); the store is locked, so any thread may use it.
//
// A file that does not read whole (a bad escape in one value, a file cut off, not a dictionary) is
// never lost: a copy is kept aside beside it ("<file>.damaged-<digest of its bytes>"), every key whose
// value reads is kept (readableStore), what was left out is reported (setDamageReporter), and the next
// synchronize writes the keys that read. Should the copy fail, the file is never written over. A file
// that cannot be read at all is moved aside ("<file>.unreadable-<ms>"); one that cannot be moved is never
// written over. At most kCopiesKeptAside such copies of one store are kept, the newest: a phone whose file
// is damaged again and again does not fill up with copies of it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  // What a store's text holds that reads: every top-level key whose value reads on its own, however
  // damaged the rest (a value that does not read, a cut-off end, a key that does not read); `dropped`
  // gets the keys (or a word for the part) left out, `whole` whether the text read whole as a
  // dictionary. Time and memory linear in the text.
  static Value readableStore(std::string_view text, std::vector<std::string>* dropped = nullptr, bool* whole = nullptr);
  // How many copies of one store's damaged or unreadable files are kept aside; the older go.
  static constexpr int kCopiesKeptAside = 3;
  // Removes every copy kept aside of every store (damaged and unreadable files), for whatever they hold
  // of a courier who signs out: what of them read is in the live stores already. How many went.
  static int removeCopiesKeptAside();

  // Where reports of damaged stores go (the app's log); those made before it is set come to it then.
  // Called on the thread that loaded the store (or the setter's, for the waiting ones).
  static void setDamageReporter(std::function<void(const std::string&)> reporter);

  // Forgets every loaded store after writing what was changed, as an orderly exit of the app does;
  // the next use of any UserDefaults reads its file again. Between tests and to simulate a relaunch.
  static void resetStandardUserDefaults();

  struct Store;  // the shared state of one suite (internal)

 private:
  std::shared_ptr<Store> store() const;
  std::string suite_;
};

}  // namespace os
