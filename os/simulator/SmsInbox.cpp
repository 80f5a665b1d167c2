#include "os/simulator/SmsInbox.h"

#include <mosquitto.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "os/foundation/AppHome.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"

namespace os::simulator {

struct SmsInbox::Impl {
  mosquitto* client = nullptr;
  std::string topic;
  std::atomic<bool> listening{false};
  // Shared with the callbacks, which run on the library's thread until the loop has stopped.
  std::shared_ptr<Handler> handler;
};

namespace {

void onConnect(mosquitto* client, void* data, int rc) {
  if (rc != 0) return;
  auto* impl = static_cast<SmsInbox::Impl*>(data);
  mosquitto_subscribe(client, nullptr, impl->topic.c_str(), 1);
}

void onSubscribe(mosquitto*, void* data, int, int count, const int* grantedQos) {
  auto* impl = static_cast<SmsInbox::Impl*>(data);
  // 0x80 is the broker's refusal of the subscription.
  if (count > 0 && grantedQos && grantedQos[0] != 0x80) impl->listening = true;
}

void onDisconnect(mosquitto*, void* data, int) { static_cast<SmsInbox::Impl*>(data)->listening = false; }

void onMessage(mosquitto*, void* data, const mosquitto_message* message) {
  auto* impl = static_cast<SmsInbox::Impl*>(data);
  if (!message || !message->payload || message->payloadlen <= 0) return;
  std::string payload(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
  bool ok = false;
  Value v = parseJSON(payload, &ok);
  auto text = ok ? optionalString(v, "text") : std::nullopt;
  if (!text) return;
  std::weak_ptr<SmsInbox::Handler> weak = impl->handler;
  RunLoop::main().async([weak, text = *text] {
    if (auto h = weak.lock(); h && *h) (*h)(text);
  });
}

}  // namespace

std::unique_ptr<SmsInbox> SmsInbox::fromEnvironment(Handler handler) {
  const char* number = std::getenv("COURIER_PHONE_NUMBER");
  const char* broker = std::getenv("COURIER_PUSH_BROKER");
  if (!number || !*number || !broker || !*broker) return nullptr;
  std::string address = broker;
  auto colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return nullptr;
  std::string host = address.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = std::atoi(address.c_str() + colon + 1);
  if (port <= 0 || port > 65535) return nullptr;
  std::optional<std::pair<std::string, std::string>> login;
  if (const char* file = std::getenv("COURIER_PHONE_BROKER_FILE"); file && *file) {
    auto text = AppHome::readFile(file);
    bool ok = false;
    Value v = text ? parseJSON(*text, &ok) : Value();
    auto username = ok ? optionalString(v, "username") : std::nullopt;
    auto password = ok ? optionalString(v, "password") : std::nullopt;
    if (!username || !password) return nullptr;
    login = std::make_pair(*username, *password);
  }
  return std::make_unique<SmsInbox>(host, port, number, std::move(handler), std::move(login));
}

SmsInbox::SmsInbox(std::string host, int port, std::string number, Handler handler,
                   std::optional<std::pair<std::string, std::string>> login)
    : number_(std::move(number)), impl_(std::make_unique<Impl>()) {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
  // The broker filters by login: a phone's login reads its own numbers' texts, whatever it asks for, and
  // so also gets those of a number its account binds after the phone started.
  impl_->topic = login ? std::string("sandbox/sms/+") : "sandbox/sms/" + number_;
  impl_->handler = std::make_shared<Handler>(std::move(handler));
  impl_->client = mosquitto_new(nullptr, true, impl_.get());
  if (!impl_->client) return;
  if (login) mosquitto_username_pw_set(impl_->client, login->first.c_str(), login->second.c_str());
  mosquitto_connect_callback_set(impl_->client, onConnect);
  mosquitto_message_callback_set(impl_->client, onMessage);
  mosquitto_subscribe_callback_set(impl_->client, onSubscribe);
  mosquitto_disconnect_callback_set(impl_->client, onDisconnect);
  mosquitto_reconnect_delay_set(impl_->client, 1, 10, false);
  mosquitto_connect_async(impl_->client, host.c_str(), port, 30);
  mosquitto_loop_start(impl_->client);
}

SmsInbox::~SmsInbox() {
  if (!impl_->client) return;
  // The disconnect asked for ends the network thread by itself (its waits wake for it); cancelling the
  // thread instead could leave the library's lock held by a thread that no longer exists.
  mosquitto_disconnect(impl_->client);
  mosquitto_loop_stop(impl_->client, false);
  mosquitto_destroy(impl_->client);
}

bool SmsInbox::isListening() const { return impl_->client && impl_->listening; }

std::optional<std::string> SmsInbox::codeIn(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] >= '0' && text[i] <= '9') {
      size_t j = i;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j - i >= 4 && j - i <= 8) return text.substr(i, j - i);
      i = j;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace os::simulator
