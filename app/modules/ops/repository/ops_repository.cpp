/*
 * Reads and writes a store's checklist templates, daily task logs, shift handovers and proof
 * photos through the Supabase client. Calls that work on the whole store read the device's store
 * first, stop when there is none, and only then ask for the client and run a query. The live lists
 * share a wrapper that ties a detached start routine, the inner subscription and the listener's
 * handlers together in one Watch object, so a cancel reaches whichever stage is running. The row
 * helpers decide which columns a write sends, and so what an update leaves unchanged. A coroutine
 * can resume after its repository or client is gone, which is what the AwaitGuard checks between
 * awaits are for.
 */
#include "modules/ops/repository/ops_repository.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <memory>

#include "core/clock/clock.h"
#include "core/services/drive_service.h"
#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/robust_stream.h"
#include "core/services/storage_client.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/ops/models/ops_presets.h"

namespace {

const QString kTemplates = QStringLiteral("ops_task_templates");
const QString kLogs = QStringLiteral("ops_daily_logs");
const QString kHandovers = QStringLiteral("ops_shift_handovers");
const QString kBucket = QStringLiteral("ops-photos");
const QString kNoStore = QStringLiteral("Chưa chọn quán");

// An absent value becomes JSON null, not a missing key, so a write with it clears the column.
// Leaving the key out, as completionRow does, keeps what the row holds.
QJsonValue opt(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); }

QJsonArray textArray(const QStringList &list) {
    QJsonArray a;
    for (const QString &s : list) a << s;
    return a;
}

QHash<QString, OpsRoleModel> rolesById(const QList<OpsRoleModel> &roles) {
    QHash<QString, OpsRoleModel> out;
    for (const OpsRoleModel &r : roles) out.insert(r.id, r);
    return out;
}

// Inactive rows are dropped before fromMap runs, so their other columns are not parsed. The flag
// must be a JSON true: a missing, null or text value counts as inactive too. An element that is
// not an object throws and gives up the whole batch.
QList<OpsTaskTemplateModel> activeTemplatesOf(const QJsonArray &rows, const QHash<QString, OpsRoleModel> &roles) {
    QList<OpsTaskTemplateModel> out;
    for (const QJsonValue &v : rows) {
        if (!v.isObject()) throw OpsRowTypeError(QStringLiteral("a row is not an object"));
        const QJsonObject row = v.toObject();
        if (row.value(QStringLiteral("is_active")) != QJsonValue(true)) continue;
        out << OpsTaskTemplateModel::fromMap(row, roles);
    }
    // A template without a role compares as this text, so one for a role named "bar" comes before
    // it. Within one role name the lower sort_order comes first, and the stable sort leaves
    // templates that tie on both in the order the rows came in.
    const QString none = QStringLiteral("zzz");
    std::stable_sort(out.begin(), out.end(), [&none](const OpsTaskTemplateModel &a, const OpsTaskTemplateModel &b) {
        const QString ra = a.roleName.value_or(none), rb = b.roleName.value_or(none);
        if (ra != rb) return opsCodeUnitLess(ra, rb);
        return a.sortOrder < b.sortOrder;
    });
    return out;
}

// Full row for an upsert on id, so an edit overwrites these columns, nulls included. The store is
// the caller's, not t.storeId, and is_active is sent as true, so saving a deactivated template
// brings it back. Absent days become null, while a present but empty list becomes an empty array.
QJsonObject templateRow(const OpsTaskTemplateModel &t, const QString &store) {
    QJsonArray days;
    if (t.activeDays)
        for (int d : *t.activeDays) days << d;
    return QJsonObject{{QStringLiteral("id"), t.id},
                       {QStringLiteral("store_id"), store},
                       {QStringLiteral("store_role_id"), opt(t.storeRoleId)},
                       {QStringLiteral("title"), t.title},
                       {QStringLiteral("description"), opt(t.description)},
                       {QStringLiteral("target_time"), opt(t.targetTime)},
                       {QStringLiteral("sort_order"), t.sortOrder},
                       {QStringLiteral("is_active"), true},
                       {QStringLiteral("shift_config_id"), opt(t.shiftConfigId)},
                       {QStringLiteral("assigned_staff_ids"), textArray(t.assignedStaffIds)},
                       {QStringLiteral("priority"), t.priority},
                       {QStringLiteral("active_days"), t.activeDays ? QJsonValue(days) : QJsonValue()},
                       {QStringLiteral("requires_photo"), t.requiresPhoto}};
}

QJsonObject handoverRow(const OpsShiftHandoverModel &h) {
    return QJsonObject{{QStringLiteral("id"), h.id},
                       {QStringLiteral("store_id"), h.storeId},
                       {QStringLiteral("from_shift_id"), opt(h.fromShiftId)},
                       {QStringLiteral("handover_date"), h.handoverDate},
                       {QStringLiteral("created_by"), h.createdBy},
                       {QStringLiteral("created_by_name"), h.createdByName},
                       {QStringLiteral("issues"), opt(h.issues)},
                       {QStringLiteral("notes"), opt(h.notes)},
                       {QStringLiteral("pending_tasks"), textArray(h.pendingTasks)}};
}

// An update touches just the columns named in it, so a note or link is added only when there is
// one to store. An empty note counts as no note.
QJsonObject completionRow(const std::optional<QString> &notes, const std::optional<QString> &link) {
    QJsonObject row{{QStringLiteral("status"), QStringLiteral("completed")},
                    {QStringLiteral("completed_at"), opsInstantText(Clock::now())}};
    if (notes && !notes->isEmpty()) row.insert(QStringLiteral("notes"), *notes);
    if (link) row.insert(QStringLiteral("proof_photo_url"), *link);
    return row;
}

// Deleting a template means writing this. activeTemplatesOf and getReport both look for is_active
// true, so the row drops out of both while logs can still point at its id.
QJsonObject inactive() { return QJsonObject{{QStringLiteral("is_active"), false}}; }

QJsonObject presetRow(const QString &id, const QString &store, const std::optional<QString> &roleId, const OpsPresetTask &t,
                      int sortOrder, const QString &createdAt) {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("store_id"), store},
                       {QStringLiteral("store_role_id"), opt(roleId)},
                       {QStringLiteral("title"), t.title},
                       {QStringLiteral("description"), t.description},
                       {QStringLiteral("target_time"), opt(t.targetTime)},
                       {QStringLiteral("sort_order"), sortOrder},
                       {QStringLiteral("is_active"), true},
                       {QStringLiteral("created_at"), createdAt}};
}

QJsonObject pendingRow(const QString &id, const QString &store, const QString &templateId, const QString &day,
                       const QString &staffId, const QString &staffName, const QString &createdAt) {
    return QJsonObject{{QStringLiteral("id"), id},           {QStringLiteral("store_id"), store},
                       {QStringLiteral("template_id"), templateId}, {QStringLiteral("log_date"), day},
                       {QStringLiteral("staff_id"), staffId}, {QStringLiteral("staff_name"), staffName},
                       {QStringLiteral("status"), QStringLiteral("pending")}, {QStringLiteral("created_at"), createdAt}};
}

// The bucket gets the REST client's Authorization header, so photo calls carry the same
// authorization as the table queries. An empty header is not passed on.
StorageBucket photos(SupabaseClient *client) {
    StorageBucket bucket = client->storage().from(kBucket);
    const QString authorization = client->restHeader(QStringLiteral("Authorization"));
    if (!authorization.isEmpty()) bucket.setHeader(QStringLiteral("Authorization"), authorization);
    return bucket;
}

QCoro::Task<QList<OpsRoleModel>> rolesOf(SupabaseClient *client, QString store) {
    PostgrestQuery q = client->from(QStringLiteral("store_roles"));
    q.select(QStringLiteral("id, name, color, icon")).eq(QStringLiteral("store_id"), store).order(QStringLiteral("name"), false, false);
    const PostgrestResponse r = co_await q.execute();
    QList<OpsRoleModel> out;
    for (const QJsonValue &v : r.data.toArray()) out << OpsRoleModel::fromMap(v.toObject());
    co_return out;
}

// Every page of one day's logs of the store (of one member when `staff` is given).
// Newest created first for a member's list; by id otherwise, so that pages never overlap.
QCoro::Task<QJsonArray> dayLogRows(SupabaseClient *client, QString store, QString day, std::optional<QString> staff,
                                   bool idAscending) {
    // Fetches one page, with its first and last row positions given. The inner lambda captures
    // nothing and takes copies as parameters, because a coroutine keeps its parameters in its own
    // frame, while captures stay in the lambda object, which may be gone when the query resumes.
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [=](int first, int last) {
        return [](SupabaseClient *c, QString s, QString d, std::optional<QString> who, bool ascending, int a,
                  int b) -> QCoro::Task<QJsonArray> {
            PostgrestQuery q = c->from(kLogs);
            q.select().eq(QStringLiteral("store_id"), s).eq(QStringLiteral("log_date"), d);
            if (who) q.eq(QStringLiteral("staff_id"), *who).order(QStringLiteral("created_at"), false, false);
            // For one member this is the second sort key. ensureMyLogsToday stamps one created_at
            // on a whole batch, so those rows tie, and without the id the server could order the
            // ties differently from page to page and so repeat or skip rows.
            q.order(QStringLiteral("id"), ascending, false).range(a, b);
            const PostgrestResponse r = co_await q.execute();
            co_return r.data.toArray();
        }(client, store, day, staff, idAscending, first, last);
    };
    co_return co_await fetchAllPages(page);
}

// State of one listener, shared by the start routine and the cancel function. The stream member
// holds the running subscription with its type erased, so one class serves both kinds of inner
// stream. Once cancelled is set, data and error pass nothing on, even if a query already under way
// comes back later.
template <class T>
struct Watch {
    std::shared_ptr<typename Stream<T>::Handlers> handlers;
    std::shared_ptr<void> stream;
    bool cancelled = false;

    void data(const T &v) const {
        if (!cancelled && handlers->onData) handlers->onData(v);
    }
    void error(std::exception_ptr e) const {
        if (!cancelled && handlers->onError) handlers->onError(e);
    }
};

// Turns a start coroutine into a Stream. Nothing runs until someone listens; that listen then gets
// its own Watch and its own start. The returned function is the cancel: it sets the flag for a
// start routine that is still waiting, and drops the inner stream if there is one by then.
template <class T>
Stream<T> watchStream(std::function<QCoro::Task<>(std::shared_ptr<Watch<T>>)> start, QString tag) {
    return Stream<T>([start = std::move(start), tag](std::shared_ptr<typename Stream<T>::Handlers> handlers) -> std::function<void()> {
        auto watch = std::make_shared<Watch<T>>();
        watch->handlers = std::move(handlers);
        detach(start(watch), tag);
        return [watch] {
            watch->cancelled = true;
            watch->stream.reset();
        };
    });
}

QCoro::Task<std::optional<QString>> storeOf(OpsRepository::StoreInfoReader reader) {
    const StoreInfo info = co_await reader();
    if (!info.storeId || info.storeId->isEmpty()) co_return std::nullopt;
    co_return info.storeId;
}

using Logs = QList<OpsDailyLogModel>;
using Templates = QList<OpsTaskTemplateModel>;

// Finds the store, gives an empty list if there is none, else subscribes and forwards. A failure
// to read the store goes to the listener's error handler instead of escaping the detached
// coroutine.
QCoro::Task<> startLogsWatch(std::shared_ptr<Watch<Logs>> watch, OpsRepository::ClientSource client,
                             OpsRepository::StoreInfoReader storeInfo, std::optional<QString> staff) {
    std::optional<QString> store;
    try {
        store = co_await storeOf(storeInfo);
    } catch (...) {
        watch->error(std::current_exception());
        co_return;
    }
    // The listener may have cancelled while the store was being read. Going on would open a
    // subscription after the cancel function had already run, and nothing would drop it.
    if (watch->cancelled) co_return;
    if (!store) {
        watch->data(Logs{});
        co_return;
    }
    // Fixed once for this listener: after midnight the refetches still ask for the same day until
    // someone listens anew.
    const QString day = opsDayKey(Clock::now());
    std::function<QCoro::Task<Logs>()> fetch = [client, s = *store, day, staff]() -> QCoro::Task<Logs> {
        return [](OpsRepository::ClientSource source, QString st, QString d, std::optional<QString> who) -> QCoro::Task<Logs> {
            SupabaseClient *c = source ? source() : nullptr;
            if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
            const QJsonArray rows = co_await dayLogRows(c, st, d, who, false);
            co_return opsLogsOf(rows);
        }(client, s, day, staff);
    };
    auto stream = watchByRefetch<Logs>(fetch, *store, kLogs, ClientSource(client));
    // The watch owns the stream and the stream holds these callbacks. A strong pointer in them
    // would form a circle in which neither is freed unless someone cancels.
    std::weak_ptr<Watch<Logs>> weak = watch;
    stream->listen([weak](const Logs &logs) { if (auto w = weak.lock()) w->data(logs); },
                   [weak](std::exception_ptr e) { if (auto w = weak.lock()) w->error(e); });
    watch->stream = std::shared_ptr<RefetchStream<Logs>>(std::move(stream));
}

// Reads the roles before subscribing, because fromMap needs them along with each template row. The
// converter captures that map and does not read it again, so a role renamed later keeps its old
// name here until the stream is listened to anew.
QCoro::Task<> startTemplatesWatch(std::shared_ptr<Watch<Templates>> watch, OpsRepository::ClientSource client,
                                  OpsRepository::StoreInfoReader storeInfo) {
    std::optional<QString> store;
    QHash<QString, OpsRoleModel> roles;
    try {
        store = co_await storeOf(storeInfo);
        if (store) {
            SupabaseClient *c = client ? client() : nullptr;
            if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
            const QList<OpsRoleModel> list = co_await rolesOf(c, *store);
            roles = rolesById(list);
        }
    } catch (...) {
        watch->error(std::current_exception());
        co_return;
    }
    if (watch->cancelled) co_return;
    if (!store) {
        watch->data(Templates{});
        co_return;
    }
    std::function<Templates(const QJsonArray &)> convert = [roles](const QJsonArray &rows) { return activeTemplatesOf(rows, roles); };
    std::weak_ptr<Watch<Templates>> weak = watch;
    auto stream = watchRobust<Templates>(kTemplates, *store, convert, ClientSource(client));
    stream->listen([weak](const Templates &list) { if (auto w = weak.lock()) w->data(list); });
    watch->stream = std::shared_ptr<RobustStream<Templates>>(std::move(stream));
}

}  // namespace

OpsRepository::OpsRepository(ClientSource client, StoreInfoReader storeInfo, std::function<QString()> uuid)
    : m_client(std::move(client)), m_storeInfo(std::move(storeInfo)), m_uuid(std::move(uuid)) {}

// The lambdas keep a plain pointer to the services, and the watch streams copy those lambdas, so
// the services must outlive both the repository and its streams. Client and store are looked up at
// each call, so a change of either takes effect without a new repository.
OpsRepository::OpsRepository(AppServices &services)
    : OpsRepository(ClientSource([root = &services] { return root->client(); }),
                    StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                    [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }) {}

QCoro::Task<std::optional<QString>> OpsRepository::storeId() const { return storeOf(m_storeInfo); }

SupabaseClient &OpsRepository::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

// Copies the two sources into the stream rather than capturing this, so listening does not depend
// on the repository still being there.
Stream<QList<OpsTaskTemplateModel>> OpsRepository::watchTemplates() const {
    ClientSource client = m_client;
    StoreInfoReader info = m_storeInfo;
    return watchStream<Templates>([client, info](std::shared_ptr<Watch<Templates>> w) { return startTemplatesWatch(w, client, info); },
                                  QStringLiteral("Ops templates"));
}

Stream<QList<OpsDailyLogModel>> OpsRepository::watchMyLogsToday(QString staffId) const {
    ClientSource client = m_client;
    StoreInfoReader info = m_storeInfo;
    return watchStream<Logs>([client, info, staffId](std::shared_ptr<Watch<Logs>> w) { return startLogsWatch(w, client, info, staffId); },
                             QStringLiteral("Ops my logs"));
}

Stream<QList<OpsDailyLogModel>> OpsRepository::watchTodayAllLogs() const {
    ClientSource client = m_client;
    StoreInfoReader info = m_storeInfo;
    return watchStream<Logs>([client, info](std::shared_ptr<Watch<Logs>> w) { return startLogsWatch(w, client, info, std::nullopt); },
                             QStringLiteral("Ops today logs"));
}

QCoro::Task<QList<OpsRoleModel>> OpsRepository::getStoreRoles() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return {};
    SupabaseClient *c = &client();
    co_return co_await rolesOf(c, *store);
}

// With no store nothing is written and no error is raised. The conflict column is id: a known id
// updates that row and a new one adds a row, so sending the same record twice leaves one.
QCoro::Task<> OpsRepository::upsertTemplate(OpsTaskTemplateModel t) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return;
    const QJsonObject row = templateRow(t, *store);
    PostgrestQuery q = client().from(kTemplates);
    q.upsert(row, QStringLiteral("id"));
    co_await q.execute();
}

QCoro::Task<> OpsRepository::deleteTemplate(QString templateId) const {
    const QJsonObject values = inactive();
    PostgrestQuery q = client().from(kTemplates);
    q.update(values).eq(QStringLiteral("id"), templateId);
    co_await q.execute();
}

QCoro::Task<> OpsRepository::deleteAllTemplates() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return;
    const QJsonObject values = inactive();
    PostgrestQuery q = client().from(kTemplates);
    q.update(values).eq(QStringLiteral("store_id"), *store);
    co_await q.execute();
}

// Inserts one template for each task of the preset pack, with new ids, so a second call for the
// same pack does not update the rows of the first. With no store it throws, where its neighbours
// return quietly, and the configuration screen shows the text of that error.
QCoro::Task<int> OpsRepository::seedVeltByRole(QString group) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) throw AppException(kNoStore);
    SupabaseClient *c = &client();
    const AwaitGuard live(this, c);
    const QList<OpsRoleModel> roles = co_await rolesOf(c, *store);
    live.require();
    QHash<QString, QString> byName;
    // Matches by lower-cased name, so a preset group "BAR" finds a role called "Bar". If two roles
    // differ only in case, the one later in the list replaces the earlier.
    for (const OpsRoleModel &r : roles) byName.insert(r.name.toLower(), r.id);
    const QString now = opsInstantText(Clock::now());
    const QList<OpsPresetTask> tasks = opsPresetTasksOf(group);
    if (tasks.isEmpty()) co_return 0;
    QJsonArray rows;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const OpsPresetTask &t = tasks.at(i);
        const auto role = byName.constFind(t.group.toLower());
        // A group with no role of that name still gets its tasks, stored without a role. The sort
        // order is the position in the pack, counted from 0.
        const std::optional<QString> roleId = role != byName.constEnd() ? std::optional<QString>(*role) : std::nullopt;
        rows << presetRow(m_uuid(), *store, roleId, t, int(i), now);
    }
    PostgrestQuery q = c->from(kTemplates);
    q.insert(rows);
    co_await q.execute();
    co_return int(rows.size());
}

QCoro::Task<> OpsRepository::ensureMyLogsToday(QString staffId, QString staffName, QList<OpsTaskTemplateModel> templates) const {
    if (templates.isEmpty()) co_return;
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return;
    SupabaseClient *c = &client();
    const AwaitGuard live(this, c);
    // Taken once, so that the check and the new rows name the same day even if midnight passes
    // while the query runs.
    const QString day = opsDayKey(Clock::now());
    PostgrestQuery read = c->from(kLogs);
    read.select(QStringLiteral("template_id"))
        .eq(QStringLiteral("store_id"), *store)
        .eq(QStringLiteral("staff_id"), staffId)
        .eq(QStringLiteral("log_date"), day);
    const PostgrestResponse existing = co_await read.execute();
    live.require();
    QSet<QString> have;
    for (const QJsonValue &v : existing.data.toArray()) have.insert(v.toObject().value(QStringLiteral("template_id")).toString());
    const QString created = opsInstantText(Clock::now());
    QJsonArray rows;
    for (const OpsTaskTemplateModel &t : templates) {
        if (have.contains(t.id)) continue;
        // Marking the id here also drops a template that appears twice in the argument: for T1,
        // T2, T1 with T2 already stored, one row for T1 is sent.
        have.insert(t.id);
        rows << pendingRow(m_uuid(), *store, t.id, day, staffId, staffName, created);
    }
    if (rows.isEmpty()) co_return;
    PostgrestQuery q = c->from(kLogs);
    // Another device may have added rows since the read. The three columns define the conflict,
    // and the last argument makes a conflicting row be skipped rather than reset to pending.
    q.upsert(rows, QStringLiteral("template_id,log_date,staff_id"), true);
    co_await q.execute();
}

QCoro::Task<> OpsRepository::completeTask(QString logId, std::optional<QString> notes, std::optional<QString> proofPhotoUrl) const {
    const QJsonObject values = completionRow(notes, proofPhotoUrl);
    PostgrestQuery q = client().from(kLogs);
    q.update(values).eq(QStringLiteral("id"), logId);
    co_await q.execute();
}

// Tries Drive and then the bucket: an exception or an empty result from the first leads on to the
// second, and a failure there gives none. The store comes as an argument, so the device's store is
// not read.
QCoro::Task<std::optional<QString>> OpsRepository::uploadProofPhoto(QString localPath, QString logId, QString storeId) const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) co_return std::nullopt;
    const AwaitGuard live(c);
    // The first 10 characters of the ISO text are year, month and day, the first 7 just year and
    // month. Drive files go into month folders and bucket files into day folders, whose names
    // cleanupOldProofPhotos reads back as dates.
    const QString iso = Clock::nowLocal().toString(Qt::ISODate);
    const QString date = iso.left(10), month = iso.left(7);
    try {
        const QString fileName = QStringLiteral("ops_proof_") + date + QLatin1Char('_') + logId + QStringLiteral(".jpg");
        const QString folder = QStringLiteral("ops_proofs/") + month;
        const std::optional<DriveUploadResult> drive = co_await DriveService::uploadPhoto(c, fileName, localPath, storeId, folder);
        if (drive) co_return drive->viewLink;
    } catch (...) {
    }
    if (!live) co_return std::nullopt;
    try {
        QFile file(localPath);
        if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
        const QByteArray bytes = file.readAll();
        const QString path = QStringLiteral("ops_proofs/") + storeId + QLatin1Char('/') + date + QLatin1Char('/') + logId + QStringLiteral(".jpg");
        const StorageBucket bucket = photos(c);
        const QString type = QStringLiteral("image/jpeg"), cache = QStringLiteral("3600");
        co_await bucket.upload(path, bytes, type, true, cache);
        co_return bucket.getPublicUrl(path);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> OpsRepository::cleanupOldProofPhotos() const {
    try {
        const AwaitGuard guard(this);
        const std::optional<QString> store = co_await storeId();
        guard.require();
        if (!store) co_return;
        // 7776000 seconds are 90 days of 86400. The time of day counts: run at 10:00, the cutoff
        // is 10:00 on the day 90 days back. That day's folder is dated 00:00, so it goes, while
        // the next day's folder stays. A name that is not a yyyy-MM-dd date is left alone.
        const QDateTime cutoff = Clock::nowLocal().addSecs(-7776000);
        const StorageBucket bucket = photos(&client());
        const QString root = QStringLiteral("ops_proofs/") + *store;
        const StorageSortBy byName;
        const QJsonArray folders = co_await bucket.list(root, 100, 0, byName);
        for (const QJsonValue &f : folders) {
            const QString name = f.toObject().value(QStringLiteral("name")).toString();
            const QDate day = QDate::fromString(name, QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid() || QDateTime(day, QTime(0, 0)) >= cutoff) continue;
            const QString folder = root + QLatin1Char('/') + name;
            // Takes at most 100 files of a folder in one run; a fuller folder is finished by later
            // runs.
            const QJsonArray files = co_await bucket.list(folder, 100, 0, byName);
            QStringList paths;
            for (const QJsonValue &file : files) paths << folder + QLatin1Char('/') + file.toObject().value(QStringLiteral("name")).toString();
            if (!paths.isEmpty()) co_await bucket.remove(paths);
        }
    } catch (...) {
    }
}

// Duplicates are ignored, so a repeat with the same id does not change the stored handover, even
// if its text differs.
QCoro::Task<> OpsRepository::createHandover(OpsShiftHandoverModel h) const {
    const QJsonObject row = handoverRow(h);
    PostgrestQuery q = client().from(kHandovers);
    q.upsert(row, QStringLiteral("id"), true);
    co_await q.execute();
}

QCoro::Task<std::optional<OpsShiftHandoverModel>> OpsRepository::getLatestHandover() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return std::nullopt;
    PostgrestQuery q = client().from(kHandovers);
    // The window counts back 24 hours from now, not from midnight, so last night's handover is
    // still found in the morning.
    q.select()
        .eq(QStringLiteral("store_id"), *store)
        .gte(QStringLiteral("created_at"), opsInstantText(Clock::now().addSecs(-24 * 3600)))
        .order(QStringLiteral("created_at"), false)
        .limit(1);
    const PostgrestResponse r = co_await q.execute();
    const QJsonArray rows = r.data.toArray();
    if (rows.isEmpty()) co_return std::nullopt;
    co_return OpsShiftHandoverModel::fromMap(rows.first().toObject());
}

// Combines the day's logs, the active templates and the roles; the last two are handed to fromLogs
// as maps keyed by id. Without a store it answers the empty report before asking for a client.
QCoro::Task<OpsReportData> OpsRepository::getReport(std::optional<QString> dayKey) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return OpsReportData::empty();
    SupabaseClient *c = &client();
    const AwaitGuard live(c);
    const QString day = dayKey.value_or(opsDayKey(Clock::now()));
    const QJsonArray logRows = co_await dayLogRows(c, *store, day, std::nullopt, true);
    live.require();
    PostgrestQuery t = c->from(kTemplates);
    t.select(QStringLiteral("id, title, store_role_id")).eq(QStringLiteral("store_id"), *store).eq(QStringLiteral("is_active"), true);
    const PostgrestResponse tr = co_await t.execute();
    live.require();
    QHash<QString, QJsonObject> templates;
    // A log whose template has been deactivated finds no entry here, as the query takes active
    // templates only.
    for (const QJsonValue &v : tr.data.toArray()) templates.insert(v.toObject().value(QStringLiteral("id")).toString(), v.toObject());
    const QList<OpsRoleModel> roles = co_await rolesOf(c, *store);
    QHash<QString, QString> names;
    for (const OpsRoleModel &r : roles) names.insert(r.id, r.name);
    co_return OpsReportData::fromLogs(opsLogsOf(logRows), templates, names);
}
