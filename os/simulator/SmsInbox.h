#pragma once
// The simulated phone's SMS: the phone of COURIER_PHONE_NUMBER receives the texts the service side
// sends to its numbers, over the broker named by COURIER_PUSH_BROKER ("host:port"), topics
// "sandbox/sms/<number>" (payload {"mobile", "text"}), with the broker login of the JSON file named by
// COURIER_PHONE_BROKER_FILE ({"username", "password"}): the login of this phone alone, which the broker
// lets read the texts of the phone's own numbers only (its account's number, and one the account binds
// later). With a login the phone asks for every SMS topic and gets what its login may read; without one,
// its own number's topic. Each text reaches the handler on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace os::simulator {

class SmsInbox {
 public:
  using Handler = std::function<void(const std::string& text)>;

  // Connects in the background (and keeps reconnecting); nullptr when the number or the broker is not
  // set, or the broker address cannot be read.
  static std::unique_ptr<SmsInbox> fromEnvironment(Handler handler);
  // login: this phone's user name and password on the broker (none: anonymous).
  SmsInbox(std::string host, int port, std::string number, Handler handler,
           std::optional<std::pair<std::string, std::string>> login = std::nullopt);
  ~SmsInbox();
  SmsInbox(const SmsInbox&) = delete;
  SmsInbox& operator=(const SmsInbox&) = delete;

  const std::string& number() const { return number_; }
  // Whether the broker has confirmed the subscription: a text sent before then is not received (the
  // broker keeps nothing for a phone that is not listening). Any thread.
  bool isListening() const;
  // The last code (the first run of 4 to 8 digits) of a text; absent when it has none.
  static std::optional<std::string> codeIn(const std::string& text);

  struct Impl;  // the library's client and what its callbacks share

 private:
  std::string number_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace os::simulator
