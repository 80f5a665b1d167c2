/*
 * Runs a resource script as a page. initWithUrlRequest must come before viewDidLoad, because it
 * fills pageUrl_ and params_, which viewDidLoad hands to a new script instance. The instance
 * answers through callbacks that put its view on the page or record the failure. Separately, the
 * appear and disappear methods swap the navigation bar's look and put it back.
 */
#include "ui/QZCLumoViewController.h"

#include "os/foundation/Bundle.h"
#include "os/foundation/Text.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;


QZCLumoViewController::QZCLumoViewController() = default;

QZCLumoViewController::~QZCLumoViewController() {
  // The page may go away before viewDidLoad has run, so there may be no instance to destroy.
  if (instance_) instance_->destroy();
}

void QZCLumoViewController::initWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& request) {
  if (!request) return;
  const os::Value& query = request->queryParams;
  if (query.is_object() && query.contains("navTitle") && query["navTitle"].is_string())
    setTitle(query["navTitle"].get<std::string>());
  // The bundle finds plain resource names only: a name with "/", "\" or ".." finds no script.
  if (query.is_object() && query.contains("pageURL") && query["pageURL"].is_string())
    pageUrl_ = os::Bundle::mainBundle().pathForResource(query["pageURL"].get<std::string>(), "js");
  // The whole query is kept, navTitle and pageURL included; anything but an object becomes an
  // empty one, so the script's config is an object in either case.
  params_ = query.is_object() ? query : os::Value::object();
}

void QZCLumoViewController::viewDidLoad() {
  QZInternalBaseViewController::viewDidLoad();
  if (auto button = backButton()) button->setImage(Image::named("arrow_back_white"), ControlState::normal);
  setEdgesForExtendedLayout(RectEdge::none);
  instance_ = os::script::ScriptInstance::create();
  instance_->setViewController(shared_from_this_as<ViewController>());
  Rect bounds = view()->bounds();
  instance_->setFrame(Rect(0, 0, bounds.width(), bounds.height() - 64));
  // The callbacks are stored in the instance that this page owns. Capturing the page strongly
  // would close a cycle and keep the destructor from running.
  std::weak_ptr<QZCLumoViewController> weak = shared_from_this_as<QZCLumoViewController>();
  instance_->setOnCreate([weak](ViewRef created) {
    auto self = weak.lock();
    if (!self) return;
    // If the instance creates a view again, the earlier one is taken off first, so the two do not
    // lie on top of each other.
    if (self->lumoView_) self->lumoView_->removeFromSuperview();
    self->lumoView_ = created;
    self->view()->addSubview(created);
  });
  instance_->setOnFailed([weak](const os::ErrorRef& error) {
    auto self = weak.lock();
    if (!self) return;
    self->lastError_ = error;
    // Other failures are only kept in lastError_ here and put no text on the page.
    if (error->code() == os::script::kScriptErrorMissingScript) self->showMissingPage();
  });
  instance_->setRenderFinish([](ViewRef) {});
  os::Value options = os::Value::object();
  if (pageUrl_) options["bundleUrl"] = "file://" + pageUrl_->string();
  options["config"] = params_;
  // Called even when no script file was found, with an absent path and no "bundleUrl" option. The
  // callbacks are set above so that they are in place before rendering starts.
  instance_->renderWithURL(pageUrl_, options, nullptr);
}

void QZCLumoViewController::showMissingPage() {
  // One label is enough: a repeated failure leaves the first in place.
  if (missingLabel_) return;
  missingLabel_ = std::make_shared<Label>(Rect(0, 120, view()->bounds().width(), 24));
  missingLabel_->setText(std::string(kQZCLumoMissingPageText));
  missingLabel_->setTextAlignment(TextAlignment::center);
  missingLabel_->setTextColor(Color::rgb(0x999999));
  missingLabel_->setFont(Font::systemFont(15));
  view()->addSubview(missingLabel_);
}

void QZCLumoViewController::viewWillAppear(bool animated) {
  QZInternalBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) {
    auto bar = nav->navigationBar();
    // Read before the blue look goes on, as viewWillDisappear puts back exactly what is stored
    // here.
    savedBarLook_ = QZNavigationBarLook::of(*bar);
    Font font = Font::named("PingFang-SC-Regular", 20).value_or(Font::systemFont(20));
    QZNavigationBarLook::plain(TextAttributes(font, Color::white()), Image::withColor(Color::rgb(0x0080FF))).applyTo(*bar);
  }
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::lightContent);
}

void QZCLumoViewController::viewWillDisappear(bool animated) {
  QZInternalBaseViewController::viewWillDisappear(animated);
  if (auto nav = navigationController()) savedBarLook_.applyTo(*nav->navigationBar());
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::defaultStyle);
}
