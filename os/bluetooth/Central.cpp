/*
 * Implements a Bluetooth central on top of a simulated radio. CentralManager and Peripheral check
 * for the main thread and pass their work to the shared sim::Radio, which holds the devices, the
 * managers and the current links. The radio answers later through tasks and timers on the main run
 * loop, which call the delegates. Since a device or link may be gone by then, delayed link work
 * looks the device up again by identifier and checks the link id before it acts. The radio takes
 * no lock, so its state belongs to the main thread.
 */
#include "os/bluetooth/Central.h"

#include <algorithm>

#include "os/bluetooth/Simulation.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Text.h"
#include "os/foundation/ThreadChecker.h"

namespace os::bluetooth {

// Expands short UUIDs onto the Bluetooth base UUID so that both spellings compare equal: "180f"
// becomes "0000180F-0000-1000-8000-00805F9B34FB". Eight digits get the same tail, and text of
// other lengths is only upper-cased, not validated.
std::string canonicalUUID(std::string_view uuid) {
  std::string up = os::text::uppercase(uuid);
  if (up.size() == 4) return "0000" + up + "-0000-1000-8000-00805F9B34FB";
  if (up.size() == 8) return up + "-0000-1000-8000-00805F9B34FB";
  return up;
}

bool uuidEqual(std::string_view a, std::string_view b) { return canonicalUUID(a) == canonicalUUID(b); }

Peripheral::Peripheral(std::string identifier, std::optional<std::string> name, std::shared_ptr<CentralManager> manager)
    : identifier_(std::move(identifier)), name_(std::move(name)), manager_(std::move(manager)) {}

// Three bytes of each packet go to the ATT write header, so an MTU of 23 leaves 20 for the value.
// Radio::write refuses longer values by the same sum.
size_t Peripheral::maximumWriteValueLength() const { return sim::Radio::shared().mtu(identifier_) - 3; }

void Peripheral::discoverServices(const std::vector<std::string>& uuids) {
  OS_DCHECK_MAIN_THREAD();
  sim::Radio::shared().discoverServices(shared_from_this_as<Peripheral>(), uuids);
}
void Peripheral::discoverCharacteristics(const std::vector<std::string>& uuids, const ServiceRef& service) {
  OS_DCHECK_MAIN_THREAD();
  sim::Radio::shared().discoverCharacteristics(shared_from_this_as<Peripheral>(), service, uuids);
}
void Peripheral::writeValueWithResponse(const std::string& bytes, const CharacteristicRef& characteristic) {
  OS_DCHECK_MAIN_THREAD();
  sim::Radio::shared().write(shared_from_this_as<Peripheral>(), characteristic, bytes);
}
void Peripheral::setNotifyValue(bool enabled, const CharacteristicRef& characteristic) {
  OS_DCHECK_MAIN_THREAD();
  sim::Radio::shared().setNotify(shared_from_this_as<Peripheral>(), characteristic, enabled);
}
void Peripheral::readRSSI() {
  OS_DCHECK_MAIN_THREAD();
  sim::Radio::shared().readRSSI(shared_from_this_as<Peripheral>());
}

std::shared_ptr<CentralManager> CentralManager::create(std::weak_ptr<CentralManagerDelegate> delegate) {
  OS_DCHECK_MAIN_THREAD();
  auto manager = std::make_shared<CentralManager>();
  manager->delegate_ = std::move(delegate);
  sim::Radio::shared().registerManager(manager);
  return manager;
}

CentralManager::~CentralManager() = default;

void CentralManager::scanForPeripherals(bool allowDuplicates) {
  OS_DCHECK_MAIN_THREAD();
  // A new manager is not powered on until its first state callback, so a scan requested before
  // that is ignored and must be asked for again.
  if (state_ != ManagerState::poweredOn) return;
  scanning_ = true;
  allowDuplicates_ = allowDuplicates;
  // Forgetting the reported identifiers lets a new scan report devices that the previous one had
  // already found.
  reportedThisScan_.clear();
  sim::Radio::shared().managerScanChanged();
}

void CentralManager::stopScan() {
  OS_DCHECK_MAIN_THREAD();
  scanning_ = false;
  sim::Radio::shared().managerScanChanged();
}

void CentralManager::connectPeripheral(const PeripheralRef& peripheral) {
  OS_DCHECK_MAIN_THREAD();
  if (!peripheral) return;
  // Connection results reach the delegate through this field. peripheralFor() creates peripherals
  // without a manager, so it has to be set before the radio starts the attempt.
  peripheral->manager_ = shared_from_this_as<CentralManager>();
  sim::Radio::shared().connect(peripheral);
}

void CentralManager::cancelPeripheralConnection(const PeripheralRef& peripheral) {
  OS_DCHECK_MAIN_THREAD();
  if (peripheral) sim::Radio::shared().cancel(peripheral);
}

// Hands out the same object for an identifier as long as someone still holds it, so the link test
// by pointer in the radio keeps working across scans. known_ holds weak references only; expired
// ones are swept here, and the name is refreshed on each sighting.
PeripheralRef CentralManager::peripheralFor(const std::string& identifier, const std::optional<std::string>& name) {
  known_.erase(std::remove_if(known_.begin(), known_.end(), [](const auto& w) { return w.expired(); }), known_.end());
  for (const auto& w : known_)
    if (auto p = w.lock(); p && p->identifier() == identifier) {
      p->name_ = name;
      return p;
    }
  auto p = std::make_shared<Peripheral>(identifier, name, nullptr);
  known_.push_back(p);
  return p;
}

namespace sim {
namespace {
double now() { return os::Date::now().timeIntervalSince1970(); }
ErrorRef error(int code, const char* text) { return makeError(kErrorDomain, code, text); }
}  // namespace

Radio& Radio::shared() {
  static Radio radio;
  return radio;
}

// Timers are invalidated before their entries go, and delegates are not told. nextLinkId_ is not
// rewound, so delayed work from an earlier link cannot match a link made after the reset.
void Radio::reset() {
  for (auto& [id, e] : devices_)
    if (e.advertiser) e.advertiser->invalidate();
  devices_.clear();
  managers_.clear();
  powered_ = true;
}

// Searches linearly because identifiers match by canonical UUID, not by exact text. Callers
// therefore carry on with description.identifier, the spelling used as the map key.
Radio::Entry* Radio::entry(const std::string& identifier) {
  for (auto& [id, e] : devices_)
    if (uuidEqual(id, identifier)) return &e;
  return nullptr;
}
const Radio::Entry* Radio::entry(const std::string& identifier) const {
  return const_cast<Radio*>(this)->entry(identifier);
}

void Radio::addDevice(std::shared_ptr<Device> device) {
  Entry e;
  e.description = device->description();
  e.device = std::move(device);
  auto id = e.description.identifier;
  devices_[id] = std::move(e);
  // A scan may already be running, in which case the new device has to start advertising now.
  updateAdvertising(devices_[id]);
}

void Radio::removeDevice(const std::string& identifier) {
  if (auto* e = entry(identifier)) {
    // The link goes down while the entry still exists, because linkDown() uses its device and may
    // start advertising again. The timer is therefore invalidated after this call, not before.
    linkDown(*e, error(kErrorConnectionLost, "The connection has timed out unexpectedly."));
    if (e->advertiser) e->advertiser->invalidate();
    devices_.erase(e->description.identifier);
  }
}

void Radio::registerManager(const std::shared_ptr<CentralManager>& manager) {
  managers_.push_back(manager);
  manager->state_ = ManagerState::unknown;
  std::weak_ptr<CentralManager> weak = manager;
  // The first state report waits for a later turn of the main loop, so create() has returned
  // before the delegate hears of it. The weak reference keeps the queued task from prolonging the
  // manager's life.
  RunLoop::main().async([this, weak] {
    auto m = weak.lock();
    if (!m) return;
    m->state_ = powered_ ? ManagerState::poweredOn : ManagerState::poweredOff;
    if (auto d = m->delegate()) d->centralManagerDidUpdateState(*m);
  });
}

void Radio::setPoweredOn(bool on) {
  if (powered_ == on) return;
  // Set before the links are dropped: linkDown() updates advertising, and with the old value a
  // scanned device would start again.
  powered_ = on;
  if (!on)
    for (auto& [id, e] : devices_) linkDown(e, error(kErrorPoweredOff, "Bluetooth is powered off."));
  managers_.erase(std::remove_if(managers_.begin(), managers_.end(), [](const auto& w) { return w.expired(); }),
                  managers_.end());
  for (const auto& w : managers_) {
    RunLoop::main().async([w, on] {
      auto m = w.lock();
      if (!m) return;
      m->state_ = on ? ManagerState::poweredOn : ManagerState::poweredOff;
      // Powering off ends the scan for good; the app has to scan again after the radio comes back.
      if (!on) m->scanning_ = false;
      if (auto d = m->delegate()) d->centralManagerDidUpdateState(*m);
    });
  }
  for (auto& [id, e] : devices_) updateAdvertising(e);
}

void Radio::managerScanChanged() {
  for (auto& [id, e] : devices_) updateAdvertising(e);
}

// A device advertises on its interval while the radio is on, it is not connected and some central
// scans; every advertisement goes to every scanning central.
void Radio::updateAdvertising(Entry& e) {
  bool anyScanning = false;
  for (const auto& w : managers_)
    if (auto m = w.lock(); m && m->scanning_) anyScanning = true;
  const bool should = powered_ && !e.linked && anyScanning;
  if (should && !e.advertiser) {
    std::string id = e.description.identifier;
    e.advertiser = RunLoop::main().scheduleTimer(e.description.advertisingInterval, true, [this, id](Timer&) {
      if (auto* en = entry(id)) advertise(*en);
    });
    // The repeating timer first fires after a full interval, so one advertisement is sent at the
    // next turn. If the scan has stopped by then, advertiser is null and nothing goes out.
    std::string first = id;
    RunLoop::main().async([this, first] {
      if (auto* en = entry(first); en && en->advertiser) advertise(*en);
    });
  } else if (!should && e.advertiser) {
    e.advertiser->invalidate();
    e.advertiser = nullptr;
  }
}

void Radio::advertise(Entry& e) {
  if (!powered_ || e.linked) return;
  // Iterates over a copy, because a delegate may create another manager during its callback, and
  // that appends to managers_.
  auto managers = managers_;
  for (const auto& w : managers) {
    auto m = w.lock();
    if (!m || !m->scanning_ || m->state_ != ManagerState::poweredOn) continue;
    const auto& id = e.description.identifier;
    if (!m->allowDuplicates_) {
      if (std::find(m->reportedThisScan_.begin(), m->reportedThisScan_.end(), id) != m->reportedThisScan_.end())
        continue;
      m->reportedThisScan_.push_back(id);
    }
    auto p = m->peripheralFor(id, e.description.name);
    os::Value adv = os::Value::object();
    if (e.description.name) adv["kCBAdvDataLocalName"] = *e.description.name;
    adv["kCBAdvDataIsConnectable"] = true;
    if (auto d = m->delegate()) d->centralManagerDidDiscoverPeripheral(*m, p, adv, e.description.rssi);
  }
}

// Tells whether delayed work still belongs to the link it was started on. The pointer alone is not
// enough: if p drops link 5 and reconnects as link 6, work from link 5 finds the same p but the
// wrong id and is discarded.
bool Radio::alive(const Entry& e, const PeripheralRef& p, uint64_t linkId) const {
  return e.linked == p && e.linkId == linkId && p->state_ == PeripheralState::connected;
}

// Marks the peripheral as connecting and settles the outcome once the connect latency has passed.
// The failure flag, the power state and a competing link are judged at that later moment, not at
// the call.
void Radio::connect(const PeripheralRef& p) {
  auto* e = entry(p->identifier());
  if (!powered_ || !e) return;  // never in range: the attempt stays pending, as on a phone
  if (e->linked == p) return;
  p->state_ = PeripheralState::connecting;
  std::string id = e->description.identifier;
  RunLoop::main().after(e->figures.connectLatency, [this, p, id] {
    auto* en = entry(id);
    auto m = p->manager_;
    // cancel() ends a pending attempt just by changing the state, which this test notices; the
    // delegate then gets neither success nor failure.
    if (p->state_ != PeripheralState::connecting || !m) return;
    if (!en || !powered_ || en->connectFailure || en->linked) {
      p->state_ = PeripheralState::disconnected;
      if (auto d = m->delegate())
        d->centralManagerDidFailToConnectPeripheral(*m, p, error(kErrorConnectionFailed, "Failed to connect to peripheral."));
      return;
    }
    en->linked = p;
    en->linkId = nextLinkId_++;
    // A new link starts with a free channel and does not queue behind writes from the previous
    // one. The services are cleared below, so they must be discovered again after each connection.
    en->busyUntil = 0;
    p->linkId_ = en->linkId;
    p->state_ = PeripheralState::connected;
    p->services_.clear();
    updateAdvertising(*en);
    en->device->deviceDidConnect();
    if (auto d = m->delegate()) d->centralManagerDidConnectPeripheral(*m, p);
  });
}

// Ends a link whatever the cause; a null err means the app itself cancelled. The local p keeps the
// peripheral alive after the entry lets go of it, and the delegate is told in a later turn.
void Radio::linkDown(Entry& e, ErrorRef err) {
  auto p = e.linked;
  if (!p) return;
  // Cleared before the device is informed, so a device that calls notify() or dropLink() from its
  // disconnect callback finds no link and nothing happens twice.
  e.linked = nullptr;
  e.linkId = 0;
  e.dropAfter.reset();
  p->state_ = PeripheralState::disconnected;
  for (auto& s : p->services_)
    for (auto& c : s->characteristics) c->isNotifying = false;
  e.device->deviceDidDisconnect();
  updateAdvertising(e);
  RunLoop::main().async([p, err] {
    auto m = p->manager_;
    if (!m) return;
    if (auto d = m->delegate()) d->centralManagerDidDisconnectPeripheral(*m, p, err);
  });
}

void Radio::cancel(const PeripheralRef& p) {
  auto* e = entry(p->identifier());
  // No link exists yet, so there is nothing to take down and no disconnect callback follows.
  if (p->state_ == PeripheralState::connecting) {
    p->state_ = PeripheralState::disconnected;
    return;
  }
  if (e && e->linked == p) linkDown(*e, nullptr);
}

void Radio::dropLink(const std::string& identifier) {
  if (auto* e = entry(identifier))
    linkDown(*e, error(kErrorConnectionLost, "The connection has timed out unexpectedly."));
}

void Radio::discoverServices(const PeripheralRef& p, std::vector<std::string> uuids) {
  auto* e = entry(p->identifier());
  if (!e || e->linked != p) return;
  uint64_t link = e->linkId;
  std::string id = e->description.identifier;
  RunLoop::main().after(e->figures.acknowledgementLatency, [this, p, link, id, uuids] {
    auto* en = entry(id);
    if (!en || !alive(*en, p, link)) return;
    // Each discovery replaces the earlier Service objects. The new ones have no characteristics
    // until discoverCharacteristics() fills them, and an empty uuids list selects every service.
    p->services_.clear();
    for (const auto& s : en->description.services) {
      bool wanted = uuids.empty() ||
                    std::any_of(uuids.begin(), uuids.end(), [&](const auto& u) { return uuidEqual(u, s.uuid); });
      if (wanted) p->services_.push_back(std::make_shared<Service>(Service{s.uuid, {}}));
    }
    if (auto d = p->delegate()) d->peripheralDidDiscoverServices(*p, nullptr);
  });
}

void Radio::discoverCharacteristics(const PeripheralRef& p, const ServiceRef& service, std::vector<std::string> uuids) {
  auto* e = entry(p->identifier());
  if (!e || e->linked != p || !service) return;
  uint64_t link = e->linkId;
  std::string id = e->description.identifier;
  RunLoop::main().after(e->figures.acknowledgementLatency, [this, p, link, id, service, uuids] {
    auto* en = entry(id);
    if (!en || !alive(*en, p, link)) return;
    // Fills the caller's service object in place. The characteristics are new objects that start
    // with notifications off, so a subscription has to be requested again on them.
    service->characteristics.clear();
    for (const auto& s : en->description.services) {
      if (!uuidEqual(s.uuid, service->uuid)) continue;
      for (const auto& c : s.characteristics) {
        bool wanted = uuids.empty() ||
                      std::any_of(uuids.begin(), uuids.end(), [&](const auto& u) { return uuidEqual(u, c.uuid); });
        if (wanted)
          service->characteristics.push_back(
              std::make_shared<Characteristic>(Characteristic{c.uuid, s.uuid, c.write, c.notify, false, {}}));
      }
    }
    if (auto d = p->delegate()) d->peripheralDidDiscoverCharacteristicsForService(*p, service, nullptr);
  });
}

size_t Radio::mtu(const std::string& identifier) const {
  const auto* e = entry(identifier);
  // An unknown device gets 23, the default ATT MTU of Bluetooth LE.
  return e ? e->figures.mtu : 23;
}

void Radio::write(const PeripheralRef& p, const CharacteristicRef& c, std::string bytes) {
  auto* e = entry(p->identifier());
  if (!e || e->linked != p || !c) {
    // Even this immediate failure is reported in a later turn, so the delegate is not called from
    // inside the write call.
    RunLoop::main().async([p, c] {
      if (auto d = p->delegate())
        d->peripheralDidWriteValueForCharacteristic(*p, c, error(kErrorNotConnected, "The peripheral is not connected."));
    });
    return;
  }
  uint64_t link = e->linkId;
  std::string id = e->description.identifier;
  // A refusal is decided now but delivered after the same delay as a success, and the refused
  // bytes still take up airtime. With an MTU of 185, for example, 182 bytes pass and 183 are too
  // long.
  ErrorRef refused;
  if (!c->canWrite) refused = error(kErrorWriteFailed, "Writing is not permitted.");
  else if (bytes.size() + 3 > e->figures.mtu) refused = error(kErrorValueTooLong, "The value's length is invalid.");
  else if (e->writeError) refused = error(kErrorWriteFailed, "The write failed.");
  // The air carries one write at a time: this one starts when the previous one has left.
  const double start = std::max(now(), e->busyUntil);
  // At 1000 bytes a second, 100 bytes take 0.1 s. Two such writes issued together on an idle link
  // start at 0 and 0.1 s; with an acknowledgement latency of 0.03 s they are answered at 0.13 and
  // 0.23 s. The latency is left out of busyUntil, so it does not hold up the next write. A rate of
  // zero or less means no airtime.
  const double airtime = e->figures.bytesPerSecond > 0 ? static_cast<double>(bytes.size()) / e->figures.bytesPerSecond : 0;
  e->busyUntil = start + airtime;
  const double delay = (start - now()) + airtime + e->figures.acknowledgementLatency;
  RunLoop::main().after(delay, [this, p, c, link, id, bytes, refused] {
    auto* en = entry(id);
    if (!en || !alive(*en, p, link)) return;  // the link went down: no acknowledgement
    if (!refused) {
      if (en->dropAfter) {
        // With a limit of 50 and writes of 20 bytes, the remainder falls to 30 and then 10, and
        // the third write cuts the link. That write is neither logged nor handed to the device,
        // and it gets no acknowledgement.
        if (bytes.size() >= *en->dropAfter) {
          linkDown(*en, error(kErrorConnectionLost, "The connection has timed out unexpectedly."));
          return;
        }
        *en->dropAfter -= bytes.size();
      }
      en->log.push_back(Write{c->uuid, bytes, now()});
      en->device->deviceDidReceiveWrite(c->uuid, bytes);
      // The device may have dropped the link while handling the bytes; then the write stays
      // unanswered.
      if (!alive(*en, p, link)) return;
    }
    if (auto d = p->delegate()) d->peripheralDidWriteValueForCharacteristic(*p, c, refused);
  });
}

void Radio::setNotify(const PeripheralRef& p, const CharacteristicRef& c, bool enabled) {
  auto* e = entry(p->identifier());
  if (!e || e->linked != p || !c) return;
  uint64_t link = e->linkId;
  std::string id = e->description.identifier;
  RunLoop::main().after(e->figures.acknowledgementLatency, [this, p, c, link, id, enabled] {
    auto* en = entry(id);
    if (!en || !alive(*en, p, link)) return;
    // A characteristic without notification support stays off, and its delegate gets an error even
    // when the request was to disable.
    c->isNotifying = enabled && c->canNotify;
    if (auto d = p->delegate())
      d->peripheralDidUpdateNotificationStateForCharacteristic(
          *p, c, c->canNotify ? nullptr : error(kErrorWriteFailed, "Notifications are not supported."));
  });
}

void Radio::notify(const std::string& identifier, const std::string& characteristic, const std::string& bytes) {
  auto* e = entry(identifier);
  // Loss is decided when the device sends, so changing the flag later does not affect a
  // notification already on its way.
  if (!e || !e->linked || e->notificationsLost) return;
  auto p = e->linked;
  uint64_t link = e->linkId;
  std::string id = e->description.identifier;
  RunLoop::main().after(e->figures.notifyDelay, [this, p, link, id, characteristic, bytes] {
    auto* en = entry(id);
    if (!en || !alive(*en, p, link)) return;
    for (auto& s : p->services_)
      for (auto& c : s->characteristics)
        if (uuidEqual(c->uuid, characteristic) && c->isNotifying) {
          c->value = bytes;
          if (auto d = p->delegate()) d->peripheralDidUpdateValueForCharacteristic(*p, c, nullptr);
          return;
        }
  });
}

void Radio::readRSSI(const PeripheralRef& p) {
  auto* e = entry(p->identifier());
  if (!e || e->linked != p) return;
  uint64_t link = e->linkId;
  std::string id = e->description.identifier;
  RunLoop::main().after(e->figures.acknowledgementLatency, [this, p, link, id] {
    auto* en = entry(id);
    if (!en || !alive(*en, p, link)) return;
    // The strength is read when the answer is due, so a setRSSI() made during the latency already
    // shows.
    if (auto d = p->delegate()) d->peripheralDidReadRSSI(*p, en->description.rssi, nullptr);
  });
}

void Radio::setRSSI(const std::string& identifier, int rssi) {
  if (auto* e = entry(identifier)) e->description.rssi = rssi;
}
void Radio::setLinkFigures(const std::string& identifier, LinkFigures figures) {
  // Replaces all figures at once. Work already scheduled keeps the delay it was given.
  if (auto* e = entry(identifier)) e->figures = figures;
}
LinkFigures Radio::linkFigures(const std::string& identifier) const {
  const auto* e = entry(identifier);
  return e ? e->figures : LinkFigures{};
}
void Radio::setWriteError(const std::string& identifier, bool fail) {
  if (auto* e = entry(identifier)) e->writeError = fail;
}
void Radio::dropLinkAfterBytes(const std::string& identifier, size_t bytes) {
  // Counting starts with the next write to arrive. linkDown() clears the limit, so it serves one
  // link; set while disconnected, it applies to the next one.
  if (auto* e = entry(identifier)) e->dropAfter = bytes;
}
void Radio::setConnectFailure(const std::string& identifier, bool fail) {
  if (auto* e = entry(identifier)) e->connectFailure = fail;
}
void Radio::setNotificationsLost(const std::string& identifier, bool lost) {
  if (auto* e = entry(identifier)) e->notificationsLost = lost;
}
bool Radio::isConnected(const std::string& identifier) const {
  const auto* e = entry(identifier);
  return e && e->linked;
}
// Returns a reference to the live log, which grows with later writes and is valid only while the
// device stays registered. Unknown devices share one empty list.
const std::vector<Write>& Radio::writeLog(const std::string& identifier) const {
  static const std::vector<Write> none;
  const auto* e = entry(identifier);
  return e ? e->log : none;
}
void Radio::clearWriteLog(const std::string& identifier) {
  if (auto* e = entry(identifier)) e->log.clear();
}

}  // namespace sim
}  // namespace os::bluetooth
