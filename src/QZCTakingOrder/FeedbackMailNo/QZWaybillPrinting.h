#pragma once
// Printing a waybill label from the order pages (the electronic waybill page and the order detail's
// reprint): "打印中..." on the page's view, the printer's paper and cover asked first (each told in its
// own words), then the label, then the printer asked again: a label it took but refused to print (the
// cover opened, the paper ran out in between) fails in the same words. `printed` runs once a label has
// printed (the printer ready or printing after it, or not answering the second question). Every failure clears the
// indicator and hands its message to `failed`, or shows it on the view when there is no `failed`.
// One of the two runs for each call. The view is held weakly: a page that goes hears nothing.
// Main thread only; the printer answers on the main queue.
#include <functional>
#include <memory>
#include <string>

#include "os/ui/NavigationController.h"
#include "os/ui/View.h"
#include "printer/QZBLEPrinterWayBillDataModel.h"

void qz_printWaybillCheckingPaper(const std::shared_ptr<os::ui::View>& view, const QZBLEPrinterWayBillDataModel& record,
                                  std::function<void()> printed,
                                  std::function<void(const std::string& message)> failed = nullptr);

// Pushes the printer page (registered by name), where the courier finds and connects a printer.
void qz_pushPrinterPage(const std::shared_ptr<os::ui::NavigationController>& navigation);
