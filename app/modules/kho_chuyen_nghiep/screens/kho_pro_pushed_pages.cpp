#include "modules/kho_chuyen_nghiep/screens/kho_pro_pushed_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "modules/kho/kho_page.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_tab_pages.h"

namespace {

QWidget *titledPushedPage(const QString &title, const char *name) {
    auto *page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("pushedPageBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#pushedPageBar { background: #1C2151; }"));
    auto *row = new QHBoxLayout(bar);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setStyleSheet(QStringLiteral("QToolButton { color: white; background: transparent; border: none; font-size: 20px; }"));
    QObject::connect(back, &QToolButton::clicked, page, [page] { closePage(page); });
    row->addWidget(back);
    auto *label = new QLabel(title);
    label->setStyleSheet(QStringLiteral("color: white; font-weight: 700; font-size: 17px;"));
    row->addWidget(label, 1);
    col->addWidget(bar);
    col->addWidget(makeKhoProTitledPage(title, "pushedPageBody"), 1);
    return page;
}

}  // namespace

QWidget *makeStockCountPage(ProviderContainer &) { return titledPushedPage(QStringLiteral("Kiểm kê kho"), "stockCountScreen"); }

QWidget *makeStockWastePage(ProviderContainer &) { return titledPushedPage(QStringLiteral("Ghi hao hụt"), "stockWasteScreen"); }
