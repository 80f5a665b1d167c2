#pragma once
// The printing pages made by name: the printer page "QZProfileBluetoothPrinterViewController" (page
// role, so the router and open-by-name reach it). Called by the program's page registration (a static
// library member nothing refers to would not be linked). Main thread.
void QZCPrinterRegisterPages();
