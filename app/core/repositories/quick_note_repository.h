#pragma once

#include <QJsonArray>
#include <QString>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// The writes of the quick-note manager: rows of `product_modifiers` in the group "Ghi chú nhanh",
// one per product that carries a note. Each call is one request; failures reach the caller.
class QuickNoteRepository {
public:
    static inline const QString kGroup = QStringLiteral("Ghi chú nhanh");

    explicit QuickNoteRepository(SupabaseClient &client) : m_client(&client) {}

    QCoro::Task<> insertRows(QJsonArray rows) const;
    // The note `oldName` becomes `newName` on the products `productIds`.
    QCoro::Task<> rename(QString oldName, QString newName, QJsonArray productIds) const;
    // The note `name` leaves the products `productIds`.
    QCoro::Task<> removeNote(QString name, QJsonArray productIds) const;

private:
    SupabaseClient *m_client;
};
