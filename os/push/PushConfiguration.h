#pragma once
// Process-wide settings of the push client: the network configuration the app gives before any
// client starts, the routing-policy provider that tells a client where its broker is, and the
// client's timing.
//
// Where a client connects, in this order:
//   1. the environment variable COURIER_PUSH_BROKER="host:port" ("[v6-address]:port" for IPv6),
//      with COURIER_PUSH_TLS=1 for a TLS connection (plain TCP otherwise). This is how the local
//      sandbox and the tests point the app at a broker on another port than the deployed one.
//   2. the routing-policy provider: the first aisle of the policy it gives for the client's host
//      (address, port, encrypted).
// With neither, a start fails and every pending operation is told so (ErrorCode::noEndpoint).
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace os::push {

// One way to reach a host: the transport the provider names, an address and a port, and whether the
// connection is encrypted. The client speaks MQTT on it whatever `protocol` says.
struct Aisle {
  std::string protocol;
  std::string address;
  int port = 0;  // 0: the default port (8883 encrypted, 1883 plain)
  bool encrypted = false;
};

struct RoutingPolicy {
  int type = 0;
  std::string host;
  std::vector<Aisle> aisles;  // the first one is used
};

// Implemented by the app. Called on the client's own thread, before each connection attempt
// (policy and scheme) and after it (status of the aisle used).
class RoutingPolicyProvider {
 public:
  virtual ~RoutingPolicyProvider() = default;
  virtual std::optional<RoutingPolicy> policyForHost(const std::string& host, const std::string& scheme,
                                                     bool acceleration, bool successAisle) = 0;
  virtual std::optional<std::string> schemeForHost(const std::string& host) = 0;
  // A name to look the host up under instead of the host itself.
  virtual std::optional<std::string> canonicalNameForHost(const std::string& /*host*/) { return std::nullopt; }
  // The aisle just connected (usable) or failed or was lost (not usable).
  virtual void aisleStatusChanged(const std::string& /*host*/, const Aisle& /*aisle*/, bool /*usable*/) {}
};

struct NetworkConfiguration {                 // process-wide; set before clients start
  std::optional<int> environment;             // 0, 1, 2 or unset; reported in the app registration
  std::map<int, std::string> centreHosts;     // environment -> centre host name
  std::map<int, std::vector<std::string>> centreAddresses;  // environment -> address list
  std::string clusterPublicKeyMode;           // e.g. "OPEN"; stored and reported
  int prebuiltConnections = 0;                // stored and reported
  std::string appKey;                         // names the app in the client id and every topic
  std::optional<std::string> appSecret;       // when given and not empty: the MQTT password
  bool securityComponentEnabled = true;       // stored and reported
  std::weak_ptr<RoutingPolicyProvider> routingPolicyProvider;
};

// Replaces the configuration. Clients read it at each connection attempt.
void configure(NetworkConfiguration configuration);
NetworkConfiguration configuration();

// How long things may take. Process-wide; read when an operation is made or a connection attempted.
struct Timing {
  double operationTimeout = 10;   // an operation not confirmed by the broker by then fails (timedOut)
  double connectTimeout = 10;     // a connection attempt without the broker's answer by then is dropped
  double reconnectDelay = 0.5;    // wait after the first failed attempt; doubles after each further one
  double reconnectDelayMax = 4;   // ... up to this; each wait is drawn between half of it and all of it
  int keepAlive = 20;             // MQTT keep-alive in seconds (5 to 20: a dead link is noticed soon)
};
void setTiming(Timing timing);
Timing timing();

// How much the client keeps of deliveries that arrive before the binds that take them (a resumed
// session hands over what the broker queued as soon as the connection is accepted, which is before
// the app has bound its user and services again). Past either bound the oldest is dropped.
// Process-wide; read when a delivery is kept.
struct Limits {
  std::size_t heldDeliveries = 20000;
  std::size_t heldBytes = 32u << 20;  // topics and payloads
};
void setLimits(Limits limits);
Limits limits();

}  // namespace os::push
