#pragma once
// Dynamic values: dictionaries, arrays, numbers, texts, booleans and absent (null).
// Dictionaries keep their keys in ascending order, so every printed or iterated dictionary is sorted.
// Threads: a value is not shared between threads unless copied; the description hooks run on
// whichever thread prints, so they must be thread-safe.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace os {

using Value = nlohmann::json;

// Integer value of a value: numbers are truncated toward zero (and clamped), booleans give 0/1,
// texts give their leading decimal digits with an optional sign (clamped on overflow, 0 when none),
// everything else 0.
long long longLongValue(const Value& v);
int intValue(const Value& v);
long long longLongValue(std::string_view text);
int intValue(std::string_view text);
inline long long longLongValue(const std::string& text) { return longLongValue(std::string_view(text)); }
inline long long longLongValue(const char* text) { return longLongValue(std::string_view(text ? text : "")); }
inline int intValue(const std::string& text) { return intValue(std::string_view(text)); }
inline int intValue(const char* text) { return intValue(std::string_view(text ? text : "")); }

// Double value: numbers as they are, booleans 0/1, texts by their leading decimal number (0 when none).
double doubleValue(const Value& v);
double doubleValue(std::string_view text);
inline double doubleValue(const std::string& text) { return doubleValue(std::string_view(text)); }
inline double doubleValue(const char* text) { return doubleValue(std::string_view(text ? text : "")); }

// Truth value: JSON true, a non-zero number, texts "true"/"yes" (any case) or starting with a non-zero
// digit (after optional whitespace and sign), everything else false.
bool boolValue(const Value& v);
bool boolValue(std::string_view text);
inline bool boolValue(const std::string& text) { return boolValue(std::string_view(text)); }
inline bool boolValue(const char* text) { return boolValue(std::string_view(text ? text : "")); }

// Text of a scalar as the platform prints a number or text: 1 -> "1", 1.5 -> "1.5", true -> "1",
// a text stays itself, absent -> "". Dictionaries and arrays give their description.
std::string stringValue(const Value& v);

// Compact JSON text (no spaces, keys sorted, UTF-8 kept as is).
std::string jsonText(const Value& v);
// Parses JSON text; absent (null) when the text is not JSON. `ok` tells the two nulls apart.
Value parseJSON(std::string_view text, bool* ok = nullptr);
// What the parser finds wrong with a text, in its own words ("syntax error while parsing value -
// invalid literal; last read: 'x'; ..."), or "nested too deeply" past the nesting limit that
// parseJSON keeps; empty when the text is JSON. Builds no value.
std::string parseJSONError(std::string_view text);

// Printed form of a value as "%@" shows it. Absent prints "(null)", texts print as they are,
// numbers as stringValue. Dictionaries and arrays print in the platform's form unless the app has
// installed its own printer for them (the app replaces both process-wide).
std::string description(const Value& v);
using DescriptionHook = std::function<std::string(const Value&)>;
void setDictionaryDescriptionHook(DescriptionHook hook);  // empty hook restores the platform form
void setArrayDescriptionHook(DescriptionHook hook);

// Lookups that never throw: absent when the key is missing or the value is not a dictionary.
const Value& valueForKey(const Value& dict, const std::string& key);
// Text of an entry when it is a text or a number; absent otherwise.
std::optional<std::string> optionalString(const Value& dict, const std::string& key);

}  // namespace os
