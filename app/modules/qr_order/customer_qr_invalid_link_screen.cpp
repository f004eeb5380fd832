/*
 * Builds a bare page for a guest link that cannot be used: a title bar above empty space.
 */
#include "modules/qr_order/customer_qr_invalid_link_screen.h"

#include <QVBoxLayout>

#include "shared/widgets/app_bar.h"

CustomerQrInvalidLinkScreen::CustomerQrInvalidLinkScreen(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppBar(QStringLiteral("Liên kết không hợp lệ"), this));
    layout->addStretch(1);
}
