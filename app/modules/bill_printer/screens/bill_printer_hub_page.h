#pragma once

class ProviderContainer;
class QWidget;

// The page of the route "/bill_printer": the print hub of this application root.
QWidget *makeBillPrinterHubPage(ProviderContainer &container);
