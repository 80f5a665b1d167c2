#pragma once
// Frame accessors of any view (UIView(Frame)); setters round up to whole points (ceiling) except the
// origin and size pair, and keep the other frame values. Main thread only.
#include "os/ui/View.h"

double dwk_left(const os::ui::View& v);
void setDwk_left(os::ui::View& v, double value);
double dwk_right(const os::ui::View& v);
void setDwk_right(os::ui::View& v, double value);
double dwk_top(const os::ui::View& v);
void setDwk_top(os::ui::View& v, double value);
double dwk_bottom(const os::ui::View& v);
void setDwk_bottom(os::ui::View& v, double value);
double dwk_centerX(const os::ui::View& v);
void setDwk_centerX(os::ui::View& v, double value);
double dwk_centerY(const os::ui::View& v);
void setDwk_centerY(os::ui::View& v, double value);
double dwk_width(const os::ui::View& v);
void setDwk_width(os::ui::View& v, double value);
double dwk_height(const os::ui::View& v);
void setDwk_height(os::ui::View& v, double value);
os::ui::Point dwk_origin(const os::ui::View& v);
void setDwk_origin(os::ui::View& v, os::ui::Point origin);
os::ui::Size dwk_size(const os::ui::View& v);
void setDwk_size(os::ui::View& v, os::ui::Size size);
