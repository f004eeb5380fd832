/*
 * Builds the widgets shown under the inventory tabs. Five factories each construct one screen over
 * the shared ProviderContainer, while a sixth makes a bare scrolling page from a title alone. The
 * dashboard is the only screen that needs a second step after construction, because it is also
 * handed a way to make ingredient list pages.
 */
#include "modules/kho_chuyen_nghiep/screens/kho_pro_tab_pages.h"

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "modules/kho_chuyen_nghiep/screens/ingredient_list_screen.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "modules/kho_chuyen_nghiep/screens/kho_chuyen_nghiep_dashboard_screen.h"
#include "modules/kho_chuyen_nghiep/screens/kho_chuyen_nghiep_report_screen.h"
#include "modules/kho_chuyen_nghiep/screens/production_order_screen.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_list_screen.h"

QWidget *makeKhoProTitledPage(const QString &title, const char *objectName) {
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QString::fromLatin1(objectName));
    // Lets the body grow to the viewport, so its fill colour covers the whole page and the stretch
    // below the title has room to push it to the top.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setStyleSheet(QStringLiteral("background: " THEME_STOCK_FIELD_FILL ";"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(24, 32, 24, 24);
    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("khoProPageTitle"));
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("color: " THEME_INK "; " THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) " background: transparent;"));
    col->addWidget(label);
    col->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

QWidget *makeKhoProDashboardPage(ProviderContainer &container) {
    auto *page = new KhoProDashboardScreen(container);
    // The factory keeps a reference to `container`, so the container must outlive the page. Each
    // call makes a new list page.
    page->setIngredientListFactory([&container] { return makeIngredientListPage(container); });
    return page;
}

QWidget *makeIngredientListPage(ProviderContainer &container) { return new IngredientListScreen(container); }

QWidget *makeRecipeListPage(ProviderContainer &container) { return new RecipeListScreen(container); }

QWidget *makeProductionPage(ProviderContainer &container) { return new ProductionOrderScreen(container); }

QWidget *makeKhoProReportPage(ProviderContainer &container) { return new KhoProReportScreen(container); }
