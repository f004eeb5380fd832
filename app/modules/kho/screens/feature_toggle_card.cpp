/*
 * Builds a card with an icon, two lines of text, a switch and a close button, and reports user
 * actions through two callbacks. The switch holds the only copy of the on/off value; the border
 * and icon colours are derived from it. A click flips the switch first, then recolours the card,
 * then passes the new value to the owner. The close button only calls its callback, so hiding the
 * card is left to the owner.
 */
#include "modules/kho/screens/feature_toggle_card.h"

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/material_icon_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

FeatureToggleCard::FeatureToggleCard(bool value, std::function<void(bool)> onChange, std::function<void()> onClose,
                                     QWidget *parent)
    : QFrame(parent), m_onChange(std::move(onChange)), m_onClose(std::move(onClose)) {
    // restyle() selects the card by this name, which keeps its border and background off the child
    // widgets.
    setObjectName(QStringLiteral("featureToggleCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(10);
    m_icon = new QLabel(QStringLiteral("🧾"));
    m_icon->setObjectName(QStringLiteral("featureIcon"));
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setFixedSize(36, 36);
    row->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Quản lý kho nâng cao"));
    title->setStyleSheet(QStringLiteral("font-weight: 700; color: " THEME_TEXT_STRONG "; " THEME_FONT(BODY) " border: none; background: transparent;"));
    auto *line = new QLabel(QStringLiteral("Phiếu nhập hàng từ nhà cung cấp"));
    line->setStyleSheet(QStringLiteral("color: " THEME_TEXT_MUTED_INVENTORY "; " THEME_FONT(SMALL) " border: none; background: transparent;"));
    texts->addWidget(title);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    m_switch = new ToggleSwitch;
    m_switch->setObjectName(QStringLiteral("featureSwitch"));
    m_switch->setChecked(value);
    // clicked fires for user action but not for setChecked(), so a value set from code is never
    // echoed back through m_onChange.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool checked) {
        restyle();
        if (m_onChange) m_onChange(checked);
    });
    row->addWidget(m_switch);
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("featureClose"));
    setIconOnly(m_close, QStringLiteral("close"), Palette::textMutedInventory, 16);
    m_close->setToolTip(QStringLiteral("Ẩn"));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; min-height: 22px;"
                                          " max-height: 22px; min-width: 22px; background: transparent; }"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose) m_onClose();
    });
    row->addWidget(m_close, 0, Qt::AlignTop);
    // Must come after the icon and the switch exist, since restyle() uses both.
    restyle();
}

// Recolours by hand because setChecked() does not emit clicked, the signal that triggers restyle()
// for the user's own changes.
void FeatureToggleCard::setValue(bool value) {
    m_switch->setChecked(value);
    restyle();
}

void FeatureToggleCard::restyle() {
    const bool on = m_switch->isChecked();
    setStyleSheet(QStringLiteral("#featureToggleCard { background: white; border-radius: 12px; border: %1; }")
                      .arg(on ? QStringLiteral("2px solid " THEME_SWITCH_ON) : QStringLiteral("1px solid " THEME_FIELD_BORDER_SOFT)));
    m_icon->setStyleSheet(QStringLiteral("border-radius: 10px; " THEME_FONT(TITLE_LARGE) " border: none; background: %1;")
                              .arg(on ? QStringLiteral(THEME_PURCHASE_TINT) : QStringLiteral(THEME_STOCK_HEADER_FILL)));
}
