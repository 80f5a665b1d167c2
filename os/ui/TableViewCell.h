#pragma once
// TableViewCell: one row of a table. Content goes into contentView(); the standard styles lay out
// textLabel, detailTextLabel and imageView themselves:
//   defaultStyle  image, then the text label (no detail label)
//   value1        text on the left, grey detail right-aligned on the right
//   value2        blue detail-coloured text on the left, detail next to it
//   subtitle      text above a smaller grey detail
// A cell made with a reuse identifier goes back to its table's pool when it scrolls out and comes
// back through dequeueReusableCellWithIdentifier, after prepareForReuse.
//
// Cells are made with std::make_shared; subclasses build their subviews into contentView() in their
// constructor.
#include <memory>
#include <optional>
#include <string>

#include "os/ui/View.h"

namespace os::ui {

class Label;
class ImageView;
class TableView;

enum class TableViewCellStyle { defaultStyle, value1, value2, subtitle };
enum class TableViewCellSelectionStyle { none, blue, gray, defaultStyle };
enum class TableViewCellAccessoryType { none, disclosureIndicator, detailDisclosureButton, checkmark, detailButton };

class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::defaultStyle, std::string reuseIdentifier = "");

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  std::shared_ptr<View> contentView() const { return contentView_; }
  std::shared_ptr<Label> textLabel();
  // nullptr for the default style, which has no detail label.
  std::shared_ptr<Label> detailTextLabel();
  std::shared_ptr<ImageView> imageView();

  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType t);
  std::shared_ptr<View> accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> v);
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s);
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> v);
  // Shown behind the content while the cell is selected or highlighted (a light grey view when not set).
  std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> v);
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const EdgeInsets& e);

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);

  // Called before the cell is handed out again by dequeueReusableCellWithIdentifier: resets
  // selection and highlight. Subclasses call the base.
  virtual void prepareForReuse();

  // The table the cell is in (nullptr when none).
  std::shared_ptr<TableView> tableView() const;

  void layoutSubviews() override;
  void didMoveToSuperview() override;
  ViewRef hitTest(Point p) override;
  // A tap on the cell (not taken by a control in it) selects its row.
  void touchesBegan(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

  // Set by the table: whether the separator line shows at the cell's foot and its colour, and the
  // table's separator inset (used unless the cell was given its own).
  void setSeparatorShown(bool shown, const Color& color);
  void inheritSeparatorInset(const EdgeInsets& e);
  bool isSeparatorShown() const { return separatorShown_; }
  // Makes sure the content view and the other parts are in the cell (the table calls it).
  void assemble();

 private:
  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_, detailLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<View> accessoryView_, builtinAccessory_;
  std::shared_ptr<View> backgroundView_, selectedBackgroundView_, defaultSelectedBackground_;
  std::shared_ptr<View> separator_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::none;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::defaultStyle;
  EdgeInsets separatorInset_{0, 15, 0, 0};
  bool ownSeparatorInset_ = false;
  bool selected_ = false, highlighted_ = false;
  bool separatorShown_ = false;
  Color separatorColor_ = Color::rgb(0xC8C7CC);
  bool tracking_ = false;
  void updateSelectionLook();
  std::shared_ptr<View> makeAccessory() const;
};

using TableViewCellRef = std::shared_ptr<TableViewCell>;

}  // namespace os::ui
