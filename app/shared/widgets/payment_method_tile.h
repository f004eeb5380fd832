#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

// One way to pay (cash, transfer, card, wallet) as a tile of a checkout: an optional glyph over
// its label, filled in its colour while chosen and outlined in it otherwise. The tile is
// checkable; setChosen() keeps its check and its look together.
class PaymentMethodTile : public QPushButton {
    Q_OBJECT
public:
    PaymentMethodTile(QString value, QString label, QColor color, QString icon = {}, int height = 64, QWidget *parent = nullptr);

    const QString &value() const { return m_value; }
    // Chosen when `chosenValue` is this tile's value.
    void setChosen(const QString &chosenValue);
    bool isChosen() const { return isChecked(); }
    // A label of more than one line (the wallet's balances under its name).
    void setLabel(const QString &label);

private:
    void restyle();

    QString m_value;
    QString m_icon;
    QColor m_color;
    int m_height;
};
