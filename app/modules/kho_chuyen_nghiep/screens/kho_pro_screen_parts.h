#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// The colour and the label builder the professional inventory's list and count screens share.
namespace kho_pro_screens {

// `name`, when given, becomes the label's object name.
inline QLabel *label(const QString &text, const QString &style, const char *name = nullptr) {
    auto *l = new QLabel(text);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->setStyleSheet(style);
    return l;
}

}  // namespace kho_pro_screens
