/*
 * Supplies two helpers for pages opened on top of the screen: a fixed-height title bar with a back
 * button, and a shortened error text.
 */
#include "modules/kho_chuyen_nghiep/screens/kho_pro_page_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "modules/kho/screens/kho_page.h"
#include "shared/widgets/material_icon_view.h"

// The bar comes back without a parent; the caller has to place it in a layout.
QWidget *khoProPageBar(QWidget *page, const QString &title) {
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("khoProPageBar"));
    // Needed for a plain QWidget to paint its style sheet background.
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#khoProPageBar { background: " THEME_INK "; }"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 12, 0);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    setButtonIcon(back, QStringLiteral("arrow_back"), Qt::white, 22);
    back->setIconSize(QSize(22, 22));
    back->setToolTip(QStringLiteral("Quay lại"));
    back->setFixedSize(40, 40);
    back->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 8px; }"
                                       "QToolButton:hover { background: " THEME_ALPHA(THEME_WHITE, 0.12) "; }"));
    // With `page` as the context object, Qt drops the connection when the page is destroyed, so
    // the captured pointer is not used after that.
    QObject::connect(back, &QToolButton::clicked, page, [page] { closePage(page); });
    row->addWidget(back);
    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("khoProPageTitle"));
    label->setStyleSheet(QStringLiteral("color: white; font-weight: 700; " THEME_FONT(TITLE_LARGE) " background: transparent;"));
    row->addWidget(label, 1);
    return bar;
}

QString khoProFailureText(const std::exception_ptr &error) {
    QString text = errorText(error);
    const int at = text.indexOf(QStringLiteral("Exception: "));
    // The marker is 11 characters long. It is cut wherever it first occurs, and text before it
    // stays: "A Exception: B" becomes "A B".
    if (at >= 0) text.remove(at, 11);
    return text;
}
