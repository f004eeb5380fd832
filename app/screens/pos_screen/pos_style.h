#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include "core/utils/decimal.h"

// The colours and small builders the selling screen's files share.
namespace pos_style {


// The whole part, the fraction dropped.
inline qint64 wholeOf(const Decimal &d) { return d.units() / Decimal::kScale; }

// A cart line's amount as the counter's rows show it: the quantity's thousandths × the whole unit
// price, the fraction of a đồng dropped.
inline Decimal shownLineAmount(Decimal quantity, Decimal unitPrice) {
    return Decimal::ofWhole(quantity.units() / 1000 * wholeOf(unitPrice) / 1000);
}

inline QLabel *label(const QString &text, const QString &style, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(style);
    return l;
}

}  // namespace pos_style
