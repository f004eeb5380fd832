/*
 * Shows the guest ordering page as a title bar above empty space and keeps its ordering code for
 * code().
 */
#include "modules/qr_order/customer_qr_order_screen.h"

#include <QVBoxLayout>

#include "shared/widgets/app_bar.h"

CustomerQrOrderScreen::CustomerQrOrderScreen(const QString &code, QWidget *parent) : QWidget(parent), m_code(code) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppBar(QStringLiteral("Gọi món"), this));
    layout->addStretch(1);
}
