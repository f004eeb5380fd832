/*
 * Shows a fixed, centred notice to a guest whose link cannot be used: app bar, icon, title and one
 * line of advice. It is built entirely in the constructor, holds no state and offers no action, so
 * the guest has to scan again or ask the staff.
 */
#include "modules/qr_order/screens/customer_qr_invalid_link_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/theme/text_styles.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/material_icon_view.h"
#include "core/theme/palette.h"

CustomerQrInvalidLinkScreen::CustomerQrInvalidLinkScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("customerQrInvalidLinkScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppBar(QStringLiteral("Melvora"), this));
    // The free height is shared by the two stretches, 1 above the notice and 2 below it. With 300
    // px to spare, 100 go above and 200 below, so the notice sits a little over the middle.
    layout->addStretch(1);
    auto *icon = new MaterialIconView(QStringLiteral("qr_code_2"), Palette::payrollOnBandMuted, 72, this);
    icon->setObjectName(QStringLiteral("invalidIcon"));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Liên kết gọi món không hợp lệ"), this);
    title->setObjectName(QStringLiteral("invalidTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_SMALL, HEAVY) "color:#222;"));
    layout->addWidget(title);
    auto *line = new QLabel(
        QStringLiteral("Vui lòng quét lại mã QR trên bàn hoặc tại quầy, hoặc hỏi nhân viên để được hỗ trợ."), this);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    line->setContentsMargins(24, 8, 24, 0);
    line->setStyleSheet(QStringLiteral(THEME_FONT(BODY) "color:#555;"));
    layout->addWidget(line);
    layout->addStretch(2);
}
