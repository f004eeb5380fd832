#pragma once

#include <QJsonObject>
#include <QString>

// A product of the store's catalogue (a row of `products`), as far as the counter's product list
// reads it.
struct ProductModel {
    QString id;
    QString name;
    QString category;
    QString productType = QStringLiteral("finished");  // "finished", "ingredient", ...
    double sellPrice = 0;
    bool isActive = true;

    // Absent fields take the defaults above; `sell_price` may arrive as a number or a text.
    static ProductModel fromMap(const QJsonObject &map);

    bool operator==(const ProductModel &) const = default;
};
