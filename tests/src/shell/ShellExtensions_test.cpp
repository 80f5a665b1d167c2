/*
 * Checks the shell's small helper functions one group at a time: text and URLs, tolerant container
 * edits, colours, device facts, frames, images, views and navigation items. Most are free
 * functions called with ordinary and odd input, and the expected results fix what happens for
 * empty, missing or out-of-range values. The groups do not depend on each other. The device test
 * changes process-wide state and must put it back, while the URL and image tests also write real
 * files.
 */
#include <gtest/gtest.h>

#include "os/foundation/AppHome.h"
#include "os/foundation/BackupAttribute.h"
#include "os/ui/ImageView.h"
#include "os/foundation/Device.h"
#include "os/ui/Screen.h"
#include "os/ui/Snapshot.h"
#include "os/ui/TextField.h"
#include "os/ui/Testing.h"
#include "shell/UI/Common/DWKDottedLineView.h"
#include "shell/Utils/Category/DWKColorCategory.h"
#include "shell/Utils/Category/DWKDeviceCategory.h"
#include "shell/Utils/Category/DWKFrameCategory.h"
#include "shell/Utils/Category/DWKImageCategory.h"
#include "shell/Utils/Category/DWKNavigationItemCategory.h"
#include "shell/Utils/Category/DWKSafeCategory.h"
#include "shell/Utils/Category/DWKStringCategory.h"
#include "shell/Utils/Category/DWKURLCategory.h"
#include "tests/support/TestSupport.h"
#include "ui/QZKeyBoardDissmiss.h"

using namespace os::ui;

namespace {

TEST(DWKText, TrimDigestsEncodingAndCharacterClasses) {
  EXPECT_EQ(dwk_trim(" \n a b \t"), "a b");
  EXPECT_EQ(dwk_md5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The 16-character form is the middle of the full digest: the first 8 and the last 8 characters
  // are left off.
  EXPECT_EQ(dwk_md5_16_string("abc"), "3cd24fb0d6963f7d");
  EXPECT_EQ(dwk_md5HexDigest("abc"), dwk_md5String("abc"));
  // The length of 5 keeps the zero byte inside the string. The digest stops at that byte, so
  // whatever follows it does not count.
  EXPECT_EQ(dwk_md5String(std::string("ab\0cd", 5)), dwk_md5String("ab"));
  EXPECT_TRUE(os::isUUIDString(dwk_UUIDString()));
  // Reserved characters such as & = / are escaped too, so this suits a single query value and not
  // a whole URL. A space becomes %20, not a plus, and the Chinese character becomes its three
  // UTF-8 bytes.
  EXPECT_EQ(dwk_urlEncode("a b&c=d/中"), "a%20b%26c%3Dd%2F%E4%B8%AD");
  EXPECT_EQ(dwk_urlEncode(""), "");
  EXPECT_EQ(dwk_urlDecode("a%20b%E4%B8%AD"), "a b中");
  EXPECT_EQ(dwk_urlDecode("100%"), "100%");  // malformed: the text itself
  // Empty text passes as all digits, so a caller that needs a number has to check for emptiness
  // separately.
  EXPECT_TRUE(isAllNumber(""));
  EXPECT_FALSE(isAllNumber("12a"));
  EXPECT_FALSE(isAllNumber("１２"));  // full-width digits
  EXPECT_TRUE(isAllNumber("0123"));
  EXPECT_TRUE(isAllLetter("abcXYZ"));
  EXPECT_FALSE(isAllLetter("ab1"));
}

TEST(DWKText, QueryTextParser) {
  // Four pieces, three kept: "b=" gives an empty value, "=3" an empty key, and "c" is dropped
  // because it has no equals sign.
  auto p = dwk_getParams("a=1&b=&=3&c");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, (os::Value{{"a", "1"}, {"b", ""}, {"", "3"}}));
  // For a repeated key the later value wins.
  EXPECT_EQ(*dwk_getParams("x=1&x=2"), (os::Value{{"x", "2"}}));
  // Only the first equals sign splits a pair, so the value may contain more of them. Spaces around
  // the key and the value are trimmed.
  EXPECT_EQ(*dwk_getParams(" sign = a=b "), (os::Value{{"sign", "a=b"}}));
  // Text without a single pair gives no value at all, not an empty object.
  EXPECT_FALSE(dwk_getParams("   ").has_value());
  EXPECT_FALSE(dwk_getParams("abc").has_value());
}

TEST(DWKURL, TolerantURLQueryAndBackupMark) {
  EXPECT_FALSE(dwk_URLWithString(std::string("   ")).has_value());
  EXPECT_FALSE(dwk_URLWithString(std::nullopt).has_value());
  // A custom scheme goes through unchanged; it does not have to be a web address.
  EXPECT_EQ(dwk_URLWithString(std::string("pardo://pardoclient/x?a=1")), "pardo://pardoclient/x?a=1");
  EXPECT_EQ(dwk_URLWithString(std::string(" https://a.example.com/p ")), "https://a.example.com/p");
  // When the whole text is not a URL, the link inside it is picked out; text holding no link gives
  // nothing.
  EXPECT_EQ(dwk_URLWithString(std::string("请访问 https://m.example.com/help 了解")), "https://m.example.com/help");
  EXPECT_FALSE(dwk_URLWithString(std::string("没有 链接")).has_value());
  EXPECT_TRUE(dwk_urlValid(std::string("www.example.com")));
  // Equal addresses show that one detector is shared and not built anew on each call.
  EXPECT_EQ(&shareDataDetector(), &shareDataDetector());

  // Values are returned still percent-encoded and the fragment is left out. Replacing parameters
  // below works the other way round and encodes the values it is given.
  EXPECT_EQ(*dwk_getURLParams("https://h.example/p?a=1&b=x%20y#f"), (os::Value{{"a", "1"}, {"b", "x%20y"}}));
  EXPECT_FALSE(dwk_getURLParams("https://h.example/p").has_value());
  // The old query is replaced, not merged, and the fragment stays at the end.
  EXPECT_EQ(dwk_urlByReplaceParamsDictionary("https://h.example/p?old=1#top", os::Value{{"a", "1"}, {"b", "我 们"}}),
            "https://h.example/p?a=1&b=%E6%88%91%20%E4%BB%AC#top");
  // With no parameters the question mark goes away as well.
  EXPECT_EQ(dwk_urlByReplaceParamsDictionary("https://h.example/p?old=1", os::Value::object()), "https://h.example/p");

  auto file = testsupport::freshDir("dwk") / "a.json";
  testsupport::writeFile(file, "{}");
  EXPECT_TRUE(dwk_addSkipBackupAttributeToTtemAtURL(file));
  EXPECT_TRUE(os::isExcludedFromBackup(file));
  // The file has to exist before it can be marked; a missing one gives false.
  EXPECT_FALSE(dwk_addSkipBackupAttributeToTtemAtURL(file.parent_path() / "missing"));
}

TEST(DWKSafe, RefusedCallsDoNothing) {
  std::vector<std::shared_ptr<int>> list;
  // A null pointer is refused, so the list becomes 1, then 1 and 2. Inserting at index 3 with two
  // elements would leave a gap and is refused.
  dwk_safeAddObject(list, std::shared_ptr<int>());
  dwk_safeAddObject(list, std::make_shared<int>(1));
  dwk_safeInsertObject(list, std::make_shared<int>(2), 1);  // at the count: appends
  dwk_safeInsertObject(list, std::make_shared<int>(3), 3);  // past it: nothing
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(*list[1], 2);
  EXPECT_FALSE(dwk_safeObjectAtIndex(list, 2).has_value());
  // Replacing with null is refused as well, and the old element stays.
  dwk_safeReplaceObjectAtIndex(list, 0, std::shared_ptr<int>());
  EXPECT_NE(list[0], nullptr);
  dwk_safeRemoveObjectAtIndex(list, 5);
  // Two elements and three removals: the last call meets an empty list and must do nothing.
  dwk_safeRemoveLastObject(list);
  dwk_safeRemoveLastObject(list);
  dwk_safeRemoveLastObject(list);
  EXPECT_TRUE(list.empty());

  // The same rules for os::Value arrays, where nullopt stands for a missing object.
  os::Value values = os::Value::array();
  dwk_safeAddObject(values, std::nullopt);
  dwk_safeAddObject(values, os::Value("a"));
  dwk_safeInsertObject(values, os::Value("b"), 1);
  dwk_safeInsertObject(values, os::Value("c"), 5);
  EXPECT_EQ(values, (os::Value{"a", "b"}));
  EXPECT_EQ(*dwk_safeObjectAtIndex(values, 1), "b");
  EXPECT_FALSE(dwk_safeObjectAtIndex(values, 2).has_value());
  // The array goes from a, b to a, B and then to B alone.
  dwk_safeReplaceObjectAtIndex(values, 1, os::Value("B"));
  dwk_safeRemoveObjectAtIndex(values, 0);
  EXPECT_EQ(values, (os::Value{"B"}));

  os::Value dict = os::Value::object();
  // The value comes before the key in these calls. A missing key or a missing value adds nothing.
  dwk_safeSetObject(dict, os::Value(1), std::nullopt);
  dwk_safeSetObject(dict, std::nullopt, std::string("k"));
  dwk_safeSetObject(dict, os::Value(1), std::string("k"));
  dwk_safeSetValue(dict, os::Value(2), std::string("v"));
  // Setting no value removes the key: "k", added two calls earlier, is gone from the final result.
  dwk_safeSetValue(dict, std::nullopt, std::string("k"));
  dwk_safeRmoveObjectForKey(dict, std::nullopt);
  EXPECT_EQ(dict, (os::Value{{"v", 2}}));
}

TEST(DWKColor, PackedIntegersAndHexText) {
  EXPECT_EQ(dwk_rgbValue(dwk_colorWithRGB(0x38ADFF)), 0x38ADFFu);
  EXPECT_EQ(dwk_colorWithRGB(0x38ADFF, 0.5).a, 0.5);
  // RGBA keeps the alpha in the lowest byte, ARGB in the highest. The round trips would fail if
  // the two orders were mixed up.
  EXPECT_EQ(dwk_rgbaValue(dwk_colorWithRGBA(0x11223344)), 0x11223344u);
  EXPECT_EQ(dwk_argbValue(dwk_colorWithARGB(0x80FF0000)), 0x80FF0000u);
  // Only the low 24 bits are used, so the upper part of the larger number is dropped.
  EXPECT_EQ(dwk_rgbValue(dwk_colorWithHexValue(0xABCDEF123456ull)), 0x123456u);
  EXPECT_EQ(dwk_colorWithHexString(std::string("#38ADFF")), (Color{0, 0, 0, 1}));
  EXPECT_EQ(dwk_rgbValue(dwk_colorWithHexString(std::string("38ADFF"))), 0x38ADFFu);
  EXPECT_EQ(dwk_rgbValue(dwk_colorWithHexString(std::string("0x38ADFF"))), 0x38ADFFu);
  EXPECT_EQ(dwk_rgbValue(dwk_colorWithHexString(std::optional<std::string>("0x38ADFF"), 1)), 0x38ADFFu);
  // With the extra argument the prefix decides the base: 0x is hexadecimal, a leading 0 is octal,
  // anything else decimal. Decimal 255 is therefore 0x0000FF, pure blue.
  EXPECT_EQ(dwk_rgbValue(dwk_colorWithHexString(std::optional<std::string>("255"), 1)), 0x0000FFu);
  EXPECT_EQ(dwk_rgbValue(dwk_colorWithHexString(std::optional<std::string>("010"), 1)), 8u);  // octal
  // Missing text gives opaque black, not a clear colour.
  EXPECT_EQ(dwk_colorWithHexString(std::optional<std::string>(), 1), (Color{0, 0, 0, 1}));
}

TEST(DWKDevice, FactsFromTheDevice) {
  // Works on a copy of the description; a change takes effect only once setDevice is called with
  // it.
  os::DeviceInfo d = os::deviceDescription();
  d.systemVersion = "10.3.1";
  d.screenHeight = 736;
  os::setDevice(d);
  EXPECT_EQ(devicePixelType(), 3u);
  d.screenHeight = 812;
  os::setDevice(d);
  // A height of 812 gets the large fallback number, while 736 above has a type of its own.
  EXPECT_EQ(devicePixelType(), 99999u);
  if (::testing::UnitTest::GetInstance()->total_test_count() == 1) {  // alone in its process
    d.screenHeight = 480;
    os::setDevice(d);
    EXPECT_EQ(dwk_systemMajorVersion(), 10u);
    EXPECT_FALSE(dwk_is4InchScreen());
  }
  // The device description is shared by the process, so later tests would see the changed one
  // without this.
  os::resetDevice();
}

TEST(DWKFrame, SettersRoundUp) {
  auto v = std::make_shared<View>(Rect(0, 0, 30.5, 20));
  setDwk_left(*v, 10.2);
  EXPECT_EQ(dwk_left(*v), 11);
  // Moving the right edge moves the view and keeps its width: 100 - 30.5 = 69.5, rounded up to 70.
  setDwk_right(*v, 100);
  EXPECT_EQ(v->frame().x(), 70);
  setDwk_top(*v, 4.1);
  // 50.5 - 20 = 30.5, rounded up to 31; the top set just before is overwritten.
  setDwk_bottom(*v, 50.5);
  EXPECT_EQ(v->frame().y(), 31);
  setDwk_width(*v, 40.2);
  setDwk_height(*v, 9.9);
  EXPECT_EQ(dwk_size(*v), (Size{41, 10}));
  setDwk_centerX(*v, 99.5);
  EXPECT_EQ(dwk_centerX(*v), 100);
  // The origin is the exception and is stored unrounded, so the edges below come out at 42.5 and
  // 12.5.
  setDwk_origin(*v, {1.5, 2.5});
  EXPECT_EQ(dwk_origin(*v), (Point{1.5, 2.5}));
  EXPECT_EQ(dwk_right(*v), 1.5 + 41);
  EXPECT_EQ(dwk_bottom(*v), 12.5);
}

TEST(DWKImage, ColoursRoundedRectsGradientsExportAndPixels) {
  auto dot = dwk_imageWithColor(Color::red());
  EXPECT_EQ(dot->size(), (Size{1, 1}));
  EXPECT_EQ(dwk_imageWithColor(Color::blue(), 3, 2)->pixelWidth(), 3);
  EXPECT_EQ(createImageWithColor(Color::green())->scale(), 1);
  auto px = dwk_imageWith1pxColor(Color::red());
  EXPECT_EQ(px->pixelWidth(), 1);

  auto button = roundedRectangleImageWithSize({104, 32}, Color::rgb(0xF3F9FF), Color::rgb(0x1A87F6), 1, 4);
  EXPECT_EQ(button->scale(), Screen::main().scale);
  // Locations are in pixels, not points: a 104-point image at scale 2 has columns 0 to 207, which
  // is why 208 is out of range further down.
  auto corner = getPixelColorAtLocation(*button, {0, 0});
  ASSERT_TRUE(corner.has_value());
  EXPECT_EQ(corner->a, 0);  // outside the rounded corner
  // A 1-point border is 2 pixels thick at this scale, so row 1 still lies in it, while row 30 is
  // well inside the fill.
  auto border = *getPixelColorAtLocation(*button, {100, 1});
  EXPECT_EQ(dwk_rgbValue(border), 0x1A87F6u);
  auto inside = *getPixelColorAtLocation(*button, {100, 30});
  EXPECT_EQ(dwk_rgbValue(inside), 0xF3F9FFu);
  // Outside the bitmap: absent, nothing read.
  EXPECT_FALSE(getPixelColorAtLocation(*button, {208, 0}).has_value());
  EXPECT_FALSE(getPixelColorAtLocation(*button, {-1, 0}).has_value());

  auto gradient = roundedRectangleImageWithSize({60, 40}, {Color::white(), Color::rgb(0x1A87F6)}, {0, 1},
                                                Color::rgb(0x0F5FB0), 2, Color::rgb(0xDDDDDD), 10, 8);
  // The gradient runs from white at the top to blue at the bottom, so green, 0xFF against 0x87,
  // must fall between rows 30 and 70 of 80.
  EXPECT_GT(getPixelColorAtLocation(*gradient, {60, 30})->g, getPixelColorAtLocation(*gradient, {60, 70})->g);
  // An empty list of locations is accepted. This image and the stroked one are only drawn on the
  // sheet for viewing.
  auto plain = roundedRectangleImageWithSize({60, 40}, {Color::white(), Color::black()}, {}, 8);
  auto stroked = roundedRectangleImageWithSize({60, 40}, {Color::white(), Color::black()}, {}, Color::red(), 2, 8);
  // A radius of 10 on a 20-point square leaves a circle, so the corner pixel is clear.
  auto clipped = roundedRectImageFromImage(*dwk_imageWithColor(Color::red(), 20, 20), 10);
  EXPECT_EQ(getPixelColorAtLocation(*clipped, {0, 0})->a, 0);
  auto sheet = std::make_shared<View>(Rect(0, 0, 240, 60));
  sheet->setBackgroundColor(Color::white());
  int x = 5;
  for (auto& img : {button, gradient, plain, stroked}) {
    auto iv = std::make_shared<ImageView>(img);
    iv->setFrame(Rect(x, 10, img->size().width / 2, img->size().height / 2 + 10));
    x += 60;
    sheet->addSubview(iv);
  }
  testsupport::writeScreen("DWKImageCategory", snapshot(*sheet));

  os::ErrorRef error;
  auto path = exportPNGImage(*button, "button", &error);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, os::AppHome::documentsDirectory() / "button.png");
  // The file tool reads the written bytes, so this checks a real PNG at full pixel size, 104 by 32
  // points doubled, and not just that a path came back.
  std::string info = testsupport::run("file '" + path->string() + "'");
  EXPECT_NE(info.find("PNG image data, 208 x 64"), std::string::npos) << info;
  // The name has to be a single plain file name: separators, an empty name and ".." give no path.
  // The check after the loop confirms that nothing was written beside the documents directory.
  for (std::string bad : {"../evil", "a/b", "a\\b", "", ".."}) {
    EXPECT_FALSE(exportPNGImage(*button, bad, &error).has_value()) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(os::AppHome::documentsDirectory().parent_path() / "evil.png"));
}

TEST(DWKViews, DottedLineKeepsOneLayerAndKeyboardDismissal) {
  auto line = std::make_shared<DWKDottedLineView>(Rect(0, 0, 100, 1));
  // Layout runs three times, so a line that added a layer on each pass would end with three.
  for (int i = 0; i < 3; ++i) {
    line->setNeedsLayout();
    line->layoutIfNeeded();
  }
  EXPECT_EQ(line->layer().sublayers().size(), 1u);

  auto window = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto panel = std::make_shared<View>(Rect(0, 0, 320, 200));
  auto field = std::make_shared<TextField>(Rect(10, 10, 200, 30));
  // An unrelated sibling comes first and the field sits one level deeper, so the search has to go
  // past the one and down into the other.
  window->addSubview(std::make_shared<View>(Rect(0, 300, 10, 10)));
  window->addSubview(panel);
  panel->addSubview(field);
  // Nothing is being edited yet, so the result is false; it is true only when a first responder
  // was found and dismissed.
  EXPECT_FALSE(qzDismissAllKeyBoardInView(*window));
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(qzDismissAllKeyBoardInView(*window));
  EXPECT_FALSE(field->isFirstResponder());
  os::ui::driver::reset();
}

TEST(DWKNavigationItem, FixedSpacesBackItemsAndEnabling) {
  NavigationItem nav;
  auto back = BarButtonItem::withTitle("返回", BarButtonItemStyle::plain);
  // The mark belongs to the single item; another item made the same way does not have it.
  setDwk_isBackBarButtonItem(back, true);
  EXPECT_TRUE(dwk_isBackBarButtonItem(back));
  EXPECT_FALSE(dwk_isBackBarButtonItem(BarButtonItem::withTitle("x", BarButtonItemStyle::plain)));
  dwk_setLeftBarButtonItem(nav, back);
  ASSERT_EQ(nav.leftBarButtonItems().size(), 2u);
  EXPECT_TRUE(isFixBarButtonItem(nav.leftBarButtonItems()[0]));
  // The spacer is -14 points wide from system version 7 on and -6 before that.
  EXPECT_EQ(nav.leftBarButtonItems()[0]->width(), dwk_systemMajorVersion() >= 7 ? -14 : -6);
  EXPECT_EQ(nav.leftBarButtonItems()[1], back);

  auto a = BarButtonItem::withTitle("a", BarButtonItemStyle::plain);
  auto b = BarButtonItem::withTitle("b", BarButtonItemStyle::plain);
  dwk_setRightBarButtonItems(nav, {a, b});
  // The right side gets its own spacer, -8 points wide, placed ahead of a and b.
  ASSERT_EQ(nav.rightBarButtonItems().size(), 3u);
  EXPECT_EQ(nav.rightBarButtonItems()[0]->width(), -8);
  EXPECT_EQ(nav.rightBarButtonItems()[1], a);

  int pressed = 0;
  back->setAction([&](BarButtonItem&) { ++pressed; });
  // Retitling builds a new item in place of the marked one. No action is passed here, so the new
  // item takes over the old item's action, and it is marked as the back item in turn.
  dwk_setBackBarButtonItemTitle(nav, "取消", Color::red());
  ASSERT_EQ(nav.leftBarButtonItems().size(), 2u);
  EXPECT_TRUE(isFixBarButtonItem(nav.leftBarButtonItems()[0]));
  auto retitled = nav.leftBarButtonItems()[1];
  EXPECT_NE(retitled, back);
  ASSERT_NE(retitled->customView(), nullptr);  // the shell navigation controller's back item
  EXPECT_NE(retitled->customView()->displayText().find("取消"), std::string::npos);
  EXPECT_TRUE(dwk_isBackBarButtonItem(retitled));
  // An item with a control as its custom view reacts to the control's touch event, so it is
  // pressed that way; a plain item is pressed directly.
  auto pressItem = [](const BarButtonItemRef& item) {
    if (auto button = std::dynamic_pointer_cast<Control>(item->customView()))
      button->sendActionsForControlEvents(ControlEvent::touchUpInside);
    else
      item->press();
  };
  pressItem(retitled);
  EXPECT_EQ(pressed, 1);  // the found item's own action
  int other = 0;
  // An action passed in takes the place of the inherited one.
  dwk_setBackBarButtonItemTitle(nav, "关闭", nullptr, [&](BarButtonItem&) { ++other; });
  pressItem(nav.leftBarButtonItems()[1]);
  EXPECT_EQ(other, 1);

  dwk_setNavigationItemEnabled(nav, false);
  for (auto& item : nav.rightBarButtonItems()) EXPECT_FALSE(item->isEnabled());
  EXPECT_FALSE(nav.leftBarButtonItems()[1]->isEnabled());

  // A single item through the platform's setter replaces the whole side.
  auto single = BarButtonItem::withTitle("s", BarButtonItemStyle::plain);
  // This removes both the spacer and the marked back item, so the retitling that follows has
  // nothing to find.
  nav.setLeftBarButtonItem(single);
  ASSERT_EQ(nav.leftBarButtonItems().size(), 1u);
  dwk_setBackBarButtonItemTitle(nav, "无");  // no back item: nothing changes
  EXPECT_EQ(nav.leftBarButtonItems()[0], single);
  // An empty list leaves the side empty, without a lone spacer, and a null item does the same.
  dwk_setLeftBarButtonItems(nav, {});
  EXPECT_TRUE(nav.leftBarButtonItems().empty());
  dwk_setLeftBarButtonItem(nav, nullptr);
  EXPECT_TRUE(nav.leftBarButtonItems().empty());
}

}  // namespace
