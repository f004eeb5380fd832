/*
 * Answers object-storage requests for a fixed set of buckets, keeping a record of each object in
 * PostgreSQL and its bytes in a file under a root folder. StorageService::handle turns method and
 * path into an operation, a bucket rule and a name, then calls upload, download, list or remove.
 * These follow the bucket's row in kBuckets and ask the database for the caller's rights where the
 * rule needs them. The record decides whether an object exists: an upload commits it after writing
 * the file, a download looks it up before opening the file, and a removal drops it before the
 * file.
 */
#include "backend/storage/storage_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>
#include <QtDebug>
#include <algorithm>
#include <map>
#include <vector>

#include "backend/pg/caller_transaction.h"
#include "backend/pg/pg_pool.h"
#include "backend/storage/multipart_form.h"
#include "core/clock/clock.h"

using Answer = StorageService::StorageAnswer;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kMaxNameLength = 1024;
constexpr int kMaxSegmentLength = 255;
// The refusal text in remove spells this number out, so change both together.
constexpr int kMaxRemove = 1000;
constexpr int kBugUploadsPerHour = 20;
constexpr int kOldAfterDays = 90;

// ManagerOrKho still requires membership: upload refuses a non-member before it looks at the other
// two rights.
enum class Writer { Anyone, Member, ManagerOrKho };
// ManagerOrDated lets a manager remove whatever lies under the store's path, and other members
// only what datedOld accepts. None refuses the whole request.
enum class Remover { None, ManagerOrKhoOfStore, ManagerOrDated };

// One bucket's policy. The rows of kBuckets fill it by position, so a new field needs a value at
// the same place in each row. Segments are the parts of an object name between slashes, counted
// from 0.
struct BucketRule {
    const char *id;
    const char *prefix;  // fixed first segment, or nullptr
    int storeSegment;    // index of the segment that must equal the token's store, -1: none
    int minSegments;
    int maxSegments;     // 0: no limit
    int dateSegment;     // segment whose leading yyyy-MM-dd dates the object, -1: none
    Writer writer;
    bool createOnly;     // never replaced, whatever the upsert flag says
    bool listable;
    Remover remover;
    qint64 maxSize;
    bool rateLimited;    // per client address
    bool ownerGuard;     // an object is replaced only by the member who stored it
};

// The ops-photos row, for example, describes names like ops_proofs/S1/2024-01-11/a.jpg: store at
// index 1, date at index 2, at least three segments and no upper limit. A listable bucket needs a
// store segment of 0 or more, because list compares that segment with the token's store.
const BucketRule kBuckets[] = {
    {"product-images", nullptr, -1, 1, 1, -1, Writer::ManagerOrKho, false, false,
     Remover::ManagerOrKhoOfStore, 5 * kMiB, false, false},
    {"invoices", "purchase-invoices", 1, 3, 0, -1, Writer::Member, false, false, Remover::None,
     5 * kMiB, false, false},
    {"staff-photos", nullptr, 0, 2, 0, 1, Writer::Member, false, true, Remover::ManagerOrDated,
     5 * kMiB, false, true},
    {"ops-photos", "ops_proofs", 1, 3, 0, 2, Writer::Member, false, true, Remover::ManagerOrDated,
     5 * kMiB, false, true},
    {"bug-screenshots", "reports", -1, 2, 2, -1, Writer::Anyone, true, false, Remover::None,
     2 * kMiB, true, false},
};

const BucketRule *findBucket(const QString &id) {
    for (const BucketRule &b : kBuckets)
        if (id == QLatin1String(b.id)) return &b;
    return nullptr;
}

// Names stay inside the bucket folder whatever a client sends: plain segments of a small
// character set, no "." or "..", no empty segment (so no leading, trailing or doubled slash).
bool validName(const QString &name) {
    if (name.isEmpty() || name.size() > kMaxNameLength) return false;
    for (const QString &seg : name.split(QLatin1Char('/'))) {
        if (seg.isEmpty() || seg.size() > kMaxSegmentLength || seg == QLatin1String(".")
            || seg == QLatin1String(".."))
            return false;
        // Backslash, colon, percent and control characters all fail here. Since only ASCII passes,
        // a name's length in characters is also its length in bytes.
        for (QChar c : seg) {
            const char16_t u = c.unicode();
            const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                            || u == '_' || u == '-' || u == '.';
            if (!ok) return false;
        }
    }
    return true;
}

// Whether the segments have the bucket's shape up to its store segment (a full object name
// also meets the segment counts).
bool fitsShape(const BucketRule &rule, const QStringList &segs, bool fullName) {
    if (rule.prefix && (segs.isEmpty() || segs[0] != QLatin1String(rule.prefix))) return false;
    // A true result guarantees that segs[storeSegment] exists when the rule has a store segment,
    // which upload, list and remove rely on when they index it. For ops-photos the prefix
    // ops_proofs alone fails, as 1 >= 1, while ops_proofs/S1 is enough for a listing but one
    // segment short for a full name.
    if (rule.storeSegment >= segs.size()) return false;
    if (!fullName) return true;
    if (segs.size() < rule.minSegments) return false;
    return rule.maxSegments == 0 || segs.size() <= rule.maxSegments;
}

// Reads the first ten characters of the date segment, so 2024-01-11 and 2024-01-11_x.jpg both
// count as that day. With the clock at 2024-04-10 12:00 the limit is 2024-01-11 12:00: midnight of
// 11 January is old, 12 January is not. A missing or unparsable date counts as not old, so only a
// manager can remove such an object.
bool datedOld(const BucketRule &rule, const QStringList &segs) {
    if (rule.dateSegment < 0 || rule.dateSegment >= segs.size()) return false;
    const QDate day = QDate::fromString(segs[rule.dateSegment].left(10), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) return false;
    return QDateTime(day, QTime(0, 0), Qt::LocalTime) < Clock::nowLocal().addDays(-kOldAfterDays);
}

// The first header of this name wins. An absent header and an empty one look the same to the
// callers.
QByteArray header(const Headers &headers, const char *name) {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

// Drops parameters and case, so "Image/JPEG; q=1" compares equal to "image/jpeg".
QByteArray mediaType(const QByteArray &contentType) {
    const int semi = contentType.indexOf(';');
    return (semi < 0 ? contentType : contentType.left(semi)).trimmed().toLower();
}

// "max-age=3600", "3600" -> "3600"; anything else -> empty.
QByteArray cacheSeconds(const QByteArray &value) {
    // The result ends up behind "max-age=" in a response header, so only plain digits, at most
    // ten, get through. A value such as "public, max-age=60" gives an empty result, which upload
    // stores as no setting.
    QByteArray v = value.trimmed();
    if (v.startsWith("max-age=")) v = v.mid(8);
    if (v.isEmpty() || v.size() > 10) return {};
    for (char c : v)
        if (c < '0' || c > '9') return {};
    return v;
}

Answer json(int status, const QJsonDocument &doc) {
    return {status, {{"Content-Type", "application/json"}}, doc.toJson(QJsonDocument::Compact)};
}

// The status goes out twice, as the HTTP code and as a string in the body's statusCode.
Answer error(int status, const char *code, const QString &message) {
    return json(status, QJsonDocument(QJsonObject{{QStringLiteral("statusCode"), QString::number(status)},
                                                  {QStringLiteral("error"), QLatin1String(code)},
                                                  {QStringLiteral("message"), message}}));
}

// The same answer serves a wrong path shape, a foreign store and a missing right, so the client is
// not told which of them applied.
Answer forbidden() {
    return error(403, "Unauthorized", QStringLiteral("new row violates row-level security policy"));
}

// A refusal raised deep in a step, answered as is.
struct Refusal {
    Answer answer;
};

constexpr qint64 kFormRoom = 64 * 1024;  // multipart boundaries and fields around the file

// Text that QUuid cannot parse becomes nullopt, so a malformed claim reaches the query as a
// missing value and not as text that fails to convert.
std::optional<QByteArray> uuidOrNull(const QString &s) {
    if (QUuid::fromString(s).isNull()) return std::nullopt;
    return s.toUtf8();
}

// Builds a PostgreSQL array literal: a.jpg and b.jpg become {"a.jpg","b.jpg"}. Backslashes are
// doubled before quotes are escaped; the other way round, the backslashes added for the quotes
// would be doubled as well.
QByteArray textArray(const QStringList &items) {
    QByteArray out = "{";
    for (int i = 0; i < items.size(); ++i) {
        QByteArray e = items[i].toUtf8();
        e.replace('\\', "\\\\").replace('"', "\\\"");
        out += (i ? ",\"" : "\"") + e + "\"";
    }
    return out + "}";
}

// The default is no rights at all, and rightsOf sets manager and kho only together with member.
struct Rights {
    bool member = false;
    bool manager = false;
    bool kho = false;
};

// The times stay as the text the database returned. The listing sorts by comparing these strings,
// so their order has to follow time.
struct StoredObject {
    QString name;
    QString id;
    QString owner;  // empty: none
    QString contentType;
    qint64 size = 0;
    QString cacheControl;
    QString createdAt;
    QString updatedAt;
};

// Rows of the listing and removal functions, in StoredObject order.
StoredObject objectAt(const PgQueryResult &r, int row) {
    // Columns are read by position, so this order must match what storage_list and storage_remove
    // return.
    StoredObject o;
    o.name = r.text(row, 0);
    o.id = r.text(row, 1);
    o.owner = r.text(row, 2);
    o.contentType = r.text(row, 3);
    o.size = r.text(row, 4).toLongLong();
    o.cacheControl = r.text(row, 5);
    o.createdAt = r.text(row, 6);
    o.updatedAt = r.text(row, 7);
    return o;
}

// An empty cacheControl reads as no-cache, the same fallback that download puts in its header.
QJsonObject metadata(const StoredObject &o) {
    return {{QStringLiteral("size"), o.size},
            {QStringLiteral("mimetype"), o.contentType},
            {QStringLiteral("cacheControl"), o.cacheControl.isEmpty() ? QStringLiteral("no-cache")
                                                                      : QStringLiteral("max-age=") + o.cacheControl},
            {QStringLiteral("lastModified"), o.updatedAt},
            {QStringLiteral("contentLength"), o.size},
            {QStringLiteral("httpStatusCode"), 200}};
}

}  // namespace

struct StorageService::Private {
    // Not owned: the pool handed to the constructor must outlive the service.
    PgPool *pool = nullptr;
    QDir root;
    SettingsOf settingsOf;

    // The token's standing in its store, asked through the same helpers the row policies use,
    // in one round trip.
    Rights rightsOf(const std::optional<QJsonObject> &claims) {
        Rights r;
        // A caller without a token, or with no store in it, gets no rights and costs no database
        // visit.
        if (!claims || claims->value(QLatin1String("store_id")).toString().isEmpty()) return r;
        PgCaller caller;
        caller.role = "authenticated";
        caller.claims = QJsonDocument(*claims).toJson(QJsonDocument::Compact);
        if (settingsOf) caller.settings = settingsOf(caller.role);
        // The lease ends with this method. Upload, list and remove take a connection of their own
        // afterwards, so one request does not hold two at once.
        PgPool::Lease db = pool->acquire();
        CallerTransaction tx(db, &caller, true);
        const PgQueryResult q =
            std::move(tx.run({{"SELECT app.is_member(), app.is_manager(), app.member_has_module('kho')", {}, true}},
                             true)
                          .front());
        // A non-member keeps false for the other two rights whatever the query says about them, so
        // a later test of manager or kho alone cannot let one through.
        r.member = q.boolean(0, 0);
        r.manager = r.member && q.boolean(0, 1);
        r.kho = r.member && q.boolean(0, 2);
        return r;
    }

    // Does no checking of its own: the name must have passed validName, or come from a record,
    // which upload writes only for names that did.
    QString filePath(const BucketRule &rule, const QString &name) const {
        return root.filePath(QLatin1String(rule.id) + QLatin1Char('/') + name);
    }

    // The verdict comes from the database function, which is given the address and the hourly
    // limit of 20.
    bool allowBugUpload(const QString &ip) {
        PgPool::Lease db = pool->acquire();
        return db.exec("SELECT app_gateway.storage_rate_ok($1, $2)", {ip.toUtf8(), QByteArray::number(kBugUploadsPerHour)})
            .boolean(0, 0);
    }

    Answer upload(const BucketRule &rule, const QString &name, bool upsert, const Headers &headers,
                  const QByteArray &body, const std::optional<QJsonObject> &claims, const QString &ip);
    Answer download(const BucketRule &rule, const QString &name);
    Answer list(const BucketRule &rule, const QByteArray &body, const std::optional<QJsonObject> &claims);
    Answer remove(const BucketRule &rule, const QByteArray &body, const std::optional<QJsonObject> &claims);
    void removeFile(const BucketRule &rule, const QString &name);
};

StorageService::StorageService(PgPool &pool, QString rootDir, SettingsOf settingsOf)
    : m_d(std::make_unique<Private>()) {
    m_d->pool = &pool;
    m_d->root = QDir(rootDir);
    m_d->settingsOf = std::move(settingsOf);
}

// Works from method and path alone, so it can be asked before the body is at hand. A 5 MiB bucket
// gives 5242880 + 65536 = 5308416 bytes, the extra being room for the form; upload still holds the
// file itself to maxSize. The answer is nullopt when the request is no upload to a known bucket.
std::optional<qint64> StorageService::uploadLimit(const QByteArray &method, const QString &subPath) {
    if (method != "POST" && method != "PUT") return std::nullopt;
    const QString objectRoot = QStringLiteral("/object/");
    if (!subPath.startsWith(objectRoot) || subPath.startsWith(QLatin1String("/object/list/"))) return std::nullopt;
    const QString rest = subPath.mid(objectRoot.size());
    // Without a slash indexOf gives -1 and left then returns the whole text, so a bare bucket name
    // is looked up too.
    const BucketRule *rule = findBucket(rest.left(rest.indexOf(QLatin1Char('/'))));
    if (!rule) return std::nullopt;
    return rule->maxSize + kFormRoom;
}

// Defined here because the unique_ptr can destroy Private only where its full definition is
// visible.
StorageService::~StorageService() = default;

// Routing is done before any claim is looked at. The name is checked here for the operations that
// take it from the path, while list and remove check the names in their bodies themselves. A
// PgError from any step becomes a plain 500, with its details only in the log.
StorageService::StorageAnswer StorageService::handle(const QByteArray &method, const QString &subPath,
                                                     const QUrlQuery &query, const Headers &headers,
                                                     const QByteArray &body,
                                                     const std::optional<QJsonObject> &claims,
                                                     const QString &clientIp) {
    Q_UNUSED(query);
    const QString objectRoot = QStringLiteral("/object/");
    if (!subPath.startsWith(objectRoot)) return error(404, "not_found", QStringLiteral("Route not found"));
    const QString rest = subPath.mid(objectRoot.size());
    auto bucketAndName = [](const QString &s) {
        const int slash = s.indexOf(QLatin1Char('/'));
        // A path without a slash after the bucket gives an empty name, which validName then
        // refuses with 400.
        return slash < 0 ? qMakePair(s, QString()) : qMakePair(s.left(slash), s.mid(slash + 1));
    };
    enum class Op { Upload, Update, Download, List, Remove } op;
    QString bucket, name;
    // The words list/, public/ and authenticated/ have to be tested before the general case, which
    // would take them for bucket names. The numbers given to mid are the lengths of these words
    // with their slash.
    if (method == "POST" && rest.startsWith(QLatin1String("list/"))) {
        op = Op::List;
        bucket = rest.mid(5);
    } else if (method == "GET" && rest.startsWith(QLatin1String("public/"))) {
        op = Op::Download;
        std::tie(bucket, name) = bucketAndName(rest.mid(7));
    } else if (method == "GET" && rest.startsWith(QLatin1String("authenticated/"))) {
        op = Op::Download;
        std::tie(bucket, name) = bucketAndName(rest.mid(14));
    } else if (method == "DELETE" && !rest.contains(QLatin1Char('/'))) {
        // A removal names its objects in the body, so a DELETE with a slash after the bucket falls
        // through to the 405.
        op = Op::Remove;
        bucket = rest;
    } else if (method == "POST" || method == "PUT" || method == "GET") {
        op = method == "POST" ? Op::Upload : method == "PUT" ? Op::Update : Op::Download;
        std::tie(bucket, name) = bucketAndName(rest);
    } else {
        return error(405, "method_not_allowed", QStringLiteral("Method not allowed"));
    }

    const BucketRule *rule = findBucket(bucket);
    if (!rule) return error(404, "Bucket not found", QStringLiteral("Bucket not found"));
    if ((op == Op::Upload || op == Op::Update || op == Op::Download) && !validName(name))
        return error(400, "InvalidKey", QStringLiteral("Invalid key: ") + name);
    try {
        switch (op) {
        case Op::Upload:
        case Op::Update: {
            // PUT asks to replace in any case, POST only when the header says so. In both cases
            // upload still lets createOnly overrule the wish.
            const bool upsert = op == Op::Update
                                || header(headers, "x-upsert").trimmed().compare("true", Qt::CaseInsensitive) == 0;
            return m_d->upload(*rule, name, upsert, headers, body, claims, clientIp);
        }
        case Op::Download: return m_d->download(*rule, name);
        case Op::List: return m_d->list(*rule, body, claims);
        case Op::Remove: return m_d->remove(*rule, body, claims);
        }
    } catch (const Refusal &r) {
        return r.answer;
    } catch (const PgError &e) {
        qWarning().noquote() << "[Storage] database error:" << e.sqlstate << e.message;
        return error(500, "internal", QStringLiteral("storage database error"));
    }
    return error(500, "internal", QStringLiteral("unreachable"));
}

Answer StorageService::Private::upload(const BucketRule &rule, const QString &name, bool upsert,
                                       const Headers &headers, const QByteArray &body,
                                       const std::optional<QJsonObject> &claims, const QString &ip) {
    const QStringList segs = name.split(QLatin1Char('/'));
    // The shape check comes first because it needs no database and because the store comparison
    // below indexes the segments.
    if (!fitsShape(rule, segs, true)) return forbidden();
    // This runs before the token and the body are looked at, so uploads that are refused further
    // down have gone through the rate check as well.
    if (rule.rateLimited && !allowBugUpload(ip))
        return error(429, "too_many_requests", QStringLiteral("Too many uploads, try again later"));

    const QString store = claims ? claims->value(QLatin1String("store_id")).toString() : QString();
    if (rule.writer != Writer::Anyone) {
        if (store.isEmpty()) return forbidden();
        // Both sides are compared as plain text, so the path must write the store exactly as the
        // token does.
        if (rule.storeSegment >= 0 && segs[rule.storeSegment] != store) return forbidden();
        const Rights rights = rightsOf(claims);
        if (!rights.member) return forbidden();
        if (rule.writer == Writer::ManagerOrKho && !rights.manager && !rights.kho) return forbidden();
    }

    QByteArray contentType, cacheControl, data;
    const QByteArray requestType = header(headers, "content-type");
    // A form carries the type with its file part and the cache time in a field. Any other body is
    // the object itself, described by the request's own headers.
    if (mediaType(requestType) == "multipart/form-data") {
        const auto form = MultipartForm::parse(requestType, body);
        const MultipartForm::Part *file = form ? form->file() : nullptr;
        if (!file) return error(400, "InvalidRequest", QStringLiteral("No file in the form"));
        contentType = file->contentType;
        data = file->data;
        if (const MultipartForm::Part *cc = form->field("cacheControl")) cacheControl = cacheSeconds(cc->data);
    } else {
        contentType = requestType;
        data = body;
        cacheControl = cacheSeconds(header(headers, "cache-control"));
    }
    // This stripped form is what gets stored, and download sends it back as the Content-Type.
    contentType = mediaType(contentType);
    if (contentType != "image/jpeg" && contentType != "image/png" && contentType != "image/webp")
        return error(415, "invalid_mime_type",
                     QStringLiteral("mime type %1 is not supported").arg(QString::fromUtf8(contentType)));
    // Measured on the file's bytes alone, without the form around them.
    if (data.size() > rule.maxSize)
        return error(413, "Payload too large", QStringLiteral("The object exceeded the maximum allowed size"));

    const QByteArray bucket(rule.id);
    const QByteArray key = name.toUtf8();
    // In a bucket open to anyone the object is tied to no store even if a token came along. The
    // owner is still recorded when the sub claim is a UUID.
    const std::optional<QByteArray> storeParam = rule.writer == Writer::Anyone ? std::nullopt : uuidOrNull(store);
    const std::optional<QByteArray> owner =
        claims ? uuidOrNull(claims->value(QLatin1String("sub")).toString()) : std::nullopt;
    const std::optional<QByteArray> cache = cacheControl.isEmpty() ? std::nullopt : std::optional(cacheControl);
    const QByteArray sizeText = QByteArray::number(data.size());

    // The record is written first and committed only once the file is on disk.
    PgPool::Lease db = pool->acquire();
    CallerTransaction tx(db, nullptr, false);
    const bool mayReplace = upsert && !rule.createOnly;
    // A store-less path: the object's recorded store is what guards it.
    const bool storeGuard = rule.storeSegment < 0 && rule.writer != Writer::Anyone;
    // Of the buckets above only product-images turns storeGuard on; the others carry the store in
    // the path or take uploads from anyone. The function answers with a JSON object whose status
    // selects one of the branches below.
    const PgQueryResult put = tx.exec(
        "SELECT app_gateway.storage_put($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)::text",
        {bucket, key, storeParam, owner, contentType, sizeText, cache, mayReplace ? "true" : "false",
         storeGuard ? "true" : "false", rule.ownerGuard ? "true" : "false"});
    const QJsonObject outcome = QJsonDocument::fromJson(put.bytes(0, 0)).object();
    const QString status = outcome.value(QLatin1String("status")).toString();
    // These returns leave the transaction uncommitted and come before the file is touched, so a
    // refused upload changes nothing on disk.
    if (status == QLatin1String("exists")) return error(409, "Duplicate", QStringLiteral("The resource already exists"));
    if (status == QLatin1String("forbidden")) return forbidden();
    // On disk the objects a and a/b cannot both exist, since a would have to be a file and a
    // folder at once.
    if (status == QLatin1String("clash"))
        return error(409, "Duplicate", QStringLiteral("A file and a folder cannot share the name ") + name);
    const bool replacing = status == QLatin1String("replaced");
    const QString id = outcome.value(QLatin1String("id")).toString();

    const QString path = filePath(rule, name);
    QSaveFile file(path);
    // QSaveFile creates no folders, hence mkpath first. It writes to a temporary file and puts it
    // in place only on commit, so a failed or short write leaves an earlier object's file
    // untouched.
    const bool written = QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
                         && file.write(data) == data.size() && file.commit();
    if (!written) {
        qWarning().noquote() << "[Storage] cannot write" << path << file.errorString();
        return error(500, "internal", QStringLiteral("The object could not be stored"));
    }
    try {
        tx.commit();
    } catch (const PgError &) {
        // The file is already in place when the commit fails. A new object's file is removed
        // because no record will point to it; after a replace the older record still stands and
        // needs a file at this path.
        if (!replacing) removeFile(rule, name);
        throw;
    }
    return json(200, QJsonDocument(QJsonObject{{QStringLiteral("Key"), QLatin1String(rule.id) + QLatin1Char('/') + name},
                                               {QStringLiteral("Id"), id}}));
}

Answer StorageService::Private::download(const BucketRule &rule, const QString &name) {
    // Every bucket is public: reading needs no right beyond knowing the name.
    PgQueryResult r = [&] {
        // The lambda gives the connection back before the file is read, so a slow disk does not
        // hold up the pool.
        PgPool::Lease db = pool->acquire();
        return db.exec("SELECT content_type, cache_control FROM app_gateway.storage_get($1, $2)",
                       {QByteArray(rule.id), name.toUtf8()});
    }();
    if (r.rows() == 0) return error(404, "not_found", QStringLiteral("Object not found"));
    QFile file(filePath(rule, name));
    // To the client a record whose file cannot be opened looks like an unknown object; only the
    // log tells the two apart.
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[Storage] recorded object has no file:" << file.fileName();
        return error(404, "not_found", QStringLiteral("Object not found"));
    }
    const QByteArray cache = r.isNull(0, 1) ? QByteArray("no-cache") : "max-age=" + r.bytes(0, 1);
    return {200,
            {{"Content-Type", r.bytes(0, 0)},
             {"Cache-Control", cache},
             {"X-Content-Type-Options", "nosniff"}},
            file.readAll()};
}

Answer StorageService::Private::list(const BucketRule &rule, const QByteArray &body,
                                     const std::optional<QJsonObject> &claims) {
    if (!rule.listable) return forbidden();
    const QJsonObject req = QJsonDocument::fromJson(body).object();
    // Trailing slashes are cut from the prefix because validName would refuse the empty last
    // segment that S1/ leaves after a split.
    QString prefix = req.value(QLatin1String("prefix")).toString();
    while (prefix.endsWith(QLatin1Char('/'))) prefix.chop(1);
    if (!prefix.isEmpty() && !validName(prefix))
        return error(400, "InvalidKey", QStringLiteral("Invalid prefix: ") + prefix);
    const QStringList segs = prefix.isEmpty() ? QStringList() : prefix.split(QLatin1Char('/'));
    const QString store = claims ? claims->value(QLatin1String("store_id")).toString() : QString();
    // fitsShape has to come before the indexing, as it proves that the store segment exists. An
    // empty prefix has none and is refused, so a whole bucket cannot be listed across stores.
    if (store.isEmpty() || !fitsShape(rule, segs, false) || segs[rule.storeSegment] != store) return forbidden();
    if (!rightsOf(claims).member) return forbidden();

    // A missing or non-numeric limit becomes 100, and numbers are pulled into range: 0 gives 1 and
    // 5000 gives 1000.
    const int limit = std::clamp(req.value(QLatin1String("limit")).toInt(100), 1, 1000);
    const int offset = std::max(0, req.value(QLatin1String("offset")).toInt(0));
    const QJsonObject sortBy = req.value(QLatin1String("sortBy")).toObject();
    const QString column = sortBy.value(QLatin1String("column")).toString(QStringLiteral("name"));
    const QString order = sortBy.value(QLatin1String("order")).toString(QStringLiteral("asc")).toLower();
    if (column != QLatin1String("name") && column != QLatin1String("created_at")
        && column != QLatin1String("updated_at") && column != QLatin1String("last_accessed_at"))
        return error(400, "InvalidRequest", QStringLiteral("Invalid sort column: ") + column);
    if (order != QLatin1String("asc") && order != QLatin1String("desc"))
        return error(400, "InvalidRequest", QStringLiteral("Invalid sort order: ") + order);
    const QString search = req.value(QLatin1String("search")).toString();

    // The closing slash lets the loop cut the folder's length off each name and keep the path
    // inside it. Under S1/ the object S1/2024-01-11/a.jpg leaves 2024-01-11/a.jpg, which is shown
    // as the folder 2024-01-11.
    const QString folder = prefix + QLatin1Char('/');
    PgQueryResult r = [&] {
        PgPool::Lease db = pool->acquire();
        return db.exec("SELECT * FROM app_gateway.storage_list($1, $2)", {QByteArray(rule.id), folder.toUtf8()});
    }();
    struct Entry {
        QString name;
        std::optional<StoredObject> object;  // nullopt: a folder
    };
    // Keyed by the visible name, so many objects below one subfolder collapse into a single entry.
    std::map<QString, Entry> entries;
    for (int i = 0; i < r.rows(); ++i) {
        StoredObject o = objectAt(r, i);
        const QString tail = o.name.mid(folder.size());
        const int slash = tail.indexOf(QLatin1Char('/'));
        const QString leaf = slash < 0 ? tail : tail.left(slash);
        // The search matches the start of the visible name only, not parts deeper in the path.
        if (!search.isEmpty() && !leaf.startsWith(search, Qt::CaseInsensitive)) continue;
        // An object overwrites a folder entry of the same name, while try_emplace leaves an
        // existing entry alone, so the object wins in whatever order the rows arrive.
        if (slash < 0) entries[leaf] = Entry{leaf, std::move(o)};
        else entries.try_emplace(leaf, Entry{leaf, std::nullopt});
    }
    std::vector<Entry> sorted;
    for (auto &[k, e] : entries) sorted.push_back(std::move(e));
    auto sortKey = [&](const Entry &e) -> QString {
        if (column == QLatin1String("name")) return e.name;
        // With an empty key, folders come first in an ascending date sort and last in a descending
        // one.
        if (!e.object) return {};  // folders carry no dates
        // For last_accessed_at the update time is used, which is also the value the answer shows
        // under that name.
        return column == QLatin1String("created_at") ? e.object->createdAt : e.object->updatedAt;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Entry &a, const Entry &b) {
        const QString ka = sortKey(a), kb = sortKey(b);
        // Equal keys fall back to the name, which is unique within the listing, so pages fetched
        // with different offsets agree on the order while the objects stay the same.
        if (ka == kb) return order == QLatin1String("asc") ? a.name < b.name : a.name > b.name;
        return order == QLatin1String("asc") ? ka < kb : ka > kb;
    });

    QJsonArray out;
    // Paging runs after grouping and counts folders and objects alike. An offset past the end
    // gives an empty array.
    for (int i = offset; i < int(sorted.size()) && out.size() < limit; ++i) {
        const Entry &e = sorted[size_t(i)];
        if (!e.object) {
            out.append(QJsonObject{{QStringLiteral("name"), e.name}, {QStringLiteral("id"), QJsonValue()},
                                   {QStringLiteral("updated_at"), QJsonValue()}, {QStringLiteral("created_at"), QJsonValue()},
                                   {QStringLiteral("last_accessed_at"), QJsonValue()}, {QStringLiteral("metadata"), QJsonValue()}});
            continue;
        }
        const StoredObject &o = *e.object;
        out.append(QJsonObject{{QStringLiteral("name"), e.name}, {QStringLiteral("id"), o.id},
                               {QStringLiteral("updated_at"), o.updatedAt}, {QStringLiteral("created_at"), o.createdAt},
                               {QStringLiteral("last_accessed_at"), o.updatedAt}, {QStringLiteral("metadata"), metadata(o)}});
    }
    return json(200, QJsonDocument(out));
}

Answer StorageService::Private::remove(const BucketRule &rule, const QByteArray &body,
                                       const std::optional<QJsonObject> &claims) {
    const QJsonValue prefixes = QJsonDocument::fromJson(body).object().value(QLatin1String("prefixes"));
    if (!prefixes.isArray() || prefixes.toArray().isEmpty() || prefixes.toArray().size() > kMaxRemove)
        return error(400, "InvalidRequest", QStringLiteral("prefixes must list 1 to 1000 names"));
    QStringList names;
    for (const QJsonValue &v : prefixes.toArray()) {
        // One malformed name refuses the whole batch before anything is removed, unlike a name the
        // caller has no right to, which the loop below merely skips.
        if (!v.isString() || !validName(v.toString()))
            return error(400, "InvalidKey", QStringLiteral("Invalid key: ") + v.toString());
        names << v.toString();
    }
    const QString store = claims ? claims->value(QLatin1String("store_id")).toString() : QString();
    if (rule.remover == Remover::None || store.isEmpty()) return forbidden();
    const Rights rights = rightsOf(claims);
    if (!rights.member) return forbidden();

    // As under row-level security, names the caller may not remove are left alone and left out
    // of the answer.
    QStringList allowed;
    for (const QString &n : names) {
        const QStringList segs = n.split(QLatin1Char('/'));
        if (!fitsShape(rule, segs, true)) continue;
        if (rule.storeSegment >= 0 && segs[rule.storeSegment] != store) continue;
        if (rule.remover == Remover::ManagerOrKhoOfStore && !rights.manager && !rights.kho) continue;
        if (rule.remover == Remover::ManagerOrDated && !rights.manager && !datedOld(rule, segs)) continue;
        allowed << n;
    }
    QJsonArray out;
    if (allowed.isEmpty()) return json(200, QJsonDocument(out));

    // Where the path carries the store, the loop above has compared it and the guard stays null.
    // Otherwise the path says nothing about the store, so it goes along to the database function.
    const std::optional<QByteArray> storeGuard = rule.storeSegment < 0 ? uuidOrNull(store) : std::nullopt;
    // A store that is no UUID must stop here, because its null would look just like the one passed
    // for buckets whose path has been checked.
    if (rule.storeSegment < 0 && !storeGuard) return json(200, QJsonDocument(out));
    PgQueryResult r = [&] {
        PgPool::Lease db = pool->acquire();
        return db.exec("SELECT * FROM app_gateway.storage_remove($1, $2::text[], $3::uuid)",
                       {QByteArray(rule.id), textArray(allowed), storeGuard});
    }();
    // Only names that the function returns lose their file. By then the records have been dealt
    // with, and download asks for the record first, so a file that cannot be deleted is not served
    // on the strength of being there.
    for (int i = 0; i < r.rows(); ++i) {
        const StoredObject o = objectAt(r, i);
        removeFile(rule, o.name);
        out.append(QJsonObject{{QStringLiteral("name"), o.name}, {QStringLiteral("bucket_id"), QLatin1String(rule.id)},
                               {QStringLiteral("owner"), o.owner.isEmpty() ? QJsonValue() : QJsonValue(o.owner)},
                               {QStringLiteral("id"), o.id}, {QStringLiteral("updated_at"), o.updatedAt},
                               {QStringLiteral("created_at"), o.createdAt},
                               {QStringLiteral("last_accessed_at"), o.updatedAt},
                               {QStringLiteral("metadata"), metadata(o)}});
    }
    return json(200, QJsonDocument(out));
}

// Removes the file and the folders it leaves empty, so a later object may take a folder's name.
void StorageService::Private::removeFile(const BucketRule &rule, const QString &name) {
    QFile::remove(filePath(rule, name));
    QStringList segs = name.split(QLatin1Char('/'));
    segs.removeLast();
    while (!segs.isEmpty()) {
        // rmdir fails on a folder that still holds something, which ends the climb. For
        // S1/2024-01-11/a.jpg it tries S1/2024-01-11 and then S1; the bucket's own folder is not
        // tried and stays.
        if (!root.rmdir(QLatin1String(rule.id) + QLatin1Char('/') + segs.join(QLatin1Char('/')))) break;
        segs.removeLast();
    }
}
