#pragma once
// PickerView: a wheel of one or more components (columns) of rows. The data source names how many
// components and rows there are; the delegate gives titles, sizes and hears the selection the user
// makes. Row counts are asked when the components are (re)loaded — at the first use and on
// reloadAllComponents / reloadComponent — and titles when rows are drawn.
//
// selectRow from code tells nobody; a selection by the user (a vertical drag on a component, or
// userSelectRow, which the test drivers call) tells the delegate's pickerViewDidSelectRow.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/AttributedString.h"
#include "os/ui/View.h"

namespace os::ui {

class PickerView;
class Label;
class PanGestureRecognizer;

class PickerViewDataSource {
 public:
  virtual ~PickerViewDataSource() = default;
  virtual long numberOfComponentsInPickerView(PickerView& p) = 0;
  virtual long pickerViewNumberOfRowsInComponent(PickerView& p, long component) = 0;
};

// All optional.
class PickerViewDelegate {
 public:
  virtual ~PickerViewDelegate() = default;
  virtual std::optional<std::string> pickerViewTitleForRow(PickerView& p, long row, long component) {
    (void)p;
    (void)row;
    (void)component;
    return std::nullopt;
  }
  // Preferred over the plain title when given.
  virtual std::optional<AttributedString> pickerViewAttributedTitleForRow(PickerView& p, long row, long component) {
    (void)p;
    (void)row;
    (void)component;
    return std::nullopt;
  }
  virtual void pickerViewDidSelectRow(PickerView& p, long row, long component) {
    (void)p;
    (void)row;
    (void)component;
  }
  // Absent: the width is shared equally / rows are 32 points high.
  virtual std::optional<double> pickerViewWidthForComponent(PickerView& p, long component) {
    (void)p;
    (void)component;
    return std::nullopt;
  }
  virtual std::optional<double> pickerViewRowHeightForComponent(PickerView& p, long component) {
    (void)p;
    (void)component;
    return std::nullopt;
  }
};

class PickerView : public View {
 public:
  static constexpr double kHeight = 216;
  static constexpr double kDefaultRowHeight = 32;

  PickerView();
  explicit PickerView(const Rect& frame);

  std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<PickerViewDataSource> d);
  std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PickerViewDelegate> d);
  bool showsSelectionIndicator() const { return showsIndicator_; }
  void setShowsSelectionIndicator(bool s);

  long numberOfComponents();
  long numberOfRowsInComponent(long component);
  void reloadAllComponents();
  void reloadComponent(long component);
  Size rowSizeForComponent(long component);

  // From code: no delegate call. Rows beyond the component are clamped to its last row.
  void selectRow(long row, long component, bool animated = false);
  // -1 when the component has no rows (or does not exist).
  long selectedRowInComponent(long component);
  // What the user settling the wheel on a row does: selects it and tells the delegate.
  void userSelectRow(long row, long component);
  // The title the delegate gives for a row ("" when none).
  std::string titleForRow(long row, long component);

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }
  void didMoveToSuperview() override;

 private:
  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  bool showsIndicator_ = true;
  bool loaded_ = false;
  std::vector<long> rows_;      // row counts per component, as of the last load
  std::vector<long> selected_;  // selected row per component
  std::vector<std::shared_ptr<Label>> labels_;
  std::shared_ptr<View> lineTop_, lineBottom_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  void ensureLoaded();
  void loadComponent(long component);
  double componentX(long component);
  double componentWidth(long component);
  double rowHeight(long component);
  void handlePan();
};

}  // namespace os::ui
