#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/stream.h"
#include "core/services/store_auth_service.h"
#include "core/utils/await_guard.h"
#include "modules/ops/models/ops_models.h"

class AppServices;
class SupabaseClient;

// The checklist tables, the store's roles and the proof photos. No cache: every call asks the
// back end and reads the device's store anew; streams open their subscription on listen and
// close it on cancel.
class OpsRepository : public AwaitOwner {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;

    OpsRepository(ClientSource client, StoreInfoReader storeInfo, std::function<QString()> uuid);
    explicit OpsRepository(AppServices &services);

    // The store's active templates by role name (none as "zzz"), then sort order; live.
    Stream<QList<OpsTaskTemplateModel>> watchTemplates() const;
    // By name descending.
    QCoro::Task<QList<OpsRoleModel>> getStoreRoles() const;
    QCoro::Task<> upsertTemplate(OpsTaskTemplateModel t) const;
    // Deactivates; the template's logs stay.
    QCoro::Task<> deleteTemplate(QString templateId) const;
    QCoro::Task<> deleteAllTemplates() const;
    // Writes a preset pack as new templates of the store's role of that name; answers how many.
    QCoro::Task<int> seedVeltByRole(QString group) const;

    // Creates today's pending rows the member does not have yet; rows another device made
    // meanwhile stay as they are.
    QCoro::Task<> ensureMyLogsToday(QString staffId, QString staffName, QList<OpsTaskTemplateModel> templates) const;
    // Today's (the day the stream started) rows of the member, newest first; live.
    Stream<QList<OpsDailyLogModel>> watchMyLogsToday(QString staffId) const;
    Stream<QList<OpsDailyLogModel>> watchTodayAllLogs() const;
    // A note or link left out (or an empty note) keeps what the row holds. A second completion
    // updates the same row: the last one wins.
    QCoro::Task<> completeTask(QString logId, std::optional<QString> notes = std::nullopt,
                               std::optional<QString> proofPhotoUrl = std::nullopt) const;

    // The photo's link: the store's Drive first, else the bucket. None when stored nowhere; never fails.
    QCoro::Task<std::optional<QString>> uploadProofPhoto(QString localPath, QString logId, QString storeId) const;
    // Empties the bucket's day folders older than 90 days (the 100 oldest a run). Never fails.
    QCoro::Task<> cleanupOldProofPhotos() const;

    // Sent again with the same id after a lost answer, it is stored once.
    QCoro::Task<> createHandover(OpsShiftHandoverModel h) const;
    // The newest of the last 24 hours.
    QCoro::Task<std::optional<OpsShiftHandoverModel>> getLatestHandover() const;
    // The day's figures (none: today).
    QCoro::Task<OpsReportData> getReport(std::optional<QString> dayKey = std::nullopt) const;

    QString newId() const { return m_uuid(); }

private:
    QCoro::Task<std::optional<QString>> storeId() const;
    SupabaseClient &client() const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
    std::function<QString()> m_uuid;
};
