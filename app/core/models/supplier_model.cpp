/*
 * Moves suppliers between table rows, tag texts and the columns they are saved with. Reading
 * insists on id and name and leaves another column empty when it holds no text. Writing names the
 * same columns except id, so a column added to one side belongs in the other too.
 */
#include "core/models/supplier_model.h"

#include <QJsonValue>

#include "core/utils/app_error.h"

namespace {

// An empty text counts as present; a null, absent or non-text value gives none.
std::optional<QString> optionalText(const QJsonObject &row, const char *column) {
    const QJsonValue value = row.value(QLatin1String(column));
    if (value.isString()) return value.toString();
    return std::nullopt;
}

QString requiredSupplierText(const QJsonObject &row, const char *column) {
    const QJsonValue value = row.value(QLatin1String(column));
    if (!value.isString()) throw AppException(QStringLiteral("Nhà cung cấp thiếu cột ") + QLatin1String(column));
    return value.toString();
}

// The column stays in the object with an explicit null instead of being left out.
QJsonValue orNull(const std::optional<QString> &text) { return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null); }

}  // namespace

SupplierModel SupplierModel::fromMap(const QJsonObject &row) {
    SupplierModel s;
    s.id = requiredSupplierText(row, "id");
    s.name = requiredSupplierText(row, "name");
    s.phone = optionalText(row, "phone");
    s.address = optionalText(row, "address");
    s.note = optionalText(row, "note");
    s.contactPerson = optionalText(row, "contact_person");
    s.email = optionalText(row, "email");
    s.category = optionalText(row, "category");
    s.paymentTerms = optionalText(row, "payment_terms");
    s.bankAccount = optionalText(row, "bank_account");
    return s;
}

QStringList splitSupplierTags(const std::optional<QString> &text) {
    QStringList tags;
    if (!text) return tags;
    for (const QString &piece : text->split(u',')) {
        const QString tag = piece.trimmed();
        // Stray commas leave no empty tags: "a, ,b," gives a and b.
        if (!tag.isEmpty()) tags << tag;
    }
    return tags;
}

// Tags must hold no comma of their own, since splitSupplierTags would bring such a tag back as
// two.
std::optional<QString> joinSupplierTags(const QStringList &tags) {
    if (tags.isEmpty()) return std::nullopt;
    return tags.join(QStringLiteral(", "));
}

QJsonObject SupplierFields::toColumns() const {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("phone"), orNull(phone)},
            {QStringLiteral("address"), orNull(address)},
            {QStringLiteral("note"), orNull(note)},
            {QStringLiteral("contact_person"), orNull(contactPerson)},
            {QStringLiteral("email"), orNull(email)},
            {QStringLiteral("category"), orNull(category)},
            {QStringLiteral("payment_terms"), orNull(paymentTerms)},
            {QStringLiteral("bank_account"), orNull(bankAccount)}};
}
