#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// The colours, field look and label builder the purchase orders and stock sheets share.
namespace kho_style {

inline const QColor kAccent(0x5E, 0x35, 0xB1);
inline const QColor kGreen(0x2E, 0x7D, 0x32);
inline const QColor kRed(0xC6, 0x28, 0x28);

inline const QString kFieldStyle = QStringLiteral(
    "QLineEdit { background: #F7F5F2; border: 1px solid #E2DDD6; border-radius: 10px; padding: 8px 10px;"
    " font-size: 15px; color: #2D2A26; } QLineEdit:focus { border: 2px solid #7E57C2; }");

// Product, supplier and note texts are typed by people: never read as markup.
inline QLabel *label(const QString &text, const QString &style) {
    auto *l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setStyleSheet(style);
    return l;
}

}  // namespace kho_style
