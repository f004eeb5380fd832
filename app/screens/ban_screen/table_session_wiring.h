#pragma once

class ProviderContainer;
class _TableSessionSheet;

// Connects an open table's sheet to its operations: the kitchen send (with the kitchen copy and
// its outcome message), the line steppers and bin, the table's cancellation and its checkout.
void wireTableSessionSheet(_TableSessionSheet &sheet, ProviderContainer &container);
