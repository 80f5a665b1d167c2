#pragma once
// TextField: one line of editable text with a placeholder, secure entry, keyboard settings, clear
// button, left/right views and a delegate that can refuse each step of editing.
//
// Only user edits (insertText, deleteBackward, replaceRange, pressClear — what typing on the
// keyboard does; test drivers call them) ask the delegate and send editingChanged; setting text
// from code does neither. Editing begins with becomeFirstResponder (a tap does it), which brings
// up the simulated keyboard (Keyboard.h).
#include <optional>

#include "os/ui/AttributedString.h"
#include "os/ui/Control.h"

namespace os::ui {

class TextField;

enum class KeyboardType { defaultType, asciiCapable, numbersAndPunctuation, URL, numberPad, phonePad, namePhonePad,
                          emailAddress, decimalPad, twitter, webSearch };
enum class ReturnKeyType { defaultKey, go, google, join, next, route, search, send, yahoo, done, emergencyCall };
enum class TextFieldViewMode { never, whileEditing, unlessEditing, always };
enum class TextBorderStyle { none, line, bezel, roundedRect };

inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "TextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "TextFieldTextDidEndEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";

// All optional; the defaults allow everything.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& f) { (void)f; return true; }
  virtual void textFieldDidBeginEditing(TextField& f) { (void)f; }
  virtual bool textFieldShouldEndEditing(TextField& f) { (void)f; return true; }
  virtual void textFieldDidEndEditing(TextField& f) { (void)f; }
  // `range` counts UTF-16 units of the current text; `replacement` is what would go there.
  virtual bool textFieldShouldChangeCharactersInRange(TextField& f, TextRange range, const std::string& replacement) {
    (void)f; (void)range; (void)replacement;
    return true;
  }
  virtual bool textFieldShouldClear(TextField& f) { (void)f; return true; }
  virtual bool textFieldShouldReturn(TextField& f) { (void)f; return true; }
};

class TextField : public Control {
 public:
  TextField();
  explicit TextField(const Rect& frame);

  const std::string& text() const { return text_; }
  void setText(const std::string& text);  // not an edit: no delegate, no events
  std::optional<std::string> placeholder() const { return placeholder_; }
  void setPlaceholder(std::optional<std::string> p);
  std::optional<AttributedString> attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(std::optional<AttributedString> p);
  Font font() const { return font_; }  // system font 17 by default
  void setFont(const Font& f);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s);
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType k) { keyboardType_ = k; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType r) { returnKeyType_ = r; }
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode m);
  bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
  void setClearsOnBeginEditing(bool c) { clearsOnBeginEditing_ = c; }
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle s);
  std::shared_ptr<View> leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> v);
  TextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(TextFieldViewMode m);
  std::shared_ptr<View> rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<View> v);
  TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(TextFieldViewMode m);
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }

  // The views the keyboard area shows while this field edits (a picker instead of the keys, a
  // toolbar above them).
  std::shared_ptr<View> inputView() const override { return inputView_; }
  void setInputView(std::shared_ptr<View> v) { inputView_ = std::move(v); }
  std::shared_ptr<View> inputAccessoryView() const override { return accessoryView_; }
  void setInputAccessoryView(std::shared_ptr<View> v) { accessoryView_ = std::move(v); }

  bool isEditing() const { return editing_; }
  // The caret (length 0) or selection, in UTF-16 units.
  TextRange selectedRange() const { return selection_; }
  void setSelectedRange(TextRange r);

  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // User edits; each returns whether it happened.
  bool insertText(const std::string& s);              // replaces the selection
  bool deleteBackward();                              // the selection, or the character before the caret
  bool replaceRange(TextRange range, const std::string& replacement);
  bool pressReturn();  // the delegate's answer; resigns when an action listens for editingDidEndOnExit
  bool pressClear();   // the clear button
  bool isClearButtonVisible() const;

  // Layout of the text area between the left and right views.
  virtual Rect textRectForBounds(const Rect& bounds) const;
  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void draw(Canvas& canvas, const Rect& rect) override;
  Rect drawnExtent() const override;
  void touchesEnded(const TouchSet& touches) override;
  bool gestureRecognizerShouldBegin(GestureRecognizer& g) override;
  // The text as shown (bullets when secure), else the placeholder.
  std::string displayText() const override;

 private:
  std::string text_;
  std::optional<std::string> placeholder_;
  std::optional<AttributedString> attributedPlaceholder_;
  Font font_;
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::natural;
  bool secure_ = false;
  KeyboardType keyboardType_ = KeyboardType::defaultType;
  ReturnKeyType returnKeyType_ = ReturnKeyType::defaultKey;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::never;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::never, rightViewMode_ = TextFieldViewMode::never;
  TextBorderStyle borderStyle_ = TextBorderStyle::none;
  bool clearsOnBeginEditing_ = false;
  bool editing_ = false;
  TextRange selection_;
  std::shared_ptr<View> leftView_, rightView_, inputView_, accessoryView_;
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool showsIn(TextFieldViewMode m) const;
  std::string shownText() const;
  void changedByUser();
};

}  // namespace os::ui
