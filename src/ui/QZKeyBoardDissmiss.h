#pragma once
// Ending the editing of whatever text field inside a view has the keyboard. Main thread only.
#include "os/ui/View.h"

// The view itself when it is the first responder, else its subviews in order, depth first: the first
// one found resigns and true is returned; false when none was first responder.
bool qzDismissAllKeyBoardInView(os::ui::View& view);
