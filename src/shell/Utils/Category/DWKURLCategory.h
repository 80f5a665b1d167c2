#pragma once
// The shell's URL helpers (NSURL(DWK)). URLs are their absolute text. Any thread.
#include <filesystem>
#include <optional>
#include <string>

#include "os/foundation/LinkDetector.h"
#include "os/foundation/Value.h"

// The shared link detector.
os::LinkDetector& shareDataDetector();
// Whether the text is a well-formed URL (absolute or relative): only characters that may stand in a
// URL, percent escapes complete, at most one "#".
bool dwk_isWellFormedURL(const std::string& text);
// Tolerant URL: the trimmed text when it is a URL, else the first link found in it; absent for blank
// text or when nothing is found.
std::optional<std::string> dwk_URLWithString(const std::optional<std::string>& text);
bool dwk_urlValid(const std::optional<std::string>& text);
// The URL's percent-encoded query parsed as by dwk_getParams.
std::optional<os::Value> dwk_getURLParams(const std::string& url);
// The URL with its whole query replaced by "key=value" pairs of the dictionary (in its order; keys and
// values are percent-encoded where they hold characters a query cannot carry); an empty dictionary
// removes the query.
std::string dwk_urlByReplaceParamsDictionary(const std::string& url, const os::Value& params);
// Marks the file as excluded from device backup; true when it exists and the mark was set.
bool dwk_addSkipBackupAttributeToTtemAtURL(const std::filesystem::path& fileURL);
