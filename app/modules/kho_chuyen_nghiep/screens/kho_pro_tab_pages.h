#pragma once

class ProviderContainer;
class QString;
class QWidget;

// The pages under the tabs of "Kho Chuyên Nghiệp", one factory each, in tab order. A page not
// built yet is a plain page with its tab's title.
QWidget *makeKhoProDashboardPage(ProviderContainer &container);
QWidget *makeIngredientListPage(ProviderContainer &container);
QWidget *makeRecipeListPage(ProviderContainer &container);
QWidget *makeProductionPage(ProviderContainer &container);
QWidget *makeKhoProReportPage(ProviderContainer &container);

// A plain page named `title`, standing in for a tab's screen.
QWidget *makeKhoProTitledPage(const QString &title, const char *objectName);
