/*
 * Calls StorageService::handle() in-process, without a network server, and checks the answers
 * together with the files that appear under a temporary root. init() builds a new database, two
 * stores, a set of claims and a new service for each test and each data row, so tests start with
 * no objects and do not depend on one another. put(), list() and remove() shape one kind of
 * request each and pass it through call(). The tests cover the life of an object, who may write,
 * replace, list or remove in each bucket, and the limits on names, types, sizes and rate.
 */
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <memory>

#include "backend/pg/pg_pool.h"
#include "backend/storage/storage_service.h"
#include "core/clock/clock.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/pg/pg_test_database.h"

using Answer = StorageService::StorageAnswer;
using Headers = QList<QPair<QByteArray, QByteArray>>;
using Claims = std::optional<QJsonObject>;

namespace {

// Being qint64, it keeps 5 * kMiB + 1 in the type of the size column; Qt Test insists that a value
// has exactly the type its column was declared with.
constexpr qint64 kMiB = 1024 * 1024;

// Header names are matched without regard to case and the first match wins. An absent header and
// an empty one both give an empty array.
QByteArray headerOf(const Answer &a, const QByteArray &name) {
    for (const auto &[k, v] : a.headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

// The cache time set here is the one uploadDownloadListRemove() expects back on download. The
// x-upsert header is left out entirely unless asked for, so the default request is a plain create.
Headers imageHeaders(const QByteArray &type = "image/jpeg", bool upsert = false) {
    Headers h{{"Content-Type", type}, {"Cache-Control", "max-age=3600"}};
    if (upsert) h.append(qMakePair(QByteArray("x-upsert"), QByteArray("true")));
    return h;
}

// Reads the name of each entry in a list or remove answer. A body that is not a JSON array, such
// as an error object, also gives an empty result, so an empty array says nothing about the status.
QJsonArray namesOf(const Answer &a) {
    QJsonArray out;
    for (const QJsonValue &v : QJsonDocument::fromJson(a.body).array()) out.append(v.toObject().value("name"));
    return out;
}

// Counts files at any depth and includes hidden ones, so a leftover with a leading dot is noticed
// too. A folder that does not exist counts as 0.
int filesUnder(const QString &dir) {
    int n = 0;
    for (QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++n;
    return n;
}

}  // namespace

class TestStorageService : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and, where there is a _data
    // function, around each of its rows.
    void init();
    void cleanup();

    void uploadDownloadListRemove();
    void multipartUpload();
    void upsertFlag();
    void photoReplacedOnlyByItsWriter_data();
    void photoReplacedOnlyByItsWriter();
    void fileAndFolderOfOneName();
    void bugScreenshotsAreCreateOnly();
    void bugScreenshotsRateLimitedPerAddress();
    void unsafeNamesRefused_data();
    void unsafeNamesRefused();
    void contentTypeAndSize_data();
    void contentTypeAndSize();
    void writersPerBucket_data();
    void writersPerBucket();
    void listStaysInOwnStore();
    void removeByManagerOrWhenDatedOld();
    void productImagesBoundToTheirStore();

private:
    // Claims left at std::nullopt stand for a request without a token. The address matters only
    // where uploads are counted per address, so other tests share the default.
    Answer call(const QByteArray &method, const QString &path, const QByteArray &body = {},
                const Claims &claims = std::nullopt, const Headers &headers = {},
                const QString &ip = QStringLiteral("127.0.0.1"));
    // Several tests send plain text as image/jpeg and expect 200, so the content need not match
    // the declared type.
    Answer put(const QString &bucket, const QString &name, const Claims &claims, const QByteArray &data = "\xFF\xD8jpeg",
               const Headers &headers = imageHeaders());
    Answer list(const QString &bucket, const QJsonObject &request, const Claims &claims);
    Answer remove(const QString &bucket, const QStringList &names, const Claims &claims);

    // The order follows the dependencies: m_sql and m_pool connect to the database of m_db, and
    // m_storage is built on *m_pool and m_root. Destruction then runs the other way round, as
    // cleanup() does explicitly.
    std::unique_ptr<PgTestDatabase> m_db;
    std::unique_ptr<PgSession> m_sql;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    std::unique_ptr<PgPool> m_pool;
    std::unique_ptr<StorageService> m_storage;
    QString m_a, m_b;  // store ids
    QJsonObject m_ownerA, m_waiterA, m_stockA, m_ownerB, m_onboarding, m_strangerInA;
};

// Each step is checked before the next one uses it. When a check fails here, Qt Test does not run
// the test function, so no test meets a null m_storage.
void TestStorageService::init() {
    m_db = std::make_unique<PgTestDatabase>();
    QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    m_sql = std::make_unique<PgSession>(m_db->conninfo());
    QVERIFY2(m_sql->isOpen(), qPrintable(m_sql->error()));
    PgFixture fx(*m_sql);
    const auto ownerA = fx.account("Chủ A"), waiterA = fx.account("Phục vụ"), stockA = fx.account("Thủ kho"),
               ownerB = fx.account("Chủ B");
    const auto storeA = fx.store(ownerA, "Quán A"), storeB = fx.store(ownerB, "Quán B");
    QVERIFY(storeA.ok() && storeB.ok());
    // The two members of store A differ on purpose: writersPerBucket() expects the stock keeper to
    // upload product images and the waiter to be refused.
    QVERIFY(fx.addMember(storeA, waiterA, "waiter"));
    QVERIFY(fx.addMember(storeA, stockA, "Thủ kho"));
    m_a = storeA.id;
    m_b = storeB.id;
    m_ownerA = PgClaims::store(ownerA.id, m_a);
    m_waiterA = PgClaims::store(waiterA.id, m_a);
    m_stockA = PgClaims::store(stockA.id, m_a);
    m_ownerB = PgClaims::store(ownerB.id, m_b);
    m_onboarding = PgClaims::onboarding(waiterA.id);
    // The claims name store A, but the account owns store B and is not a member of A. Looking at
    // the store id in the token alone would let it in; the tests expect 403.
    m_strangerInA = PgClaims::store(ownerB.id, m_a);

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The root is a folder inside the temporary directory, not the directory itself. A file that
    // slipped one level above the root would still be under m_dir, where unsafeNamesRefused()
    // counts.
    m_root = m_dir->filePath("objects");
    m_pool = std::make_unique<PgPool>(QString::fromUtf8(m_db->gatewayConninfo()), 2);
    m_storage = std::make_unique<StorageService>(*m_pool, m_root);
}

// Takes things down in the reverse order of their use: the service before the pool it refers to,
// and both connections before the database itself.
void TestStorageService::cleanup() {
    m_storage.reset();
    m_pool.reset();
    m_dir.reset();
    m_sql.reset();
    m_db.reset();
}

Answer TestStorageService::call(const QByteArray &method, const QString &path, const QByteArray &body,
                                const Claims &claims, const Headers &headers, const QString &ip) {
    return m_storage->handle(method, path, QUrlQuery(), headers, body, claims, ip);
}

// The name goes into the path as it stands, with no percent-encoding, so the odd names of
// unsafeNamesRefused() reach the service unchanged.
Answer TestStorageService::put(const QString &bucket, const QString &name, const Claims &claims,
                               const QByteArray &data, const Headers &headers) {
    return call("POST", "/object/" + bucket + "/" + name, data, claims, headers);
}

Answer TestStorageService::list(const QString &bucket, const QJsonObject &request, const Claims &claims) {
    return call("POST", "/object/list/" + bucket, QJsonDocument(request).toJson(), claims,
                {{"Content-Type", "application/json"}});
}

// Several full object names can go in one request. The answer lists the objects actually removed,
// which may be fewer than were asked for.
Answer TestStorageService::remove(const QString &bucket, const QStringList &names, const Claims &claims) {
    return call("DELETE", "/object/" + bucket,
                QJsonDocument(QJsonObject{{"prefixes", QJsonArray::fromStringList(names)}}).toJson(), claims,
                {{"Content-Type", "application/json"}});
}

void TestStorageService::uploadDownloadListRemove() {
    // The names begin with the date, so sorting by name is sorting by time. The newer photo is
    // uploaded first, so the ascending list below cannot be right merely by following the upload
    // order.
    const QString newer = m_a + "/2026-01-05_10-00_An_k1.jpg";
    const QString older = m_a + "/2025-12-01_08-00_Binh_k2.jpg";
    const Answer up = put("staff-photos", newer, m_waiterA, "newer-bytes", imageHeaders("image/jpeg", true));
    QCOMPARE(up.status, 200);
    const QJsonObject key = QJsonDocument::fromJson(up.body).object();
    QCOMPARE(key.value("Key").toString(), "staff-photos/" + newer);
    QVERIFY(!QUuid::fromString(key.value("Id").toString()).isNull());
    QCOMPARE(put("staff-photos", older, m_waiterA, "older-bytes").status, 200);
    // A photo in the other store, which must not turn up when store A is listed.
    QCOMPARE(put("staff-photos", m_b + "/2026-01-01_07-00_Khac_k3.jpg", m_ownerB).status, 200);
    QVERIFY(QFile::exists(m_root + "/staff-photos/" + newer));

    // Public read needs no token and carries the stored type and cache time.
    const Answer pub = call("GET", "/object/public/staff-photos/" + newer);
    QCOMPARE(pub.status, 200);
    QCOMPARE(pub.body, QByteArray("newer-bytes"));
    QCOMPARE(headerOf(pub, "Content-Type"), QByteArray("image/jpeg"));
    QCOMPARE(headerOf(pub, "Cache-Control"), QByteArray("max-age=3600"));
    QCOMPARE(headerOf(pub, "X-Content-Type-Options"), QByteArray("nosniff"));
    const Answer auth = call("GET", "/object/staff-photos/" + older, {}, m_waiterA);
    QCOMPARE(auth.status, 200);
    QCOMPARE(auth.body, QByteArray("older-bytes"));

    const Answer listed = list("staff-photos", {{"prefix", m_a}, {"limit", 100}, {"offset", 0},
                                                {"sortBy", QJsonObject{{"column", "name"}, {"order", "asc"}}}}, m_waiterA);
    QCOMPARE(listed.status, 200);
    QCOMPARE(namesOf(listed), (QJsonArray{"2025-12-01_08-00_Binh_k2.jpg", "2026-01-05_10-00_An_k1.jpg"}));
    const QJsonObject first = QJsonDocument::fromJson(listed.body).array()[0].toObject();
    // The first entry is the older photo, and "older-bytes" has 11 bytes.
    QCOMPARE(first.value("metadata").toObject().value("size").toInt(), 11);
    QCOMPARE(first.value("metadata").toObject().value("mimetype").toString(), "image/jpeg");
    QVERIFY(!first.value("id").toString().isEmpty());
    // The prefix has a trailing slash this time and must mean the same folder. In descending order
    // the newer photo comes first, so offset 1 with limit 1 leaves just the older one.
    const Answer desc = list("staff-photos", {{"prefix", m_a + "/"}, {"limit", 1}, {"offset", 1},
                                              {"sortBy", QJsonObject{{"column", "name"}, {"order", "desc"}}}}, m_waiterA);
    QCOMPARE(namesOf(desc), QJsonArray{"2025-12-01_08-00_Binh_k2.jpg"});

    // The waiter uploaded both photos, yet the store's owner may remove them.
    const Answer removed = remove("staff-photos", {newer, older}, m_ownerA);
    QCOMPARE(removed.status, 200);
    QCOMPARE(namesOf(removed).size(), 2);
    QCOMPARE(QJsonDocument::fromJson(removed.body).array()[0].toObject().value("bucket_id").toString(), "staff-photos");
    const Answer gone = call("GET", "/object/public/staff-photos/" + newer);
    QCOMPARE(gone.status, 404);
    // The status is repeated in the body as a string, not a number.
    QCOMPARE(QJsonDocument::fromJson(gone.body).object().value("statusCode").toString(), "404");
    QVERIFY(!QFile::exists(m_root + "/staff-photos/" + newer));
    QVERIFY(!QFileInfo::exists(m_root + "/staff-photos/" + m_a));  // emptied folder pruned
    QCOMPARE(namesOf(list("staff-photos", {{"prefix", m_a}}, m_waiterA)), QJsonArray());
}

void TestStorageService::multipartUpload() {
    const QByteArray boundary = "----mvboundary42";
    // The content holds a line break followed by two dashes, which looks like the start of a
    // delimiter. The parser may cut only where the whole boundary follows.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray("\r\n--not-the-boundary\r\n");
    // Each delimiter is two dashes plus the boundary, and the last one has two more at its end.
    // The first part is an ordinary field with the cache time; the second is the file, whose field
    // name is empty, so it has to be recognised without a name.
    const QByteArray body = "--" + boundary + "\r\n"
                            "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n"
                            "120\r\n"
                            "--" + boundary + "\r\n"
                            "Content-Disposition: form-data; name=\"\"; filename=\"blob\"\r\n"
                            "Content-Type: image/png\r\n\r\n" + png + "\r\n"
                            "--" + boundary + "--\r\n";
    const QString name = "purchase-invoices/" + m_a + "/voucher-1.png";
    const Answer up = put("invoices", name, m_waiterA, body,
                          {{"Content-Type", "multipart/form-data; boundary=" + boundary}, {"x-upsert", "true"}});
    QCOMPARE(up.status, 200);
    const Answer got = call("GET", "/object/public/invoices/" + name);
    QCOMPARE(got.status, 200);
    // An exact match also proves that the line break before the closing delimiter was not taken as
    // part of the file.
    QCOMPARE(got.body, png);
    // The type stored is the one of the file part, not the multipart type of the request. Likewise
    // the field value 120 comes back as max-age=120.
    QCOMPARE(headerOf(got, "Content-Type"), QByteArray("image/png"));
    QCOMPARE(headerOf(got, "Cache-Control"), QByteArray("max-age=120"));
}

void TestStorageService::upsertFlag() {
    const QString name = "ops_proofs/" + m_a + "/2026-01-05/log-1.jpg";
    QCOMPARE(put("ops-photos", name, m_waiterA, "first").status, 200);
    // A second POST without x-upsert is a conflict, and the read that follows shows that the first
    // content was left alone.
    const Answer again = put("ops-photos", name, m_waiterA, "second");
    QCOMPARE(again.status, 409);
    QCOMPARE(QJsonDocument::fromJson(again.body).object().value("error").toString(), "Duplicate");
    QCOMPARE(call("GET", "/object/public/ops-photos/" + name).body, QByteArray("first"));

    QCOMPARE(put("ops-photos", name, m_waiterA, "third", imageHeaders("image/jpeg", true)).status, 200);
    QCOMPARE(call("GET", "/object/public/ops-photos/" + name).body, QByteArray("third"));
    // PUT replaces an existing object without the x-upsert header. The stored type changes along
    // with the bytes, from JPEG to WebP.
    QCOMPARE(call("PUT", "/object/ops-photos/" + name, "fourth", m_waiterA, imageHeaders("image/webp")).status, 200);
    const Answer got = call("GET", "/object/public/ops-photos/" + name);
    QCOMPARE(got.body, QByteArray("fourth"));
    QCOMPARE(headerOf(got, "Content-Type"), QByteArray("image/webp"));
}

// %1 stands for the store id. Qt Test calls a _data function before init() has run for its rows,
// so m_a cannot be used here.
void TestStorageService::photoReplacedOnlyByItsWriter_data() {
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QString>("name");
    QTest::newRow("clock-in selfie") << "staff-photos" << "%1/2026-01-05_08-30_An_k1.jpg";
    QTest::newRow("checklist proof") << "ops-photos" << "ops_proofs/%1/2026-01-05/log-1.jpg";
}

void TestStorageService::photoReplacedOnlyByItsWriter() {
    QFETCH(QString, bucket);
    QFETCH(QString, name);
    const QString key = name.arg(m_a);
    QCOMPARE(put(bucket, key, m_waiterA, "mine").status, 200);
    // Another member of the store, the owner included, cannot put their picture in its place.
    for (const QJsonObject &other : {m_stockA, m_ownerA}) {
        // Replacing is tried both ways, by POST with x-upsert and by PUT, because the rule has to
        // hold for each.
        QCOMPARE(put(bucket, key, other, "theirs", imageHeaders("image/jpeg", true)).status, 403);
        QCOMPARE(call("PUT", "/object/" + bucket + "/" + key, "theirs", other, imageHeaders()).status, 403);
    }
    QCOMPARE(call("GET", "/object/public/" + bucket + "/" + key).body, QByteArray("mine"));
    // The same request from the account that first wrote the photo succeeds, so the refusals above
    // were about who was asking, not about replacing as such.
    QCOMPARE(put(bucket, key, m_waiterA, "mine again", imageHeaders("image/jpeg", true)).status, 200);
    QCOMPARE(call("GET", "/object/public/" + bucket + "/" + key).body, QByteArray("mine again"));
}

// Object names map to paths on disk, where one name cannot be both a file and a folder. a.jpg is
// already a file, so nothing can go beneath it; dir is already a folder, so no file can take its
// name, even with x-upsert. Both clashes must answer 409.
void TestStorageService::fileAndFolderOfOneName() {
    QCOMPARE(put("staff-photos", m_a + "/a.jpg", m_waiterA).status, 200);
    QCOMPARE(put("staff-photos", m_a + "/a.jpg/b.jpg", m_waiterA).status, 409);
    QCOMPARE(put("staff-photos", m_a + "/dir/b.jpg", m_waiterA).status, 200);
    QCOMPARE(put("staff-photos", m_a + "/dir", m_waiterA, "x", imageHeaders("image/jpeg", true)).status, 409);
    QCOMPARE(call("GET", "/object/public/staff-photos/" + m_a + "/a.jpg").status, 200);
}

void TestStorageService::bugScreenshotsAreCreateOnly() {
    const QString name = "reports/bug_1767582000000.jpg";
    // The upload carries no token and does ask for x-upsert. The flag is tolerated on the first
    // upload but gives no right to replace: the second is a 409, and so is a PUT by a signed-in
    // owner.
    QCOMPARE(put("bug-screenshots", name, std::nullopt, "first", imageHeaders("image/jpeg", true)).status, 200);
    const Answer again = put("bug-screenshots", name, std::nullopt, "second", imageHeaders("image/jpeg", true));
    QCOMPARE(again.status, 409);
    QCOMPARE(call("PUT", "/object/bug-screenshots/" + name, "third", m_ownerA, imageHeaders()).status, 409);
    QCOMPARE(call("GET", "/object/public/bug-screenshots/" + name).body, QByteArray("first"));

    // Only names directly inside reports/ are accepted; another folder and a deeper one are both
    // refused.
    QCOMPARE(put("bug-screenshots", "elsewhere/bug_1.jpg", std::nullopt).status, 403);
    QCOMPARE(put("bug-screenshots", "reports/deeper/bug_1.jpg", std::nullopt).status, 403);
    // Being a store owner does not help in this bucket: listing and removing are both refused,
    // while public reading still works.
    QCOMPARE(list("bug-screenshots", {{"prefix", "reports"}}, m_ownerA).status, 403);
    QCOMPARE(remove("bug-screenshots", {name}, m_ownerA).status, 403);
    QCOMPARE(call("GET", "/object/public/bug-screenshots/" + name).status, 200);
}

void TestStorageService::bugScreenshotsRateLimitedPerAddress() {
    // Twenty uploads from one address, bug_0 to bug_19, all pass. The names differ, so none of
    // them can fail as a duplicate and hide the limit.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(call("POST", QStringLiteral("/object/bug-screenshots/reports/bug_%1.jpg").arg(i), "x", std::nullopt,
                      imageHeaders("image/jpeg", true), "10.0.0.9").status, 200);
    const Answer limited = call("POST", "/object/bug-screenshots/reports/bug_20.jpg", "x", std::nullopt,
                                imageHeaders("image/jpeg", true), "10.0.0.9");
    QCOMPARE(limited.status, 429);
    // The refused twenty-first upload must not have stored anything.
    QCOMPARE(call("GET", "/object/public/bug-screenshots/reports/bug_20.jpg").status, 404);
    // A second address can still upload straight away, so the count is kept per address and not
    // for the bucket as a whole.
    QCOMPARE(call("POST", "/object/bug-screenshots/reports/bug_21.jpg", "x", std::nullopt,
                  imageHeaders("image/jpeg", true), "10.0.0.10").status, 200);
}

void TestStorageService::unsafeNamesRefused_data() {
    QTest::addColumn<QString>("tail");  // follows "<store id>"
    QTest::newRow("parent") << "/../x.jpg";
    QTest::newRow("parent twice") << "/../../x.jpg";
    QTest::newRow("parent at end") << "/..";
    QTest::newRow("current") << "/./x.jpg";
    QTest::newRow("empty segment") << "//x.jpg";
    // As an object name this is refused, but as a list prefix it simply names the store's folder;
    // unsafeNamesRefused() makes that one exception.
    QTest::newRow("trailing slash") << "/";
    QTest::newRow("backslash") << "\\..\\x.jpg";
    QTest::newRow("blank") << "/x y.jpg";
    // The percent-encoded spelling of the parent folder, which must be refused just like the plain
    // one.
    QTest::newRow("percent") << "/%2e%2e/x.jpg";
    QTest::newRow("letter with accent") << "/ảnh.jpg";
    // Put together from QChar(0) because a string literal would end at the null character and the
    // row would test a harmless "/x".
    QTest::newRow("nul") << QString("/x") + QChar(0) + ".jpg";
    QTest::newRow("too long") << "/" + QString(300, 'a');
}

void TestStorageService::unsafeNamesRefused() {
    QFETCH(QString, tail);
    const QString name = m_a + tail;
    const Answer up = put("staff-photos", name, m_waiterA);
    QCOMPARE(up.status, 400);
    const QJsonObject err = QJsonDocument::fromJson(up.body).object();
    QCOMPARE(err.value("statusCode").toString(), "400");
    QCOMPARE(err.value("error").toString(), "InvalidKey");
    QVERIFY(!err.value("message").toString().isEmpty());
    // Reading and removing must refuse the same names with the same 400, not answer 404 or an
    // empty list as for a well-formed name that does not exist.
    QCOMPARE(call("GET", "/object/public/staff-photos/" + name).status, 400);
    QCOMPARE(remove("staff-photos", {name}, m_ownerA).status, 400);
    // Only the "trailing slash" row ends in a slash. There the prefix is the store's own folder,
    // which its owner may list.
    QCOMPARE(list("staff-photos", {{"prefix", name}}, m_ownerA).status, name.endsWith('/') ? 200 : 400);
    // Names that only start from the root are refused as well.
    QCOMPARE(put("staff-photos", "/" + m_a + "/x.jpg", m_waiterA).status, 400);

    // Counts in the whole temporary directory and not only in m_root, so a file written beside the
    // root by a parent step would show up as well.
    QCOMPARE(filesUnder(m_dir->path()), 0);
}

void TestStorageService::contentTypeAndSize_data() {
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("status");

    QTest::newRow("jpeg") << "staff-photos" << QByteArray("image/jpeg") << qint64(10) << 200;
    // The type is accepted in any letter case and with a parameter after the semicolon.
    QTest::newRow("png with parameter") << "staff-photos" << QByteArray("Image/PNG; charset=binary") << qint64(10) << 200;
    QTest::newRow("webp") << "staff-photos" << QByteArray("image/webp") << qint64(10) << 200;
    QTest::newRow("gif") << "staff-photos" << QByteArray("image/gif") << qint64(10) << 415;
    QTest::newRow("svg") << "staff-photos" << QByteArray("image/svg+xml") << qint64(10) << 415;
    QTest::newRow("html") << "staff-photos" << QByteArray("text/html") << qint64(10) << 415;
    // An empty type makes contentTypeAndSize() send no Content-Type header at all.
    QTest::newRow("none") << "staff-photos" << QByteArray() << qint64(10) << 415;
    // The limit is inclusive: 5 * 1024 * 1024 = 5242880 bytes pass and one byte more is refused
    // with 413. The screenshot bucket has its own lower limit, 2097152 bytes, tested in the same
    // way.
    QTest::newRow("5 MB") << "staff-photos" << QByteArray("image/jpeg") << 5 * kMiB << 200;
    QTest::newRow("over 5 MB") << "staff-photos" << QByteArray("image/jpeg") << 5 * kMiB + 1 << 413;
    QTest::newRow("screenshot 2 MB") << "bug-screenshots" << QByteArray("image/jpeg") << 2 * kMiB << 200;
    QTest::newRow("screenshot over 2 MB") << "bug-screenshots" << QByteArray("image/jpeg") << 2 * kMiB + 1 << 413;
}

void TestStorageService::contentTypeAndSize() {
    QFETCH(QString, bucket);
    QFETCH(QByteArray, type);
    QFETCH(qint64, size);
    QFETCH(int, status);
    // The name must be one the bucket accepts from this caller, or a 403 would hide the answer
    // about type or size.
    const QString name = bucket == "bug-screenshots" ? QStringLiteral("reports/bug_5.jpg") : m_a + "/photo.jpg";
    Headers headers;
    if (!type.isEmpty()) headers.append(qMakePair(QByteArray("Content-Type"), type));
    const Answer up = put(bucket, name, m_waiterA, QByteArray(size, 'x'), headers);
    QCOMPARE(up.status, status);
    // The file exists exactly when the upload was accepted, so a refused one leaves nothing under
    // its final name.
    QCOMPARE(QFile::exists(m_root + "/" + bucket + "/" + name), status == 200);
    if (status != 200)
        QCOMPARE(QJsonDocument::fromJson(up.body).object().value("statusCode").toString(), QString::number(status));
}

void TestStorageService::writersPerBucket_data() {
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QString>("name");  // "A" and "B" stand for the store ids
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("status");

    QTest::newRow("staff photo of own store") << "staff-photos" << "A/p.jpg" << "waiterA" << 200;
    QTest::newRow("staff photo of another store") << "staff-photos" << "B/p.jpg" << "waiterA" << 403;
    QTest::newRow("staff photo without token") << "staff-photos" << "A/p.jpg" << "anon" << 403;
    QTest::newRow("staff photo with onboarding token") << "staff-photos" << "A/p.jpg" << "onboarding" << 403;
    // The token names store A, but the account is no member of it, so matching the folder with the
    // token is not enough.
    QTest::newRow("staff photo of a non-member") << "staff-photos" << "A/p.jpg" << "strangerInA" << 403;
    QTest::newRow("staff photo outside a store folder") << "staff-photos" << "p.jpg" << "waiterA" << 403;
    QTest::newRow("invoice of own store") << "invoices" << "purchase-invoices/A/v1-edit.jpg" << "waiterA" << 200;
    QTest::newRow("invoice of another store") << "invoices" << "purchase-invoices/B/v1.jpg" << "waiterA" << 403;
    // The same two folders in the wrong order: the fixed folder has to come first, then the store
    // id.
    QTest::newRow("invoice outside its folder") << "invoices" << "A/purchase-invoices/v1.jpg" << "waiterA" << 403;
    QTest::newRow("ops photo of own store") << "ops-photos" << "ops_proofs/A/2026-01-05/l.jpg" << "waiterA" << 200;
    QTest::newRow("ops photo of another store") << "ops-photos" << "ops_proofs/B/2026-01-05/l.jpg" << "waiterA" << 403;
    // Product images lie flat in their bucket, so the path cannot show whose they are. The role in
    // the store decides instead: stock keeper and owner may upload, a waiter may not, and a folder
    // is refused even to the owner.
    QTest::newRow("product image by a waiter") << "product-images" << "p1.jpg" << "waiterA" << 403;
    QTest::newRow("product image by stock keeper") << "product-images" << "p1.jpg" << "stockA" << 200;
    QTest::newRow("product image by owner") << "product-images" << "p1.jpg" << "ownerA" << 200;
    QTest::newRow("product image in a folder") << "product-images" << "A/p1.jpg" << "ownerA" << 403;
    QTest::newRow("no such bucket") << "avatars" << "A/p.jpg" << "ownerA" << 404;
}

void TestStorageService::writersPerBucket() {
    QFETCH(QString, bucket);
    QFETCH(QString, name);
    QFETCH(QString, who);
    QFETCH(int, status);
    // A "who" that is not in this table would give empty claims and act like "anon", so a new row
    // needs its name added here.
    const QHash<QString, Claims> claims{{"waiterA", m_waiterA}, {"stockA", m_stockA}, {"ownerA", m_ownerA},
                                        {"onboarding", m_onboarding}, {"strangerInA", m_strangerInA},
                                        {"anon", std::nullopt}};
    QStringList segs = name.split('/');
    // Only a whole path segment equal to "A" or "B" is replaced, so these letters inside a file
    // name stay as they are.
    for (QString &s : segs) s = s == "A" ? m_a : s == "B" ? m_b : s;
    const QString path = segs.join('/');
    QCOMPARE(put(bucket, path, claims.value(who)).status, status);
    QCOMPARE(QFile::exists(m_root + "/" + bucket + "/" + path), status == 200);
}

void TestStorageService::listStaysInOwnStore() {
    QCOMPARE(put("staff-photos", m_b + "/p.jpg", m_ownerB).status, 200);
    QCOMPARE(list("staff-photos", {{"prefix", m_b}}, m_ownerA).status, 403);
    // An empty prefix would span the folders of all stores, so it is refused even to an owner.
    QCOMPARE(list("staff-photos", {{"prefix", ""}}, m_ownerA).status, 403);
    QCOMPARE(list("staff-photos", {{"prefix", m_b}}, std::nullopt).status, 403);
    QCOMPARE(list("staff-photos", {{"prefix", m_a}}, m_strangerInA).status, 403);
    QCOMPARE(list("ops-photos", {{"prefix", "ops_proofs/" + m_b}}, m_ownerA).status, 403);
    // The owner of B does see the photo, so the refusals above did not come from an empty folder.
    QCOMPARE(namesOf(list("staff-photos", {{"prefix", m_b}}, m_ownerB)), QJsonArray{"p.jpg"});

    // Date folders of the operations photos are listed as folders.
    QCOMPARE(put("ops-photos", "ops_proofs/" + m_a + "/2026-01-04/l1.jpg", m_waiterA).status, 200);
    QCOMPARE(put("ops-photos", "ops_proofs/" + m_a + "/2026-01-04/l2.jpg", m_waiterA).status, 200);
    QCOMPARE(put("ops-photos", "ops_proofs/" + m_a + "/2026-01-05/l3.jpg", m_waiterA).status, 200);
    const Answer days = list("ops-photos", {{"prefix", "ops_proofs/" + m_a}, {"limit", 100}, {"offset", 0},
                                            {"sortBy", QJsonObject{{"column", "name"}, {"order", "asc"}}}}, m_waiterA);
    // Three photos on two days give two entries: the files of one day are gathered under their
    // folder.
    QCOMPARE(namesOf(days), (QJsonArray{"2026-01-04", "2026-01-05"}));
    // A folder is marked by an id that is present and null. A missing id would read as undefined,
    // for which isNull() is false, so leaving the field out would fail.
    QVERIFY(QJsonDocument::fromJson(days.body).array()[0].toObject().value("id").isNull());
    QCOMPARE(namesOf(list("ops-photos", {{"prefix", "ops_proofs/" + m_a + "/2026-01-04"}}, m_waiterA)),
             (QJsonArray{"l1.jpg", "l2.jpg"}));
}

void TestStorageService::removeByManagerOrWhenDatedOld() {
    ScopedTestClock clock(QDateTime(QDate(2026, 1, 5), QTime(3, 0), Qt::UTC));  // 10:00 in Hà Nội
    // Cut-off: 90 days before now, 2025-10-07 10:00 local; a name's day counts from its midnight.
    const QStringList staff{m_a + "/2025-09-01_07-00_An_x.jpg", m_a + "/2025-10-07_07-00_An_x.jpg",
                            m_a + "/2025-10-08_07-00_An_x.jpg", m_a + "/anh_khong_ngay.jpg"};
    for (const QString &n : staff) QCOMPARE(put("staff-photos", n, m_waiterA).status, 200);
    QCOMPARE(put("staff-photos", m_b + "/2025-01-01_07-00_X_x.jpg", m_ownerB).status, 200);

    // The request mixes names the waiter may and may not remove. It still answers 200 and lists
    // only the two old ones of the waiter's own store; the old photo of store B is left out for
    // belonging elsewhere.
    const Answer byWaiter = remove("staff-photos", staff + QStringList{m_b + "/2025-01-01_07-00_X_x.jpg"}, m_waiterA);
    QCOMPARE(byWaiter.status, 200);
    QCOMPARE(namesOf(byWaiter), (QJsonArray{staff[0], staff[1]}));
    QCOMPARE(call("GET", "/object/public/staff-photos/" + m_b + "/2025-01-01_07-00_X_x.jpg").status, 200);
    QCOMPARE(call("GET", "/object/public/staff-photos/" + staff[2]).status, 200);

    // The owner is not bound by age and can remove the recent photo and the undated one.
    const Answer byManager = remove("staff-photos", {staff[2], staff[3]}, m_ownerA);
    QCOMPARE(namesOf(byManager), (QJsonArray{staff[2], staff[3]}));
    QCOMPARE(namesOf(list("staff-photos", {{"prefix", m_a}}, m_ownerA)), QJsonArray());

    // Operations photos are dated by their day folder.
    const QString oldOps = "ops_proofs/" + m_a + "/2025-09-30/l1.jpg";
    const QString newOps = "ops_proofs/" + m_a + "/2026-01-04/l2.jpg";
    QCOMPARE(put("ops-photos", oldOps, m_waiterA).status, 200);
    QCOMPARE(put("ops-photos", newOps, m_waiterA).status, 200);
    // 2025-09-30 lies before the cut-off and 2026-01-04 is the day before the test's clock, so the
    // waiter removes only the first.
    QCOMPARE(namesOf(remove("ops-photos", {oldOps, newOps}, m_waiterA)), QJsonArray{oldOps});
    // Without a token the whole request is refused with 403, unlike the member's request above,
    // which merely skips what is not allowed. Invoices cannot be removed this way even by the
    // owner.
    QCOMPARE(remove("ops-photos", {newOps}, std::nullopt).status, 403);
    QCOMPARE(remove("invoices", {"purchase-invoices/" + m_a + "/v.jpg"}, m_ownerA).status, 403);
}

void TestStorageService::productImagesBoundToTheirStore() {
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jpg";
    QCOMPARE(put("product-images", name, m_ownerA, "of A").status, 200);
    QCOMPARE(put("product-images", name, m_ownerA, "again").status, 409);
    // The name says nothing about a store, so the link to store A must come from the first upload.
    // The owner of B cannot take the image over, even with x-upsert.
    QCOMPARE(put("product-images", name, m_ownerB, "of B", imageHeaders("image/jpeg", true)).status, 403);
    // Names the caller may not remove are passed over: the result is an empty list, and the read
    // below shows that the image is still there. The waiter of the right store fares no better,
    // for lack of the role.
    QCOMPARE(namesOf(remove("product-images", {name}, m_ownerB)), QJsonArray());
    QCOMPARE(namesOf(remove("product-images", {name}, m_waiterA)), QJsonArray());
    QCOMPARE(call("GET", "/object/public/product-images/" + name).body, QByteArray("of A"));
    // The stock keeper may remove an image that the owner uploaded, so here the store and the role
    // count, not the writer as with staff photos.
    QCOMPARE(namesOf(remove("product-images", {name}, m_stockA)), QJsonArray{name});
    QCOMPARE(call("GET", "/object/public/product-images/" + name).status, 404);
}

// Written out by hand, not with a QTEST macro, so that the check for a configured server comes
// first, before the application or the test object is created.
int main(int argc, char **argv) {
    PgTestDatabase::skipUnlessServerConfigured();
    QCoreApplication app(argc, argv);
    TestStorageService test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_storage_service.moc"
