/*
 * Connects commands, buttons and text fields: a command's enabled observable drives the button,
 * and a touch on the button executes the command. Bindings are registered under a key whose
 * address identifies them, which lets a later call find, replace or remove them. Callbacks that
 * need a button, command or field later hold it weakly and do nothing once it is gone.
 */
#include "os/ui/Reactive.h"

#include "os/foundation/ThreadChecker.h"
#include "os/ui/Button.h"
#include "os/ui/TextField.h"

namespace os::ui {

namespace {

// What a button keeps of its command binding: the command and the observation of its enabled state.
class CommandBinding : public os::Object {
 public:
  CommandRef command;
  ObservationTokenRef enabled;
};

// Tokens kept with a view.
class KeptTokens : public os::Object {
 public:
  std::vector<ObservationTokenRef> tokens;
};

// The addresses serve as keys, not the values: the two objects have distinct addresses though both
// hold 0.
const char kCommandKey = 0;
const char kTokensKey = 0;

}  // namespace

std::shared_ptr<Command> Command::create(std::function<void(const Value&)> action) {
  return std::make_shared<Command>([action = std::move(action)](const Value& input, Done done) {
    if (action) action(input);
    done();
  });
}

std::shared_ptr<Command> Command::createAsync(Action action) { return std::make_shared<Command>(std::move(action)); }

bool Command::execute(const Value& input) {
  OS_DCHECK_MAIN_THREAD();
  if (!enabled_.get()) return false;
  // Disabled before the signal goes out, so a handler that calls execute() again gets false.
  executing_.set(true);
  update();
  signals_.send(input);
  // Shared by all copies of done, so a second call through another copy is ignored too.
  auto once = std::make_shared<bool>(false);
  std::weak_ptr<Command> weak = weak_from_this();
  Done done = [weak, once] {
    if (std::exchange(*once, true)) return;
    auto self = weak.lock();
    if (!self) return;
    self->executing_.set(false);
    self->update();
  };
  if (action_) action_(input, done);
  else done();
  return true;
}

void Command::setEnabledCondition(bool condition) {
  OS_DCHECK_MAIN_THREAD();
  condition_ = condition;
  update();
}

void Command::update() {
  bool now = condition_ && !executing_.get();
  // Observable notifies on each set, even an unchanged one, hence the test. If the condition turns
  // false during a run, done leaves enabled_ at false and sends no further notification.
  if (now != enabled_.get()) enabled_.set(now);
}

void bindCommand(const std::shared_ptr<Button>& button, const CommandRef& command) {
  OS_DCHECK_MAIN_THREAD();
  if (!button) return;
  button->removeTarget(&kCommandKey, ControlEvent::touchUpInside);
  // Releasing the old binding drops its token, so the earlier command no longer switches the
  // button.
  button->setAssociatedObject(&kCommandKey, nullptr);
  if (!command) {
    button->setEnabled(true);
    return;
  }
  auto binding = std::make_shared<CommandBinding>();
  binding->command = command;
  std::weak_ptr<Button> weakButton = button;
  binding->enabled = command->enabled().subscribe([weakButton](const bool& enabled) {
    if (auto b = weakButton.lock()) b->setEnabled(enabled);
  });
  std::weak_ptr<Command> weakCommand = command;
  button->addTarget(
      &kCommandKey,
      [weakCommand](Control&) {
        if (auto c = weakCommand.lock()) c->execute();
      },
      ControlEvent::touchUpInside);
  button->setAssociatedObject(&kCommandKey, binding);
}

CommandRef boundCommand(const Button& button) {
  auto binding = std::dynamic_pointer_cast<CommandBinding>(button.associatedObject(&kCommandKey));
  return binding ? binding->command : nullptr;
}

ObservationTokenRef subscribeText(const std::shared_ptr<TextField>& field,
                                  std::function<void(const std::string&)> subscriber) {
  OS_DCHECK_MAIN_THREAD();
  if (!field) return std::make_shared<ObservationToken>(nullptr);
  auto key = std::make_shared<char>(0);  // identifies this subscription's target-action pair
  auto shared = std::make_shared<std::function<void(const std::string&)>>(std::move(subscriber));
  field->addTarget(
      key.get(),
      [shared](Control& sender) {
        if (*shared) (*shared)(static_cast<TextField&>(sender).text());
      },
      ControlEvent::editingChanged);
  (*shared)(field->text());
  std::weak_ptr<TextField> weak = field;
  // Holding key keeps the char allocated, so its address can't pass to another subscription while
  // this token lives.
  return std::make_shared<ObservationToken>([weak, key, shared] {
    *shared = nullptr;
    if (auto f = weak.lock()) f->removeTarget(key.get(), ControlEvent::editingChanged);
  });
}

void keepWithView(View& view, ObservationTokenRef token) {
  auto kept = std::dynamic_pointer_cast<KeptTokens>(view.associatedObject(&kTokensKey));
  if (!kept) {
    kept = std::make_shared<KeptTokens>();
    view.setAssociatedObject(&kTokensKey, kept);
  }
  // Tokens add up here; a new one does not replace those kept before.
  kept->tokens.push_back(std::move(token));
}

}  // namespace os::ui
