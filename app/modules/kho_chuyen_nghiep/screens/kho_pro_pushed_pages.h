#pragma once

class ProviderContainer;
class QWidget;

// The full pages that the header of "Kho Chuyên Nghiệp" pushes.
QWidget *makeStockCountPage(ProviderContainer &container);
QWidget *makeStockWastePage(ProviderContainer &container);
