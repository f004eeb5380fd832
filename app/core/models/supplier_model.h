#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One supplier of the store (a row of `suppliers`).
struct SupplierModel {
    QString id;
    QString name;
    std::optional<QString> phone;
    std::optional<QString> address;
    std::optional<QString> note;
    std::optional<QString> contactPerson;
    std::optional<QString> email;
    std::optional<QString> category;
    std::optional<QString> paymentTerms;
    std::optional<QString> bankAccount;

    // Throws AppException when `id` or `name` is not a text.
    static SupplierModel fromMap(const QJsonObject &row);

    bool operator==(const SupplierModel &) const = default;
};

// The goods a supplier delivers, kept as one text of tags.
inline const QStringList kSupplierPresetTags{
    QStringLiteral("Rau củ quả"),          QStringLiteral("Hải sản tươi"),
    QStringLiteral("Thịt & Gia cầm"),      QStringLiteral("Đồ khô & Gia vị"),
    QStringLiteral("Đồ uống & Nước giải khát"), QStringLiteral("Bánh & Nguyên liệu"),
    QStringLiteral("Bao bì & Vật tư"),     QStringLiteral("Khác")};

// Splits at every ",", trimmed, empty pieces dropped.
QStringList splitSupplierTags(const std::optional<QString> &text);
// Joined by ", "; no tag is no text.
std::optional<QString> joinSupplierTags(const QStringList &tags);

// The values a supplier is saved with; absent ones are stored as null.
struct SupplierFields {
    QString name;
    std::optional<QString> phone;
    std::optional<QString> address;
    std::optional<QString> note;
    std::optional<QString> contactPerson;
    std::optional<QString> email;
    std::optional<QString> category;
    std::optional<QString> paymentTerms;
    std::optional<QString> bankAccount;

    QJsonObject toColumns() const;
};
