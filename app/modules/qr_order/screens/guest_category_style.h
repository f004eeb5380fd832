#pragma once

#include <QColor>
#include <QString>

// The colour and Material icon a guest menu card takes from its product's category: the first
// rule whose words the lower-cased category contains, else the page's indigo. Kept as one table
// so that another page showing the same menu draws the same cards.
struct GuestCategoryStyle {
    QColor color;
    QString icon;  // Material icon ligature name
    bool operator==(const GuestCategoryStyle &) const = default;
};

GuestCategoryStyle guestCategoryStyle(const QString &category);
