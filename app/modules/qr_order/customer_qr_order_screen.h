#pragma once

#include <QWidget>

// The guest ordering page a QR link opens, for one ordering code.
class CustomerQrOrderScreen : public QWidget {
    Q_OBJECT
public:
    explicit CustomerQrOrderScreen(const QString &code, QWidget *parent = nullptr);
    QString code() const { return m_code; }

private:
    QString m_code;
};
