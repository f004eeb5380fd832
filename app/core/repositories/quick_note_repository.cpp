/*
 * Sends the quick-note writes, each as a single request built from the client's table query and
 * then awaited. Nothing is caught, and the product list is not split into slices.
 */
#include "core/repositories/quick_note_repository.h"

#include <QJsonObject>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"

namespace {

const QString kTable = QStringLiteral("product_modifiers");

}  // namespace

QCoro::Task<> QuickNoteRepository::insertRows(QJsonArray rows) const {
    PostgrestQuery insert = m_client->from(kTable);
    insert.insert(rows);
    co_await insert.execute();
}

QCoro::Task<> QuickNoteRepository::rename(QString oldName, QString newName, QJsonArray productIds) const {
    const QJsonObject values{{QStringLiteral("name"), newName}};
    PostgrestQuery rename = m_client->from(kTable);
    // All three filters must match: without the group, a modifier of the same name in another
    // group would be renamed too, and without the products, the note would change wherever it is
    // used.
    rename.update(values)
        .eq(QStringLiteral("group_name"), QuickNoteRepository::kGroup)
        .eq(QStringLiteral("name"), oldName)
        .in(QStringLiteral("product_id"), productIds);
    co_await rename.execute();
}

QCoro::Task<> QuickNoteRepository::removeNote(QString name, QJsonArray productIds) const {
    PostgrestQuery removal = m_client->from(kTable);
    removal.remove()
        .eq(QStringLiteral("group_name"), QuickNoteRepository::kGroup)
        .eq(QStringLiteral("name"), name)
        .in(QStringLiteral("product_id"), productIds);
    co_await removal.execute();
}
