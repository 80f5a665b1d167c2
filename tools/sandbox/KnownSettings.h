#pragma once
// The settings `courier-sandbox set` may change (docs/sandbox.md, Settings): each key the sandbox reads
// with the values it takes. Any other key (the sandbox's own entries among them: ports, ids, fixture
// marks, secrets) and any ill-formed value is refused, so a typing error never lands in the state as a
// setting nothing reads, nor as a value the reader quietly replaces with its default.
#include <optional>
#include <string>

namespace sandbox::cli {

// Why KEY cannot be set to VALUE, or nothing when it can.
std::optional<std::string> settingRefusal(const std::string& key, const std::string& value);

}  // namespace sandbox::cli
