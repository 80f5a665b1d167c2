/*
 * Cuts a path to its bare file name; a leading dot stays, so ".profile" is returned whole.
 */
#include "os/log/LogMessage.h"

namespace os::log {

std::string LogMessage::fileName() const {
  auto slash = file.find_last_of("/\\");
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace os::log
