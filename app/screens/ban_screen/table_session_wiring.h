#pragma once

class ProviderContainer;
class TableSessionSheet;

// Connects an open table's sheet to its operations: the kitchen send (with the kitchen copy and
// its outcome message), the line steppers and bin, the table's cancellation and its checkout.
void wireTableSessionSheet(TableSessionSheet &sheet, ProviderContainer &container);
