#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/canonical_json.h"
#include "features/ai_assistant/services/tulix_read_only_data_service.h"

class SupabaseClient;

// The assistant's data modules, in this order.
enum class TulixModule { finance, kho, nhanSu, khach, khuyenMai };
// "finance", "kho", "nhan_su", "khach", "khuyen_mai".
QString tulixModuleKey(TulixModule module);

// The assistant's own reading of what the asking user may see: the role's modules and the
// store's module switches, read from the same tables the settings screens write.
struct TulixPerms {
    bool isOwner = false;
    QString role;
    QStringList allowed;
    QSet<QString> enabled;

    bool boss() const { return isOwner || role == u"owner"; }
    bool manager() const { return boss() || role == u"manager"; }
    bool has(const QString &module) const { return boss() || allowed.contains(module); }
    // Even an owner sees only switched-on modules.
    bool on(const QString &module) const { return enabled.contains(module); }
    bool can(const QString &module) const { return on(module) && has(module); }
};

QStringList tulixParseModules(const QJsonValue &value);
// Throws StateError "NOT_MEMBER" without a member row, "NO_ROLE" for a member with no role text
// who is not the owner.
TulixPerms resolveTulixPerms(const std::optional<QJsonObject> &member, const QJsonArray &roleRows,
                             const QJsonArray &settingRows, const std::optional<QJsonObject> &staffRow);
bool tulixCanSeeStock(const TulixPerms &perms);
// A manager sees sales even with the report module switched off.
bool tulixCanSeeSales(const TulixPerms &perms);
// "all", "no_cost" or "self", or none when the module is closed to the user.
std::optional<QString> tulixModuleAccess(TulixModule module, const TulixPerms &perms);

// Stock facts for the answer engine; cost keys only `withCosts`.
JsonObject tulixKhoFacts(const QString &periodLabel, const QJsonArray &products, const QJsonArray &purchaseOrders,
                         const QSet<QString> &recipeProductIds, const QJsonArray &movements, bool withCosts);
// One Vietnamese sentence per module present ("finance", "kho", "nhan_su", "khach",
// "khuyen_mai"), joined by line breaks.
QString tulixModulesText(const JsonObject &moduleFacts, const std::function<QString(double)> &money);

// The module facts below sum money in Decimal and time in whole minutes; money and hours go out
// as reals rounded half away from zero to two decimals, counts as integers.

// Cash book facts of the range's rows and the previous range's rows.
JsonObject tulixFinanceFacts(const TulixPeriodRange &range, const QJsonArray &rows, const QJsonArray &previousRows,
                             const QJsonArray &categories);
struct TulixCustomerCounts {
    qint64 total = 0;
    qint64 created = 0;    // within the range
    qint64 returning = 0;  // two visits or more
    qint64 withPoints = 0;
};
JsonObject tulixKhachFacts(const QString &periodLabel, const TulixCustomerCounts &counts, const QJsonArray &topSpenders,
                           const QJsonArray &wallets);
// `payroll` only when the payroll periods were read (not for a person's own shifts).
JsonObject tulixNhanSuFacts(const QString &periodLabel, bool self, const QJsonArray &shifts, const QJsonArray &members,
                            const std::optional<QJsonArray> &payroll, const QDateTime &now);
JsonObject tulixKhuyenMaiFacts(const QString &periodLabel, const QJsonArray &coupons, const QJsonArray &settlements,
                               const QJsonArray &orders, const QDateTime &now);

class TulixModuleDataService {
public:
    explicit TulixModuleDataService(SupabaseClient *client) : m_client(client) {}
    virtual ~TulixModuleDataService() = default;

    virtual QCoro::Task<TulixPerms> perms(QString storeId, QString userId) const;
    virtual QCoro::Task<JsonObject> kho(QString storeId, TulixPeriodRange range, bool withCosts) const;
    virtual QCoro::Task<JsonObject> finance(QString storeId, TulixPeriodRange range) const;
    virtual QCoro::Task<JsonObject> khach(QString storeId, TulixPeriodRange range) const;
    // Only `ownUserId`'s shifts when given, and then no payroll.
    virtual QCoro::Task<JsonObject> nhanSu(QString storeId, TulixPeriodRange range, std::optional<QString> ownUserId) const;
    virtual QCoro::Task<JsonObject> khuyenMai(QString storeId, TulixPeriodRange range) const;

    static QString _iso(const QDateTime &at);

private:
    SupabaseClient *m_client;
};
