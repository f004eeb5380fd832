#pragma once

#include <QWidget>

// The page for a guest link whose ordering code is missing or bad.
class CustomerQrInvalidLinkScreen : public QWidget {
    Q_OBJECT
public:
    explicit CustomerQrInvalidLinkScreen(QWidget *parent = nullptr);
};
