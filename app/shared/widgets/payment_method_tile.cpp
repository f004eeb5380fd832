/*
 * Shows a payment choice as a checkable button whose whole look is a style sheet rebuilt from its
 * check state. Whoever holds the tiles passes the chosen value to each one's setChosen().
 */
#include "shared/widgets/payment_method_tile.h"

#include "core/theme/text_styles.h"
#include "shared/widgets/css_colour.h"

PaymentMethodTile::PaymentMethodTile(QString value, QString label, QColor color, QString icon, int height, QWidget *parent)
    : QPushButton(parent), m_value(std::move(value)), m_icon(std::move(icon)), m_color(color), m_height(height) {
    setObjectName(QStringLiteral("payTile_") + m_value);
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    setLabel(label);
    restyle();
}

void PaymentMethodTile::setLabel(const QString &label) { setText(m_icon.isEmpty() ? label : m_icon + QLatin1Char('\n') + label); }

// A click toggles Qt's own check without calling restyle(), so the colours follow only at the next
// setChosen().
void PaymentMethodTile::setChosen(const QString &chosenValue) {
    setChecked(chosenValue == m_value);
    restyle();
}

// Chosen means filled, white text and a 2 px border; otherwise white with a 1 px border at 35%
// opacity. Equal minimum and maximum fix the content height; padding and border come on top, so 64
// makes 74 unchosen.
void PaymentMethodTile::restyle() {
    const bool on = isChecked();
    QColor edge = m_color;
    edge.setAlphaF(0.35);
    // Its own height in its own style: the window's button style would otherwise set it.
    setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:%3px solid %4; border-radius:12px;"
                                 " " THEME_FONT_WEIGHTED(BODY, STRONG) " min-height:%5px; max-height:%5px; padding:4px; }")
                      .arg(on ? cssRgba(m_color) : QStringLiteral("white"), on ? QStringLiteral("white") : cssRgba(m_color))
                      .arg(on ? 2 : 1)
                      .arg(on ? cssRgba(m_color) : cssRgba(edge))
                      .arg(m_height));
}
