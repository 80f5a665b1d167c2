#pragma once
// One open request of the URL router and one entry of its route map.
#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Object.h"
#include "os/foundation/URL.h"
#include "os/foundation/Value.h"

// Objects a caller hands to the page it opens, by name.
using QZCURLRouteObjects = std::map<std::string, std::any>;

// One entry of the route map: the page class that handles a URL.
class QZCURLRouteURLItem : public os::Object {
 public:
  std::optional<std::string> handleName;
  std::optional<std::string> tabName;  // read from the map, not used
  bool needModal = false;              // read from the map, not used
  long long presentationStyle = 0;     // never set by the map, never read
  long long transitionStyle = 0;
};

class QZCURLRouteRequest : public os::Object {
 public:
  std::optional<os::URL> url;
  os::Value queryParams = os::Value::object();  // the URL's query as a dictionary of texts
  QZCURLRouteObjects objectParams;
  bool animated = false;
  bool modal = false;
  std::optional<std::string> handlerClass;  // the name of the page class chosen for the URL
  std::shared_ptr<QZCURLRouteURLItem> urlItem;
};
