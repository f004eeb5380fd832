#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

// The colours, field look and label builder the purchase orders and stock sheets share.
namespace kho_style {


inline const QString kFieldStyle = QStringLiteral(
    "QLineEdit { background: " THEME_PAGE_WARM "; border: 1px solid " THEME_FIELD_BORDER_SOFT "; border-radius: 10px; padding: 8px 10px;"
    " " THEME_FONT(BODY_LARGE) " color: " THEME_TEXT_STRONG "; } QLineEdit:focus { border: 2px solid " THEME_SWITCH_ON "; }");

// Product, supplier and note texts are typed by people: never read as markup.
inline QLabel *label(const QString &text, const QString &style) {
    auto *l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setStyleSheet(style);
    return l;
}

}  // namespace kho_style
