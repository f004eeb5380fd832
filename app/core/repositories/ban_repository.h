#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/utils/app_error.h"

#include <qcoro/qcorotask.h>

#include "core/providers/container/stream.h"
#include "core/repositories/ban_models.h"
#include "core/services/store_auth_service.h"
#include "core/utils/await_guard.h"

class AppServices;
class Preferences;
class SupabaseClient;

// The back end's corrected figures after a refused settlement.
struct AuthoritativeQuote {
    Decimal subtotal;
    Decimal discount;
    Decimal surcharge;
    Decimal total;
    // Throws BanRowTypeError when a member is present but not a number.
    static AuthoritativeQuote fromMap(const QJsonObject &quote);
};

struct SettlementQuoteHelper {
    static Decimal computeConfirmedAmountBeforeSurcharge(Decimal surcharge, Decimal total);
    static Decimal computeOldPayableTotal(Decimal amountBeforeSurcharge, Decimal surcharge);
};

// {"error_code", "message"} for a settlement request that failed in transport.
QJsonObject classifyBanSettlementTransportFailure(const std::exception_ptr &error);

// addSessionItems refused because the server prices lines from the catalog and the device's
// prices were stale (or a dish, option or topping has gone): reload the menu before retrying.
class BanPriceRefused : public AppException {
public:
    using AppException::AppException;
};

// One line handed to addSessionItems.
struct BanDraftLine {
    QString productId;
    QString productName;
    Decimal price;
    Decimal quantity;
    std::optional<QString> note;
    std::optional<QString> modifiersJson;
};

// The dine-in data access: zones, tables, sessions, their lines, void audit rows and the
// settlement calls. Its shared state (the per-session write set and the settlements in flight)
// is process-wide, so any number of instances behave as one.
class BanRepository : public AwaitOwner {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;
    using UuidGenerator = std::function<QString()>;

    static inline const QString kHiddenZoneId = QStringLiteral("00000000-0000-0000-0001-000000000001");
    static constexpr std::chrono::milliseconds kLineWriteLimit{15000};
    static constexpr std::chrono::milliseconds kSettlementLimit{30000};
    static constexpr std::chrono::milliseconds kLineReadLimit{10000};

    BanRepository(ClientSource client, StoreInfoReader storeInfo, std::shared_ptr<const Preferences> preferences,
                  UuidGenerator uuid = {});
    explicit BanRepository(AppServices &services, UuidGenerator uuid = {});

    // Zones and tables.
    Stream<QList<BanZoneModel>> watchZones() const;
    QCoro::Task<QList<BanZoneModel>> getZones() const;
    QCoro::Task<> upsertZone(BanZoneModel zone) const;
    QCoro::Task<> updateZoneName(QString zoneId, QString name) const;
    QCoro::Task<> deactivateZone(QString zoneId) const;
    QCoro::Task<> reorderZones(QStringList zoneIds) const;
    Stream<QList<BanTableModel>> watchAllTables() const;
    QCoro::Task<QList<BanTableModel>> getAllTables() const;
    QCoro::Task<> upsertTable(BanTableModel table) const;
    QCoro::Task<> deactivateTable(QString tableId) const;

    // Sessions and lines.
    Stream<QMap<QString, BanSessionModel>> watchActiveSessions() const;
    QCoro::Task<BanSessionModel> openSession(QString tableId, int guestCount) const;
    QCoro::Task<> transferSession(QString sessionId, QString newTableId) const;
    QCoro::Task<> mergeSession(QString sourceSessionId, std::optional<QString> targetSessionId,
                               QString targetTableId) const;
    QCoro::Task<> updateSessionTotal(QString sessionId, Decimal total) const;
    Stream<QList<BanSessionItemModel>> watchSessionItems(QString sessionId) const;
    // The session's id each time its line poll has just answered, whether or not the lines
    // changed (an unchanged answer is delivered to nobody): what the lines' age decides is judged
    // again on it. Process-wide, as the polls of every instance.
    static Stream<QString> lineAnswers(const QString &sessionId);
    QCoro::Task<std::optional<QList<BanSessionItemModel>>> fetchActiveSessionItems(QString sessionId) const;
    // `requestKey`: kept by the caller while its draft is unchanged, so a retry after a lost
    // reply is answered with the first result instead of adding the dishes twice.
    QCoro::Task<> addSessionItems(QList<BanDraftLine> lines, QString sessionId,
                                  std::optional<QString> requestKey = std::nullopt) const;
    QCoro::Task<> removeSessionItem(QString lineId) const;
    // The note of the lines `lineIds` (one shown line and the rows grouped under it); null clears it.
    QCoro::Task<> updateLineNotes(QJsonArray lineIds, QJsonValue note) const;
    // The same note on the kitchen's copies of those lines, so the cook sees the change.
    QCoro::Task<> updateTicketLineNotes(QJsonArray lineIds, QJsonValue note) const;
    // Names the member who confirmed an addition on the session's new rows of `productIds`: rows
    // that carry no name yet and are not among `before`, the rows that were there already.
    QCoro::Task<> stampAddedBy(QString sessionId, QString name, QJsonArray productIds, QJsonArray before) const;

    // Settlement. Failures come back as replies, never as errors.
    QCoro::Task<QJsonObject> settleBanSession(QString storeId, QString sessionId, QString paymentMethod,
                                              QString idempotencyKey, std::optional<QString> customerId, int pointsUsed,
                                              Decimal discount, Decimal surcharge, std::optional<QString> couponCode,
                                              std::optional<Decimal> expectedSubtotal = std::nullopt,
                                              std::optional<Decimal> expectedQuantity = std::nullopt) const;
    QCoro::Task<QJsonObject> reconcileBanSettlement(QString idempotencyKey, QString sessionId, QString storeId) const;
    // Whether a reconciliation reply confirms a committed settlement.
    static bool isConfirmedSettlement(const QJsonObject &reply);

    // The lines of `sessionId` as the device holds them, oldest first.
    QCoro::Task<QList<BanSessionItemModel>> _querySessionItems(QString sessionId) const;

private:
    QCoro::Task<std::optional<QString>> storeId() const;
    SupabaseClient &client() const;
    QString newId() const;
    QString deviceTag() const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
    std::shared_ptr<const Preferences> m_preferences;
    UuidGenerator m_uuid;
};

// The lines to bill or print: `lines` itself when the server's live lines agree with them
// (billed money within 0.5 đ, quantities within 0.001), else the server's.
QCoro::Task<QList<BanSessionItemModel>> reconcileSessionItems(std::shared_ptr<BanRepository> repository,
                                                              QString sessionId, QList<BanSessionItemModel> lines,
                                                              QString reason);
// Σ unit price × quantity and Σ quantity of lines, unrounded (the totals shown).
std::pair<Decimal, Decimal> banLineSums(const QList<BanSessionItemModel> &lines);
// Σ of each line's amount rounded to whole đồng as the settlement adds them, and Σ quantity:
// the sums the device and the server compare.
std::pair<Decimal, Decimal> banBilledSums(const QList<BanSessionItemModel> &lines);
