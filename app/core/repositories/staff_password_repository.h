#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// The owner's rename and password reset of a member. The server functions decide; this only
// forwards the request and hands back the server's error code (none on success). Never fails:
// a request that cannot be made answers "NETWORK".
class StaffPasswordRepository {
public:
    explicit StaffPasswordRepository(SupabaseClient *db) : m_db(db) {}

    QCoro::Task<std::optional<QString>> setName(QString name, QString storeId, QString userId) const;
    QCoro::Task<std::optional<QString>> setPassword(QString password, QString storeId, QString userId) const;

private:
    QCoro::Task<std::optional<QString>> call(QString function, QString valueKey, QString value, QString storeId,
                                             QString userId) const;

    SupabaseClient *m_db;
};

// The message of a rename's error code (codes compared exactly); codes the rename does not
// know take the password table's message.
QString staffNameErrorText(const QString &code);
QString staffPasswordErrorText(const QString &code);
