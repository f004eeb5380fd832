#pragma once

#include <QAbstractButton>

// The settings tile "Khôi phục / Quên mật khẩu": opens an informative sheet with the three
// ways to get a password back.
class PasswordRecoveryTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit PasswordRecoveryTile(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The sheet itself; answers it (owned by its host).
QWidget *showPasswordRecoverySheet(QWidget *context);
