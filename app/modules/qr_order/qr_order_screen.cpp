/*
 * Lays out a page whose app bar sits flush at the top, held there by the stretch below.
 */
#include "modules/qr_order/qr_order_screen.h"

#include <QVBoxLayout>

#include "shared/widgets/app_bar.h"

QrOrderScreen::QrOrderScreen(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppBar(QStringLiteral("Đơn QR"), this));
    layout->addStretch(1);
}
