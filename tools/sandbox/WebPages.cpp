/*
 * Answers page requests from HTML built out of fixed strings, draws the logos with cairo, and
 * rewrites settings and addresses so that the app asks this server for them. serveWebPages
 * registers the handlers: table pages are built at registration, the help centre's entry is built
 * per request, and logos go through logoPNG, whose cache is shared by the request threads.
 * sandboxWebSettings and servedAddress work apart from the server and change only hosts and ports,
 * so a moved address opens here only if its path is one that serveWebPages registers.
 */
#include "tools/sandbox/WebPages.h"

#include <cairo.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "os/foundation/Text.h"
#include "os/foundation/URL.h"
#include "tools/sandbox/Gateway.h"
#include "tools/sandbox/Listen.h"
#include "tools/sandbox/SandboxState.h"

namespace sandbox {

namespace {

// Title and body go into the document as they stand, without escaping, so both must already be
// valid HTML.
struct Page {
  const char* path;
  const char* title;
  const char* body;  // HTML of the body
};

// Every page but the help centre's entry, whose link names the host it was asked on.
const Page kPages[] = {
    {kHelpCentreRulesPath, "接单规则",
     "<p>抢单成功后请按时上门取件，超时未取件会被扣分。</p>"
     "<p>累计扣分达到上限，账户将被冻结，无法抢单。</p>"},
    // The order detail page's "快递员规则" and the cancellation page's rules.
    {"/courier", "快递员规则",
     "<p>抢单后请在约定时间内上门，当面核对寄件人和物品，按取件码确认取件。</p>"
     "<p>取件后请在当天回传运单号；运单号须与包裹上的一致。</p>"
     "<p>禁止私下加价、诱导寄件人取消订单或线下交易。</p>"},
    {"/cancel", "取消规则",
     "<p>只有待取件的订单可以取消，取消时须选择原因。</p>"
     "<p>寄件人联系不上、要求取消、物品不符合寄件要求或地址有误时可以取消，不扣分。</p>"
     "<p>无正当原因取消或频繁取消的，按扣分规则处理。</p>"},
    // The penalty rules: the pick-up page's tip and the penalty page (online, and the test environments).
    {"/pobble/deredov-ivod-urezed/courier-pub.html", "扣分规则",
     "<p>超时未上门取件：每单扣2分。</p><p>无正当原因取消订单：每单扣3分。</p>"
     "<p>寄件人投诉属实：每次扣5分。</p><p>一周内累计扣满12分，账户冻结7天，期间无法抢单。</p>"},
    {"/pobble/deredov-ivod-urezed/publishment.html", "扣分规则（测试环境）",
     "<p>超时未上门取件：每单扣2分。</p><p>无正当原因取消订单：每单扣3分。</p>"
     "<p>一周内累计扣满12分，账户冻结7天。</p>"},
    {"/courier/help/courier-pub.html", "扣分规则",
     "<p>超时未上门取件：每单扣2分。</p><p>无正当原因取消订单：每单扣3分。</p>"
     "<p>寄件人投诉属实：每次扣5分。</p><p>一周内累计扣满12分，账户冻结7天，期间无法抢单。</p>"},
    {"/courier/help/publishment.html", "扣分规则（测试环境）",
     "<p>超时未上门取件：每单扣2分。</p><p>无正当原因取消订单：每单扣3分。</p>"
     "<p>一周内累计扣满12分，账户冻结7天。</p>"},
    // The personal centre.
    {"/courier/help/reward.html", "奖励规则",
     "<p>每周完成30单奖励100元，完成50单再奖励80元。</p><p>奖励在下周一发放到钱包余额。</p>"},
    {"/courier/help/service-intro.html", "服务介绍",
     "<p>寄件人在App下单，附近的快递员抢单后上门取件。</p>"
     "<p>上班后即可收到附近的订单；取件、回传运单号后订单完成，寄件费进入钱包。</p>"},
    {"/courier/help/help-center.html", "帮助中心",
     "<p>常见问题</p><p>收不到订单：请确认已上班、已打开定位和通知。</p>"
     "<p>取件码错误：请向寄件人核对；连续输错5次后请联系客服。</p>"
     "<p>提现未到账：提现一般在2小时内到账，请在钱包明细中查看。</p>"},
    {"/xjy-get-coupon-code.html", "邀请有礼",
     "<p>邀请寄件人下载寄件App并完成首单，双方各得5元寄件券。</p>"},
    {"/h5/m/feedbacks", "意见反馈",
     "<p>感谢您的反馈。请描述遇到的问题，我们会在3个工作日内回复。</p>"},
    // The wallet's help pages.
    {"/pobbleact/courier-rule-01.html", "收入规则",
     "<p>寄件费：寄件人支付后计入钱包，可随时提现。</p>"
     "<p>补贴：按平台活动规则发放。</p><p>每次提现至少1元，每天最多提现3次。</p>"},
    {"/pobbleact/jijianfei.html", "寄件费说明",
     "<p>寄件费由首重价格和续重价格组成，以快递员称重后的实际重量计算。</p>"
     "<p>寄件人在线支付后，寄件费计入钱包余额。</p>"},
    {"/pobble/h5-static-freeze.html", "冻结说明",
     "<p>账户被冻结期间不能抢单和提现；冻结到期后自动解除。</p>"
     "<p>如有疑问，请联系客服 4000000000。</p>"},
    // The consumer app's download page that waybill labels point to.
    {kAppDownloadPath, "下载寄件App", "<p>扫码有惊喜：下载寄件App，在家下单，快递员上门取件。</p>"},
    // The home screen's reward tip.
    {"/reward", "奖励活动",
     "<p>本周完成30单奖励100元，完成50单再奖励80元。</p>"},
};

// The charset named here has to agree with the Content-Type the handlers send, since the texts are
// UTF-8 Chinese.
std::string html(const std::string& title, const std::string& body) {
  return "<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// The companies' logos: a badge in the company's colour with its code.
struct Logo {
  // The last segment of the logo's address and also its key in the cache, so it must be unique in
  // the table.
  const char* name;
  const char* code;
  // Colour components from 0 to 1, the range cairo takes, not 0 to 255.
  double r, g, b;
};
// The route in serveWebPages accepts lowercase letters before ".png" only; a name with a digit, a
// capital or a hyphen would not be reachable over HTTP.
const Logo kLogos[] = {{"sbx.png", "SBX", 0.93, 0.33, 0.16},
                       {"lqx.png", "LQX", 0.16, 0.45, 0.86},
                       {"hyk.png", "HYK", 0.20, 0.62, 0.35},
                       {"qyw.png", "QYW", 0.45, 0.30, 0.72}};

// Write callback for cairo, which may hand over the PNG in several pieces. It must append rather
// than assign, and `closure` is the std::string passed to the write call.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string drawLogo(const Logo& logo) {
  const int width = 166, height = 52;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  const double radius = 10;
  // Four quarter circles, clockwise from the top right corner, with angles in radians. cairo_arc
  // joins the current point to the start of the next arc with a straight line, which gives the
  // badge its edges; the new sub-path keeps a stray line from leading into the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - radius, radius, radius, -1.5708, 0);
  cairo_arc(cr, width - radius, height - radius, radius, 0, 1.5708);
  cairo_arc(cr, radius, height - radius, radius, 1.5708, 3.1416);
  cairo_arc(cr, radius, radius, radius, 3.1416, 4.7124);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, logo.r, logo.g, logo.b);
  cairo_fill(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 30);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, logo.code, &extents);
  // Centres the inked area of the text, not its origin, which is why the bearings are subtracted.
  // With a text width of 60 and an x bearing of 2, the origin is at (166 - 60) / 2 - 2 = 51, the
  // ink runs from 53 to 113, and 53 pixels stay free on either side.
  cairo_move_to(cr, (width - extents.width) / 2 - extents.x_bearing, (height - extents.height) / 2 - extents.y_bearing);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_show_text(cr, logo.code);
  std::string png;
  cairo_surface_flush(surface);
  cairo_surface_write_to_png_stream(surface, appendBytes, &png);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return png;
}

// Replaces a host only where the settings already hold a string, so no key is added that was not
// there.
void setHost(os::Value& settings, const char* key, const std::string& hostPort) {
  if (settings.contains(key) && settings[key].is_string()) settings[key] = hostPort;
}

// The shipped page address with its host replaced by the sandbox's.
void movePage(os::Value& settings, const char* key, const std::string& hostPort) {
  if (!settings.contains(key) || !settings[key].is_string()) return;
  auto url = os::URL::withString(settings[key].get<std::string>());
  std::string path = url && !url->path().empty() ? url->path() : "/";
  settings[key] = "https://" + hostPort + path;
}

}  // namespace

// Drawn once per logo, on first request.
std::optional<std::string> logoPNG(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::string> drawn;
  for (const auto& logo : kLogos) {
    if (name != logo.name) continue;
    // The lock is held while drawing too, so two simultaneous first requests for a logo draw it
    // once. Names outside the table never get this far, so requests cannot grow the cache beyond
    // the table.
    std::lock_guard lock(mutex);
    auto it = drawn.find(name);
    if (it == drawn.end()) it = drawn.emplace(name, drawLogo(logo)).first;
    return it->second;
  }
  return std::nullopt;
}

void serveWebPages(httplib::Server& server) {
  // The help centre the grab list shows while the courier is off duty; its rules link goes through the
  // app's bridge to a page of the same host.
  server.Get(kHelpCentreEntryPath, [](const httplib::Request& in, httplib::Response& out) {
    // The Host header carries the port as well, so the link returns to whatever address the page
    // was opened on. The whole address is percent-encoded because it travels as the value of the
    // bridge link's `url` parameter.
    std::string rules = "https://" + in.get_header_value("Host") + kHelpCentreRulesPath;
    out.set_content(html("帮助中心",
                         "<p>常见问题</p>"
                         "<p>上班后才能看到附近的订单并抢单；下班后不会再收到新订单提醒。</p>"
                         "<p>取件时间不超过30分钟的订单，抢单前需要在5秒内确认。</p>"
                         "<a href=\"hybrid://qzcNavigation/openURL?url=" +
                             os::text::percentEncodeQueryComponent(rules) + "\">接单规则</a>"),
                    "text/html; charset=utf-8");
  });
  for (const auto& page : kPages) {
    std::string body = html(page.title, page.body);
    // The body is captured by value: the handler runs long after this loop's variables are gone.
    server.Get(page.path, [body](const httplib::Request&, httplib::Response& out) {
      out.set_content(body, "text/html; charset=utf-8");
    });
  }
  // The capture group is the bare file name, such as "sbx.png" from "/cp/sbx.png". A well-formed
  // name without a logo still matches the route, so the 404 is set in the handler.
  server.Get(R"(/cp/([a-z]+\.png))", [](const httplib::Request& in, httplib::Response& out) {
    auto png = logoPNG(in.matches[1].str());
    if (png) out.set_content(*png, "image/png");
    else out.status = 404;
  });
}

os::Value sandboxWebSettings(os::Value settings, const std::string& sandboxHost, const std::string& hostPort) {
  // Settings that are not an object are replaced by an empty one, so the result is an object
  // whatever came in.
  if (!settings.is_object()) settings = os::Value::object();
  os::Value& hosts = settings["serviceHosts"];
  if (!hosts.is_array()) hosts = os::Value::array();
  // Looking first keeps the list free of duplicates when the settings already went through here
  // once.
  if (std::find(hosts.begin(), hosts.end(), os::Value(sandboxHost)) == hosts.end()) hosts.push_back(sandboxHost);
  // Set even when absent before, and replaced as a whole, unlike the pages below, which are moved
  // only where they exist.
  settings["helpCenterHosts"] = {{"0", hostPort}, {"1", hostPort}, {"2", hostPort}};
  movePage(settings, "courierRulesPage", hostPort);
  movePage(settings, "cancelRulesPage", hostPort);
  if (settings.contains("accountPages") && settings["accountPages"].is_object()) {
    os::Value& pages = settings["accountPages"];
    for (const char* key : {"inviteHost", "feedbackHost", "walletHelpHost"}) setHost(pages, key, hostPort);
  }
  settings["comment"] = "Written by courier-sandbox app-settings: the bundle's web settings with the sandbox's host (" +
                        sandboxHost + ") among the serviceHosts, and every page host (help centre, rules, account "
                        "centre, wallet help) at the sandbox (" + hostPort + ").";
  return settings;
}

std::string servedAddress(SandboxState& state, const std::string& address) {
  auto port = state.setting("port.gateway");
  // Without a recorded gateway port there is nowhere to point to, so the address is returned as it
  // came.
  if (!port || port->empty()) return address;
  for (const char* host : {kRulesHost, kLogoHost}) {
    std::string prefix = std::string("https://") + host + "/";
    if (address.rfind(prefix, 0) == 0) return "https://localhost:" + *port + "/" + address.substr(prefix.size());
  }
  return address;
}

}  // namespace sandbox
