/*
 * Builds a fixed-height title bar, with an optional back arrow placed before the title. The arrow
 * is made by a static function that needs no bar, so a page drawing its own bar gets the same
 * button and the same navigation.
 */
#include "shared/widgets/app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/material_icon_view.h"

AppBar::AppBar(const QString &title, QWidget *parent) : QWidget(parent), m_title(new QLabel(title, this)) {
    setProperty("appBar", true);
    // A QWidget subclass does not paint a stylesheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(56);
    QFont font = m_title->font();
    font.setPixelSize(TextSize::headlineSmall);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(m_title);
}

QString AppBar::title() const { return m_title->text(); }

void AppBar::setTitle(const QString &title) { m_title->setText(title); }

QToolButton *AppBar::backArrow(QWidget *page, QWidget *parent) {
    auto *back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("appBarBack"));
    back->setToolTip(QStringLiteral("Quay lại"));
    back->setAccessibleName(QStringLiteral("Quay lại"));
    back->setIcon(MaterialIconView::icon(QStringLiteral("arrow_back"), Qt::white, 24));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 20px; }"
                                       " QToolButton:hover { background: " THEME_ALPHA(THEME_WHITE, 0.18) "; }"));
    // The page is also the connection's context, so the click handler goes away with the page even
    // if the button's parent outlives it.
    const QPointer<QWidget> target(page);
    QObject::connect(back, &QToolButton::clicked, page, [target] {
        if (target) AppNavigator::goBack(target);
    });
    return back;
}

// Adds the arrow once: a later call returns the first button, still bound to its first page,
// whatever page is passed.
QToolButton *AppBar::addBackButton(QWidget *page) {
    if (m_back) return m_back;
    m_back = backArrow(page, this);
    // The cast relies on the constructor having installed a QHBoxLayout.
    auto *row = static_cast<QHBoxLayout *>(layout());
    // The left margin shrinks from 16 to 4 because the 40 px button already has 8 px around its 24
    // px icon.
    row->setContentsMargins(4, 0, 16, 0);
    row->insertWidget(0, m_back);
    return m_back;
}
