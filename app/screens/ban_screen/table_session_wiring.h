#pragma once

class ProviderContainer;
class _TableSessionSheet;

// Connects an open table's sheet to its operations: the kitchen send (with the kitchen copy and
// its outcome message), the line steppers and bin, and the table's cancellation. Checkout stays
// with whoever opens the checkout step.
void wireTableSessionSheet(_TableSessionSheet &sheet, ProviderContainer &container);
