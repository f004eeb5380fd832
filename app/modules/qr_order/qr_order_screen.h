#pragma once

#include <QWidget>

// The staff's queue of guest orders (route "/qr_order").
class QrOrderScreen : public QWidget {
    Q_OBJECT
public:
    explicit QrOrderScreen(QWidget *parent = nullptr);
};
