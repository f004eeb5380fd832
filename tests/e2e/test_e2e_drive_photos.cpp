// A store's Drive photos through the gateway, which alone reads the store's service-account key:
// a cashier's photo reaches the store's Drive folder (a stub of Google on loopback) with a token
// the gateway got for an assertion signed by that key; without a key the device keeps the photo
// in the bucket; strangers, other stores and bad photos are refused before Drive hears of them;
// the clean-up removes only old month folders of the caller's own store.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "core/services/drive_service.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/http/google_drive_stub.h"
#include "tests/support/http/task_outcome.h"

using namespace e2e;
using namespace Qt::StringLiterals;

namespace {

// Milliseconds, for both the tasks waited on and the plain HTTP calls.
constexpr int kWait = 30000;
// The length is given because the bytes contain zeros: built from the pointer alone, the array
// would end at the first one, after four bytes. The line break followed by dashes looks like a
// multipart boundary, so a body that is split carelessly would not come back equal.
const QByteArray kJpeg("\xff\xd8\xff\xe0\x00\x10JFIF\x00 selfie bytes \r\n--melvora_x\xff\xd9", 36);

// The name of a month folder, for example "2026-01" for 5 January 2026.
QString monthOf(const QDate &d) { return d.toString(u"yyyy-MM"_s); }

}  // namespace

// The tests share one gateway, one database and one Drive stub. Each sets the Drive settings it
// needs, since those left by an earlier test are still in the database, and then judges by what
// the stub recorded. The order of the slots matters for the grants, which are kept from test to
// test.
class TestE2eDrivePhotos : public QObject {
    Q_OBJECT
    GoogleDriveStub m_drive;
    Shop m_shop;
    PgFixture::Account m_owner, m_cashier, m_stranger, m_ownerB;
    PgFixture::Store m_store, m_storeB;
    std::shared_ptr<SupabaseClient> m_cashierClient, m_ownerBClient;
    QTemporaryDir m_dir;

    // Deletes both rows before inserting them, so it can be called again for the same store and
    // leaves one value for each key. Without credentials given, the stub's own key is stored. The
    // helper returns void because QVERIFY leaves a function with a bare return.
    void configure(const QString &storeId, const QString &rootId, QString credentials = {}) {
        if (credentials.isEmpty()) credentials = m_drive.credentialsJson();
        QVERIFY(m_shop.db->exec(u"DELETE FROM app_settings WHERE store_id = $1 AND key IN ('drive_service_account', 'drive_folder_id')"_s,
                                {storeId}).ok);
        QVERIFY(m_shop.db->exec(u"INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'drive_service_account', $2), "
                                "($1, 'drive_folder_id', $3)"_s,
                                {storeId, credentials, rootId}).ok);
    }
    // Takes one of the two settings away. Deleting a row that is not there also counts as success,
    // so it needs no configure() before it.
    void unconfigure(const QString &storeId, const QString &key) {
        QVERIFY(m_shop.db->exec(u"DELETE FROM app_settings WHERE store_id = $1 AND key = $2"_s, {storeId, key}).ok);
    }
    // Writes to the same path each time, replacing the photo before it. The file is closed when
    // the function returns, so the bytes are on disk before the caller reads them. An empty path
    // means that writing failed.
    QString photo(const QByteArray &bytes = kJpeg) {
        const QString path = m_dir.filePath(u"photo.jpg"_s);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
        return path;
    }
    // Nothing comes back in three cases: the task ran out of time, it ended without a value, or it
    // ended with an empty result. A test that has to tell the last case from the others starts the
    // task itself.
    std::optional<DriveUploadResult> upload(SupabaseClient *client, const QString &storeId, const QString &name,
                                            const QString &folder) {
        auto out = startTask(DriveService::uploadPhoto(client, name, photo(), storeId, folder));
        if (!waitDone(out, kWait) || !out->value) return std::nullopt;
        return *out->value;
    }
    // A store token as the gateway signs them, for someone it would never issue one to.
    QString tokenFor(const QString &userId, const QString &storeId) const {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Signed by the backend itself and valid for 600 seconds, so neither signature nor expiry
        // can be the ground for a refusal; what is left is whether the person belongs to the
        // store.
        return m_shop.backend->signToken({{"sub", userId}, {"role", "authenticated"}, {"aud", "authenticated"},
                                          {"store_id", storeId}, {"iat", now}, {"exp", now + 600}});
    }
    // Goes to the function directly and not through DriveService, so that a test sees the status
    // and the error code. The key in "apikey" stays the anonymous one; who is asking is decided by
    // the token alone.
    TestHttpClient::Reply call(const QString &function, const QJsonObject &body, const QString &token) const {
        TestHttpClient http(m_shop.backend->baseUrl(), kWait);
        return http.postJson(u"/supabase/functions/v1/"_s + function, body,
                             {{"apikey", m_shop.backend->anonKey().toLatin1()}, {"Authorization", "Bearer " + token.toLatin1()}});
    }
    // The client holds the whole header value; the prefix is cut off because call() puts its own
    // in front.
    QString cashierToken() const {
        return m_cashierClient->restHeader(u"Authorization"_s).mid(QStringLiteral("Bearer ").size());
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The stub is running before its settings are handed to the gateway.
        QVERIFY(m_drive.start());
        BackendFixture::Options backend;
        backend.settings = m_drive.gatewaySettings();
        // Two stores with an owner each, so that one can be tried against the other, and a guest
        // who belongs to neither. No device is started: the two clients are enough to call the
        // services.
        const QString failed = m_shop.start({.people = {{u"Chủ Hoa"_s, &m_owner},
                                                         {u"Thu ngân Lan"_s, &m_cashier},
                                                         {u"Khách Minh"_s, &m_stranger},
                                                         {u"Chủ B"_s, &m_ownerB}},
                                             .stores = {{u"Chủ Hoa"_s, u"Quán Mây"_s, &m_store}, {u"Chủ B"_s, u"Quán B"_s, &m_storeB}},
                                             .members = {{u"Quán Mây"_s, u"Thu ngân Lan"_s, u"Thu ngân"_s}},
                                             .device = false,
                                             .clients = {{u"Thu ngân Lan"_s, u"Quán Mây"_s, &m_cashierClient},
                                                         {u"Chủ B"_s, u"Quán B"_s, &m_ownerBClient}},
                                             .backend = backend});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void cleanupTestCase() {
        // The clients talk to the shop's backend, so they are let go before it stops.
        m_cashierClient.reset();
        m_ownerBClient.reset();
        m_shop.stop();
    }

    // Runs before each test function and each data row, so counts of requests, uploads and
    // deletions start at zero and a test sees only the folders it made or caused.
    void init() {
        m_drive.server.clearRequests();
        m_drive.uploads.clear();
        // Grants stay: the gateway keeps using a token it was given until it nears its expiry.
        m_drive.deleted.clear();
        m_drive.failingDeletes.clear();
        m_drive.folders.clear();
    }

    void aCashiersPhotosReachTheStoresDriveWithOneTokenTheGatewayObtained() {
        configure(m_store.id, u"root-a"_s);
        const QString month = monthOf(QDate::currentDate());
        // Two layouts are tried: the proof goes into a month folder inside "ops_proofs", the
        // selfie into a month folder directly under the root.
        const std::optional<DriveUploadResult> proof =
            upload(m_cashierClient.get(), m_store.id, u"ops_proof_2026-01-05_log-7.jpg"_s, u"ops_proofs/"_s + month);
        QVERIFY(proof);
        const std::optional<DriveUploadResult> selfie =
            upload(m_cashierClient.get(), m_store.id, u"2026-01-05_08-30_Thu_ngan_Lan.jpg"_s, month);
        QVERIFY(selfie);

        // One assertion, signed by the stored key and addressed to the token endpoint the gateway
        // is set to (not the key file's token_uri), for the drive.file scope; its token is then
        // reused for the second photo.
        QCOMPARE(m_drive.grants.size(), 1);
        const GoogleDriveStub::Grant grant = m_drive.grants.first();
        QVERIFY(grant.signatureValid);
        QVERIFY(!grant.token.isEmpty());
        QCOMPARE(grant.claims.value("iss").toString(), m_drive.clientEmail());
        QCOMPARE(grant.claims.value("aud").toString(), m_drive.tokenUrl());
        QCOMPARE(grant.claims.value("scope").toString(), u"https://www.googleapis.com/auth/drive.file"_s);
        const qint64 iat = qint64(grant.claims.value("iat").toDouble());
        // Leaves two minutes for the time the calls take.
        QVERIFY(qAbs(iat - QDateTime::currentSecsSinceEpoch()) < 120);
        QCOMPARE(qint64(grant.claims.value("exp").toDouble()), iat + 3600);

        // The folders of the store's layout, made once, and both files in them with that token.
        const GoogleDriveStub::Folder ops = m_drive.folder(u"ops_proofs"_s, u"root-a"_s);
        const GoogleDriveStub::Folder opsMonth = m_drive.folder(month, ops.id);
        const GoogleDriveStub::Folder selfieMonth = m_drive.folder(month, u"root-a"_s);
        QVERIFY(!ops.id.isEmpty() && !opsMonth.id.isEmpty() && !selfieMonth.id.isEmpty());
        QCOMPARE(m_drive.folders.size(), 3);
        QCOMPARE(m_drive.uploads.size(), 2);
        for (const GoogleDriveStub::Upload &u : m_drive.uploads) {
            QCOMPARE(u.authorization, "Bearer " + grant.token);
            // The content has to come back byte for byte, zeros and line break included.
            QCOMPARE(u.content(), kJpeg);
            QCOMPARE(u.metadata.value("description").toString(), u"Chấm công tự động — Melvora POS"_s);
        }
        // The second upload starts only after the first has ended, so index 0 is the proof and
        // index 1 the selfie.
        QCOMPARE(m_drive.uploads.at(0).metadata.value("name").toString(), u"ops_proof_2026-01-05_log-7.jpg"_s);
        QCOMPARE(m_drive.uploads.at(0).metadata.value("parents").toArray(), QJsonArray{opsMonth.id});
        QCOMPARE(m_drive.uploads.at(1).metadata.value("parents").toArray(), QJsonArray{selfieMonth.id});
        // Covers the folder calls as well as the two uploads.
        for (const RecordedRequest &r : m_drive.driveRequests())
            QCOMPARE(r.headers.value(u"Authorization"_s), "Bearer " + grant.token);

        QCOMPARE(proof->fileId, m_drive.uploads.at(0).id);
        QCOMPARE(proof->viewLink, std::optional<QString>(u"https://drive.google.com/file/d/%1/view"_s.arg(proof->fileId)));
        QCOMPARE(selfie->fileId, m_drive.uploads.at(1).id);

        // Neither the key nor a token reaches the gateway's log.
        const QString log = m_shop.backend->log();
        // Finding the line of the upload first shows that the log does cover these calls; without
        // it the two absences below would prove nothing.
        QVERIFY(log.contains(u"/supabase/functions/v1/drive-photo-upload 200"_s));
        QVERIFY(!log.contains(u"PRIVATE KEY"_s));
        QVERIFY(!log.contains(grant.token));
    }

    void withoutDriveSetUpTheDeviceKeepsThePhotoInTheBucket_data() {
        // The settings are needed together, so each row takes away one and leaves the other in
        // place.
        QTest::addColumn<QString>("missing");
        QTest::newRow("no key") << u"drive_service_account"_s;
        QTest::newRow("no folder") << u"drive_folder_id"_s;
    }
    void withoutDriveSetUpTheDeviceKeepsThePhotoInTheBucket() {
        QFETCH(QString, missing);
        configure(m_store.id, u"root-a"_s);
        unconfigure(m_store.id, missing);
        auto drive = startTask(DriveService::uploadPhoto(m_cashierClient.get(), u"2026-01-05_08-30_Lan.jpg"_s, photo(),
                                                         m_store.id, monthOf(QDate::currentDate())));
        QVERIFY(waitDone(drive, kWait));
        // The task has to end with a value, and that value has to be empty: this is the answer for
        // a store without Drive, as against a failed or unfinished call.
        QVERIFY(drive->value && !*drive->value);
        QCOMPARE(m_drive.server.requests().size(), 0);

        // Counted first because the row before this one has already left a photo in the bucket.
        const qint64 before = m_shop.db->exec(u"SELECT count(*) FROM app_private.storage_objects WHERE bucket = 'staff-photos'"_s)
                                  .scalar().toInteger();
        // The test takes the fallback step itself, with the same client and name but with the
        // photo's bytes in place of a path.
        auto bucket = startTask(SupabaseStorageFallback::uploadPhoto(m_cashierClient.get(), u"2026-01-05_08-30_Lan.jpg"_s, kJpeg,
                                                                     m_store.id));
        QVERIFY(waitDone(bucket, kWait));
        QVERIFY(bucket->value && *bucket->value);
        // The store's id is the folder inside the bucket. The underscore at the end shows that the
        // stored name goes on after the given one.
        QVERIFY((*bucket->value)->contains(u"/staff-photos/"_s + m_store.id + u"/2026-01-05_08-30_Lan_"_s));
        QCOMPARE(m_shop.db->exec(u"SELECT count(*) FROM app_private.storage_objects WHERE bucket = 'staff-photos'"_s)
                     .scalar().toInteger(), before + 1);
    }

    // The gateway checks who asks and what they send before it reads the key or calls Google.
    void refusedCallsNeverReachDrive_data() {
        // "who" picks the token and "change" the one part of the request that is altered. An empty
        // "change" leaves a valid body, so in those rows the refusal can come only from the token.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("anonymous key") << "anon" << "" << 401 << "UNAUTHORIZED";
        QTest::newRow("a stranger with a token of the store") << "stranger" << "" << 403 << "NOT_MEMBER";
        QTest::newRow("another store's owner") << "ownerB" << "" << 403 << "STORE_MISMATCH";
        QTest::newRow("a cashier naming another store") << "cashier" << "store" << 403 << "STORE_MISMATCH";
        QTest::newRow("not a JPEG") << "cashier" << "png" << 415 << "NOT_JPEG";
        QTest::newRow("over 4 MB") << "cashier" << "large" << 413 << "PHOTO_TOO_LARGE";
        QTest::newRow("not base64") << "cashier" << "garbled" << 400 << "INVALID_PHOTO";
        QTest::newRow("a folder outside the layout") << "cashier" << "folder" << 400 << "INVALID_FOLDER";
        QTest::newRow("a file name with a line break") << "cashier" << "name" << 400 << "INVALID_FILE_NAME";
    }
    void refusedCallsNeverReachDrive() {
        QFETCH(QString, who);
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Both stores have Drive set up, so a refusal cannot be explained by missing settings.
        configure(m_store.id, u"root-a"_s);
        configure(m_storeB.id, u"root-b"_s);
        QString token = cashierToken();
        if (who == "anon") token = m_shop.backend->anonKey();
        if (who == "stranger") token = tokenFor(m_stranger.id, m_store.id);
        if (who == "ownerB") token = m_ownerBClient->restHeader(u"Authorization"_s).mid(7);
        // Built valid except for the field the row names, so each row gives the gateway one reason
        // to refuse.
        QJsonObject body{{"store_id", change == "store" ? m_storeB.id : m_store.id},
                         {"file_name", change == "name" ? u"a\nb.jpg"_s : u"a.jpg"_s},
                         {"subfolder", change == "folder" ? u"../2026-01"_s : u"2026-01"_s},
                         {"photo", QString::fromLatin1(kJpeg.toBase64())}};
        if (change == "png") body["photo"] = QString::fromLatin1(QByteArray("\x89PNG\r\n\x1a\n rest").toBase64());
        if (change == "large")
            body["photo"] = QString::fromLatin1((kJpeg + QByteArray(4 * 1024 * 1024, 'x')).toBase64());
        // The asterisks and blanks are not in the base64 alphabet.
        if (change == "garbled") body["photo"] = u"/9j/4AAQ*not base64*"_s;
        const TestHttpClient::Reply reply = call(u"drive-photo-upload"_s, body, token);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.object().value("error").toString(), error);
        QVERIFY(!reply.object().value("message").toString().isEmpty());
        QVERIFY(!reply.body.contains("PRIVATE KEY"));
        // The clean-up takes only a store id, so it is tried in the rows where the token or the
        // store is at fault. In the others, such as "not a JPEG", it would be a valid call and
        // would reach Drive.
        if (who != "cashier" || change == "store") {
            const TestHttpClient::Reply cleanup = call(u"drive-photo-cleanup"_s, QJsonObject{{"store_id", body["store_id"]}}, token);
            QCOMPARE(cleanup.status, status);
            QCOMPARE(cleanup.object().value("error").toString(), error);
        }
        QCOMPARE(m_drive.server.requests().size(), 0);
    }

    // Months whose last day lies more than 90 days back go, in the store's folder and in its
    // "ops_proofs" folder; this month, other names and another store's folder stay.
    void cleanupRemovesOnlyOldMonthFoldersOfTheCallersStore() {
        configure(m_store.id, u"root-a"_s);
        configure(m_storeB.id, u"root-b"_s);
        const QDate today = QDate::currentDate();
        // Six months back is old enough on any day: on 15 July 2026 it gives "2026-01", whose last
        // day lies 165 days back.
        const QString old = monthOf(today.addMonths(-6));
        const QString older = monthOf(today.addMonths(-7));
        const QString now = monthOf(today);
        // Each entry is id, name and parent. "2020", "abc-def" and "2020-01-01" come close to a
        // month name without being one, and "b-old" has the name of a folder that goes but hangs
        // under the other store's root.
        m_drive.folders = {{u"a-old"_s, old, u"root-a"_s},       {u"a-older"_s, older, u"root-a"_s},
                           {u"a-now"_s, now, u"root-a"_s},       {u"a-ops"_s, u"ops_proofs"_s, u"root-a"_s},
                           {u"a-year"_s, u"2020"_s, u"root-a"_s}, {u"a-abc"_s, u"abc-def"_s, u"root-a"_s},
                           {u"a-day"_s, u"2020-01-01"_s, u"root-a"_s}, {u"o-old"_s, old, u"a-ops"_s},
                           {u"o-now"_s, now, u"a-ops"_s},        {u"b-old"_s, old, u"root-b"_s}};
        // The stub refuses to delete this one, which shows that one failure does not stop the
        // rest. It stays refused for the second call below.
        m_drive.failingDeletes = {u"a-older"_s};

        auto out = startTask(DriveService::cleanupOldDrivePhotos(m_cashierClient.get(), m_store.id));
        QVERIFY(waitDone(out, kWait));
        // "a-older" is missing although it is old enough, because its deletion failed.
        QCOMPARE(m_drive.deleted, (QStringList{u"a-old"_s, u"o-old"_s}));
        // Holds for the whole list because the test with a refused key, which adds a grant with a
        // bad signature, is declared later.
        for (const GoogleDriveStub::Grant &g : m_drive.grants) QVERIFY(g.signatureValid);

        // The answer names what went and what could not go.
        const TestHttpClient::Reply again = call(u"drive-photo-cleanup"_s, QJsonObject{{"store_id", m_store.id}}, cashierToken());
        QCOMPARE(again.status, 200);
        // The first run took what could go, so the second has nothing to report as deleted and
        // names only the folder that fails again.
        QCOMPARE(again.object().value("deleted").toArray(), QJsonArray{});
        QCOMPARE(again.object().value("failed").toArray().size(), 1);
        QCOMPARE(again.object().value("failed").toArray().at(0).toObject().value("name").toString(), older);
        QCOMPARE(m_drive.deleted, (QStringList{u"a-old"_s, u"o-old"_s}));

        // Asked by its own owner, the same folder does go: it was left alone before because of
        // whose it is, not because of its name or age.
        auto otherStore = startTask(DriveService::cleanupOldDrivePhotos(m_ownerBClient.get(), m_storeB.id));
        QVERIFY(waitDone(otherStore, kWait));
        QCOMPARE(m_drive.deleted, (QStringList{u"a-old"_s, u"o-old"_s, u"b-old"_s}));
    }

    void cleanupWithoutDriveSetUpAsksGoogleNothing() {
        unconfigure(m_store.id, u"drive_service_account"_s);
        const TestHttpClient::Reply reply = call(u"drive-photo-cleanup"_s, QJsonObject{{"store_id", m_store.id}}, cashierToken());
        QCOMPARE(reply.status, 200);
        // A store without a key is a normal case: the answer is a 200 that says what is missing,
        // not an error.
        QCOMPARE(reply.object(), (QJsonObject{{"configured", false}, {"missing", "service_account"}}));
        QCOMPARE(m_drive.server.requests().size(), 0);
    }

    // A key Google no longer accepts: the upload fails with Google's reason and the device
    // falls back; the key stays out of the answer.
    void aRefusedKeyAnswersGooglesReason() {
        // A second stub supplies credentials that are well formed but belong to another key. The
        // gateway still asks m_drive for the token, and m_drive cannot verify the signature.
        GoogleDriveStub otherAccount;
        QVERIFY(otherAccount.start());
        configure(m_store.id, u"root-a"_s, otherAccount.credentialsJson());
        // Grants are kept between tests, so the count is taken before the call. One more
        // afterwards shows that the gateway asked again for the changed key and did not go on with
        // the token it held for the old one.
        const qsizetype grantsBefore = m_drive.grants.size();
        QJsonObject body{{"store_id", m_store.id}, {"file_name", "a.jpg"}, {"subfolder", monthOf(QDate::currentDate())},
                         {"photo", QString::fromLatin1(kJpeg.toBase64())}};
        const TestHttpClient::Reply reply = call(u"drive-photo-upload"_s, body, cashierToken());
        // The fault lies with the service behind the gateway, so the answer is 502 and not one of
        // the 4xx refusals above.
        QCOMPARE(reply.status, 502);
        QCOMPARE(reply.object().value("error").toString(), u"DRIVE_FAILED"_s);
        QVERIFY2(reply.object().value("message").toString().contains(u"invalid_grant"_s), reply.body.constData());
        QVERIFY(!reply.body.contains("PRIVATE KEY"));
        QCOMPARE(m_drive.grants.size(), grantsBefore + 1);
        // The stub records a refused request too, with no token given for it.
        QVERIFY(!m_drive.grants.last().signatureValid);
        QVERIFY(m_drive.grants.last().token.isEmpty());
        QCOMPARE(m_drive.uploads.size(), 0);
    }
};

MELVORA_BACKEND_TEST_MAIN(TestE2eDrivePhotos)
#include "test_e2e_drive_photos.moc"
