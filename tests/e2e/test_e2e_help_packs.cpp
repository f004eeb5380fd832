// The help pack on the local back end: a published pack replaces the installed one only when it
// is newer and passes the check, whether its content column holds an object or JSON text; the
// table is readable by signed-in users and closed to API writes.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "features/ai_assistant/help/tulix_help_repository.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;
using namespace Qt::StringLiterals;

namespace {

// A pack of 50 chunks (49 when `failing`) whose titles name the version.
QJsonObject packOf(int version, bool failing = false) {
    // The failing pack differs from a passing one of the same version only by being one chunk
    // short, 49 against 50, so the chunk count alone must make the check reject it.
    QJsonArray chunks;
    for (int i = 0; i < (failing ? 49 : 50); ++i)
        chunks.append(QJsonObject{{u"id"_s, u"c%1"_s.arg(i)},
                                  {u"module"_s, u"pos"_s},
                                  {u"module_name"_s, u"Bán hàng"_s},
                                  {u"title"_s, u"Mục %1 của gói %2"_s.arg(i).arg(version)},
                                  {u"text"_s, u"Nội dung %1."_s.arg(i)}});
    return QJsonObject{{u"version"_s, version}, {u"chunks"_s, chunks}};
}

// The same bytes serve as the installed asset's text and as the SQL parameter, so both sources of
// a pack go through one spelling.
QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The reader ignores the path it is asked for and answers with the same pack each time. It holds
// the text by value, so it stays usable after this function returns.
TulixAssetReader installed(int version) {
    const QByteArray text = compact(packOf(version));
    return [text](const QString &) { return std::optional<QByteArray>(text); };
}

}  // namespace

// Rows go in through the direct database session and are read back through the repository with a
// client of the API, so the table's access rules are part of what is tested.
class TestE2eHelpPacks : public QObject {
    Q_OBJECT
    Shop m_shop;
    PgFixture::Account m_owner;
    PgFixture::Store m_store;
    std::shared_ptr<SupabaseClient> m_client;

    // `to_jsonb($2::text)` stores a JSON string that contains the pack's text, while `$2::jsonb`
    // parses the text and stores an object. The repository must unwrap the first form.
    void publish(int version, const QJsonObject &pack, bool asText) {
        const QString content = QString::fromUtf8(compact(pack));
        m_shop.db->exec(asText ? u"INSERT INTO tulix_help_packs (version, content) VALUES ($1, to_jsonb($2::text))"_s
                          : u"INSERT INTO tulix_help_packs (version, content) VALUES ($1, $2::jsonb)"_s,
                   {version, content});
    }

    // The version and first title of the pack in force, or -1 without one.
    QPair<int, QString> loaded(TulixAssetReader assets, SupabaseClient *client) {
        auto out = startTask(TulixHelpRepository(std::move(assets), client).load());
        // A failed or timed-out load gives -2, so it cannot pass for the -1 of a load that
        // finished without a usable pack.
        if (!waitDone(out, kTaskTimeoutMs) || out->error) return {-2, {}};
        const std::shared_ptr<const HelpIndex> index = *out->value;
        if (!index) return {-1, {}};
        return {index->version(), index->chunks().first().title};
    }

private slots:
    void initTestCase() {
        // `start` fills the owner and the store through the pointers, so the client can be made
        // only after it; an empty text means success.
        const QString failed = m_shop.start({.people = {{u"Chủ Hoa"_s, &m_owner}},
                                             .stores = {{u"Chủ Hoa"_s, u"Quán Mây"_s, &m_store}},
                                             .logger = false,
                                             .device = false});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_client = m_shop.clientFor(m_owner, m_store.id);
        QVERIFY(m_client);
    }

    // Runs after each test and each data row, so a version published by one cannot decide the
    // outcome of the next.
    void cleanup() { m_shop.db->exec(u"DELETE FROM tulix_help_packs"_s); }

    void cleanupTestCase() {
        // The client is released before the back end it talks to is stopped.
        m_client.reset();
        m_shop.stop();
    }

    void aNewerPassingPackReplacesTheInstalledOne_data() {
        QTest::addColumn<bool>("asText");
        QTest::newRow("content as an object") << false;
        QTest::newRow("content as JSON text") << true;
    }
    void aNewerPassingPackReplacesTheInstalledOne() {
        QFETCH(bool, asText);
        publish(5, packOf(5), asText);
        // Both packs are alike at version 5, so this result is the same from either;
        // theSameVersionIsNotUsed tells them apart by title.
        QCOMPARE(loaded(installed(5), m_client.get()), (QPair<int, QString>(5, u"Mục 0 của gói 5"_s)));
        publish(6, packOf(6), asText);
        // Versions 5 and 6 now both stand in the table, and 6 must be the one compared with the
        // installed 5.
        QCOMPARE(loaded(installed(5), m_client.get()), (QPair<int, QString>(6, u"Mục 0 của gói 6"_s)));
        // Nothing installed: the published pack serves alone.
        QCOMPARE(loaded({}, m_client.get()).first, 6);
    }

    void theSameVersionIsNotUsed() {
        QJsonObject same = packOf(5);
        // The published pack is numbered 5 but its titles name 9, so "Mục 0 của gói 9" would
        // betray that it had been used.
        same.insert(u"chunks"_s, packOf(9).value(u"chunks"_s));
        publish(5, same, false);
        QCOMPARE(loaded(installed(5), m_client.get()), (QPair<int, QString>(5, u"Mục 0 của gói 5"_s)));
    }

    void aFailingNewerPackKeepsTheInstalledOne_data() {
        QTest::addColumn<bool>("asText");
        QTest::newRow("content as an object") << false;
        QTest::newRow("content as JSON text") << true;
    }
    void aFailingNewerPackKeepsTheInstalledOne() {
        QFETCH(bool, asText);
        // Version 6 is newer than the installed 5, so only the check can keep it out.
        publish(6, packOf(6, true), asText);
        QCOMPARE(loaded(installed(5), m_client.get()), (QPair<int, QString>(5, u"Mục 0 của gói 5"_s)));
        // With no asset reader to fall back on, the rejected pack leaves no index at all, hence
        // -1.
        QCOMPARE(loaded({}, m_client.get()).first, -1);
    }

    // Signed-in users read the packs; nobody writes them through the API, and a key without a
    // user sees none.
    void theTableIsReadOnlyThroughTheApi() {
        publish(6, packOf(6), false);
        PostgrestQuery insert = m_client->from(u"tulix_help_packs"_s);
        insert.insert(QJsonObject{{u"version"_s, 7}, {u"content"_s, packOf(7)}});
        auto write = startTask(insert.execute());
        QVERIFY(waitDone(write, kTaskTimeoutMs));
        QVERIFY(write->error);
        // Counted through the database session, which does not depend on what the API lets a user
        // see: only version 6 may be there.
        QCOMPARE(m_shop.db->exec(u"SELECT count(*) FROM tulix_help_packs"_s).scalar().toInt(), 1);

        // This client carries the public key but no user's token.
        auto anonymous = std::make_shared<SupabaseClient>(m_shop.backend->baseUrl() + u"/supabase"_s, m_shop.backend->anonKey(),
                                                          std::make_shared<QtHttpClient>());
        // The pair belongs together: the anonymous client falls back to the installed 5, and the
        // signed-in one gets 6 from the same table, which shows that the row was there to be read.
        QCOMPARE(loaded(installed(5), anonymous.get()).first, 5);
        QCOMPARE(loaded(installed(5), m_client.get()).first, 6);
    }
};

QTEST_MAIN(TestE2eHelpPacks)
#include "test_e2e_help_packs.moc"
