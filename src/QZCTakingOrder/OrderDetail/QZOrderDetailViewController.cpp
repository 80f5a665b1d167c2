#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"

#include "ui/QZCURLRouteProtocols.h"

QZC_REGISTER_PAGE(QZOrderDetailViewController);
