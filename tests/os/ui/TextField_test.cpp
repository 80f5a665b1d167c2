/*
 * Edits a TextField directly and watches it from three sides: a delegate that logs its questions,
 * a counter of editingChanged events, and a list of the keyboard and text notifications posted.
 * Tests compare these records with the field's text, focus and selection. Focus and the keyboard
 * are shared by the whole process, so the fixture clears them around each test. The clock is
 * manual, so the notifications that follow the keyboard's animation arrive only when a test
 * advances the main run loop.
 */
#include <gtest/gtest.h>

#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Keyboard.h"
#include "os/ui/TextField.h"

using namespace os::ui;

namespace {

// A delegate that records every call and answers as told.
class Recorder : public TextFieldDelegate {
 public:
  // Each call is logged before its answer is returned, so refused requests appear as well, in the
  // order they were made.
  std::vector<std::string> log;
  bool allowBegin = true, allowEnd = true, allowReturn = true, allowClear = true;
  size_t maxLength = 100;  // refuses edits that would make the text longer (in UTF-16 units)

  bool textFieldShouldBeginEditing(TextField&) override {
    log.push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(TextField&) override { log.push_back("didBegin"); }
  bool textFieldShouldEndEditing(TextField&) override {
    log.push_back("shouldEnd");
    return allowEnd;
  }
  void textFieldDidEndEditing(TextField&) override { log.push_back("didEnd"); }
  // Logs the edit as location,length and the new text, then judges the length the text would have
  // afterwards. At 6 units, inserting 5 gives 11 and passes a limit of 11; one more gives 12 and
  // is refused. The subtraction is unsigned, so the range must lie within the current text.
  bool textFieldShouldChangeCharactersInRange(TextField& f, TextRange r, const std::string& s) override {
    log.push_back("shouldChange " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
    return os::text::utf16Length(f.text()) - r.length + os::text::utf16Length(s) <= maxLength;
  }
  bool textFieldShouldClear(TextField&) override {
    log.push_back("shouldClear");
    return allowClear;
  }
  bool textFieldShouldReturn(TextField&) override {
    log.push_back("shouldReturn");
    return allowReturn;
  }
};

class TextFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    // Done before the observers are added, so nothing left from an earlier test can reach posts.
    Keyboard::shared().reset();
    auto& center = os::NotificationCenter::defaultCenter();
    for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification, kKeyboardWillHideNotification,
                             kKeyboardDidHideNotification, kTextFieldTextDidChangeNotification}) {
      // The callback captures the fixture, so the token is kept and the observer is removed in
      // TearDown, before the fixture is destroyed. Each notification is copied, which lets a test
      // read its userInfo later.
      tokens.push_back(center.addObserverForName(name, {}, [this](const os::Notification& n) { posts.push_back(n); }));
    }
    field = std::make_shared<TextField>(Rect(78, 0, 200, 53));
    field->setDelegate(delegate);
    field->addTarget(this, [this](Control&) { changes++; }, ControlEvent::editingChanged);
    root->addSubview(field);
  }
  void TearDown() override {
    // Observers go first, so the notifications caused by resigning focus below are not recorded.
    for (auto& t : tokens) os::NotificationCenter::defaultCenter().removeObserver(t);
    if (auto r = Responder::currentFirstResponder()) r->resignFirstResponder();
    Keyboard::shared().reset();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& n : posts) out.push_back(n.name);
    return out;
  }

  // Built with the fixture, so root and delegate already exist when SetUp attaches the field to
  // them.
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 375, 667));
  std::shared_ptr<TextField> field;
  std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
  std::vector<std::shared_ptr<os::ObserverToken>> tokens;
  std::vector<os::Notification> posts;
  int changes = 0;
};

}  // namespace

TEST_F(TextFieldTest, TypingGoesThroughTheDelegateAndReportsEachChange) {
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isEditing());
  EXPECT_TRUE(field->insertText("138"));
  EXPECT_TRUE(field->insertText("0013"));
  EXPECT_TRUE(field->deleteBackward());
  EXPECT_EQ(field->text(), "138001");
  EXPECT_EQ(changes, 3);
  // The ranges follow the caret: an insertion at 0, one at 3 after "138", then a deletion of the
  // seventh character, at 6 with length 1.
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"shouldBegin", "didBegin", "shouldChange 0,0 '138'",
                                                     "shouldChange 3,0 '0013'", "shouldChange 6,1 ''"}));
  // The delegate refuses what would pass 11 digits; refused edits change nothing and report nothing.
  delegate->maxLength = 11;
  EXPECT_TRUE(field->insertText("00138"));
  EXPECT_FALSE(field->insertText("9"));
  EXPECT_EQ(field->text(), "13800100138");
  EXPECT_EQ(changes, 4);
  // Ranges count UTF-16 units: an emoji is two.
  delegate->maxLength = 100;
  // Selects all 11 digits, so the next insertion replaces them instead of adding to them.
  field->setSelectedRange({0, 11});
  EXPECT_TRUE(field->insertText("a😀"));
  EXPECT_TRUE(field->deleteBackward());  // the whole emoji
  // The text was three units, "a" and a two-unit emoji, so one backward delete covers location 1,
  // length 2.
  EXPECT_EQ(delegate->log.back(), "shouldChange 1,2 ''");
  EXPECT_EQ(field->text(), "a");
}

TEST_F(TextFieldTest, TextSetFromCodeIsNotAnEdit) {
  field->becomeFirstResponder();
  delegate->log.clear();
  posts.clear();
  field->setText("验证码");
  EXPECT_EQ(field->text(), "验证码");
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(delegate->log.empty());
  EXPECT_TRUE(posts.empty());
  // The caret moves to the end, counted as 3 UTF-16 units and not as the 9 bytes of the UTF-8
  // string.
  EXPECT_EQ(field->selectedRange(), (TextRange{3, 0}));
  EXPECT_TRUE(field->insertText("!"));
  EXPECT_EQ(changes, 1);
  // The keyboard's did-show is still waiting, because the clock has not been advanced.
  EXPECT_EQ(names(), (std::vector<std::string>{kTextFieldTextDidChangeNotification}));
}

TEST_F(TextFieldTest, EditingNeedsFocusAndTheDelegateCanRefuseIt) {
  EXPECT_FALSE(field->insertText("x"));  // not editing
  delegate->allowBegin = false;
  EXPECT_FALSE(field->becomeFirstResponder());
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(Keyboard::shared().isVisible());
  delegate->allowBegin = true;
  ASSERT_TRUE(field->becomeFirstResponder());
  delegate->allowEnd = false;
  EXPECT_FALSE(field->resignFirstResponder());
  EXPECT_TRUE(field->isEditing());
  // Called on the parent, this finds the field inside it, and force overrides the delegate's
  // refusal that stopped the plain resign above.
  EXPECT_TRUE(root->endEditing(true));  // forced
  EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(TextFieldTest, KeyboardNotificationsCarryFramesDurationAndCurve) {
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(names(), (std::vector<std::string>{kKeyboardWillShowNotification}));
  // A reference into posts, valid only until another notification is added, as that may move the
  // elements; the last read comes before the clock is advanced.
  const os::Value& info = posts[0].userInfo;
  EXPECT_EQ(rectFromValue(info[kKeyboardFrameBeginUserInfoKey]), Rect(0, 667, 375, 216));
  // The keyboard rises from just below the 667-point screen by its own height: 667 - 216 = 451.
  EXPECT_EQ(rectFromValue(info[kKeyboardFrameEndUserInfoKey]), Rect(0, 451, 375, 216));
  EXPECT_EQ(info[kKeyboardAnimationDurationUserInfoKey].get<double>(), 0.25);
  EXPECT_EQ(info[kKeyboardAnimationCurveUserInfoKey].get<int>(), 7);
  // Still short of the 0.25 second animation; the next step brings the total to 0.3 and lets
  // did-show through.
  os::RunLoop::main().advance(0.2);
  EXPECT_EQ(posts.size(), 1u);
  os::RunLoop::main().advance(0.1);
  EXPECT_EQ(names(), (std::vector<std::string>{kKeyboardWillShowNotification, kKeyboardDidShowNotification}));
  // Focus moving to another field keeps the keyboard up: only a new will-show.
  auto second = std::make_shared<TextField>(Rect(78, 60, 200, 53));
  auto accessory = std::make_shared<View>(Rect(0, 0, 375, 44));
  second->setInputAccessoryView(accessory);
  root->addSubview(second);
  posts.clear();
  ASSERT_TRUE(second->becomeFirstResponder());
  EXPECT_FALSE(field->isEditing());
  // Only the first field has this delegate, so the last entry shows that it finished editing when
  // focus moved.
  EXPECT_EQ(delegate->log.back(), "didEnd");
  EXPECT_EQ(names(), (std::vector<std::string>{kKeyboardWillShowNotification}));
  // The accessory view adds to the keyboard's height: 216 + 44 = 260, and 667 - 260 = 407.
  EXPECT_EQ(rectFromValue(posts[0].userInfo[kKeyboardFrameEndUserInfoKey]), Rect(0, 407, 375, 260));
  // The last field resigning puts the keyboard down.
  posts.clear();
  second->resignFirstResponder();
  os::RunLoop::main().advance(0.3);
  // The did-show belongs to the second field's focus, whose animation had not finished when it
  // resigned. It is still delivered, between will-hide and did-hide.
  EXPECT_EQ(names(), (std::vector<std::string>{kKeyboardWillHideNotification, kKeyboardDidShowNotification,
                                               kKeyboardDidHideNotification}));
  EXPECT_EQ(rectFromValue(posts[0].userInfo[kKeyboardFrameEndUserInfoKey]).y(), 667);
  EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST_F(TextFieldTest, ReturnClearAndTapToEdit) {
  field->setClearButtonMode(TextFieldViewMode::whileEditing);
  // The point lies within the field, which spans x 78 to 278 and y 0 to 53, so the tap alone gives
  // it focus.
  TouchSession::tap(root, {100, 20});
  ASSERT_TRUE(field->isEditing());
  field->insertText("abc");
  EXPECT_TRUE(field->isClearButtonVisible());
  delegate->allowClear = false;
  EXPECT_FALSE(field->pressClear());
  delegate->allowClear = true;
  EXPECT_TRUE(field->pressClear());
  EXPECT_EQ(field->text(), "");
  // The insertion and the accepted clear count; the refused clear does not.
  EXPECT_EQ(changes, 2);
  delegate->allowReturn = false;
  EXPECT_FALSE(field->pressReturn());
  EXPECT_TRUE(field->isEditing());  // nothing listens for end-on-exit
  int exits = 0;
  // With a listener for this event, Return ends editing even though the delegate still answers
  // false.
  field->addTarget(nullptr, [&](Control&) { ++exits; }, ControlEvent::editingDidEndOnExit);
  field->pressReturn();
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(field->isEditing());
}

TEST_F(TextFieldTest, SecureEntryShowsBulletsAndPlaceholderWhenEmpty) {
  field->setPlaceholder("请输入验证码");
  EXPECT_EQ(field->displayText(), "请输入验证码");
  field->setSecureTextEntry(true);
  field->setText("a😀b");
  // One bullet for each character, not for each unit: the emoji takes two units but shows a single
  // bullet.
  EXPECT_EQ(field->displayText(), "\u2022\u2022\u2022");
  EXPECT_EQ(field->text(), "a😀b");
}
