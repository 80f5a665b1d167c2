#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"

#include "ui/QZCURLRouteProtocols.h"

QZC_REGISTER_PAGE(QZSenderOrderViewController);
