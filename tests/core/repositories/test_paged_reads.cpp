// Paged reads when their client's application root closes while a page is on its way: the next
// page (or the next slice of ids) would be asked of the gone client. Freed memory is filled
// (MALLOC_PERTURB_), so asking it crashes every run; the read ends with the connection error
// and sends nothing more.
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "core/repositories/paged_reads.h"
#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "tests/support/http/scripted_http_client.h"
#include "tests/support/http/task_outcome.h"

namespace {

const QString kPath = QStringLiteral("/supabase/rest/v1/cash_entries");

enum class Read { All, Counted, Among };

QJsonArray rows(int n) {
    QJsonArray out;
    for (int i = 0; i < n; ++i) out.append(QJsonObject{{"id", QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0'))}});
    return out;
}

QStringList ids(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("id-%1").arg(i);
    return out;
}

}  // namespace

class TestPagedReads : public QObject {
    Q_OBJECT
private slots:
    // The held page is full, so either read would go on to another request.
    void aLatePageAfterTheClientClosedGoesNoFurther_data() {
        QTest::addColumn<int>("read");
        QTest::newRow("the next page of a whole table") << int(Read::All);
        QTest::newRow("the next page of a counted table") << int(Read::Counted);
        QTest::newRow("the next slice of ids") << int(Read::Among);
    }
    void aLatePageAfterTheClientClosedGoesNoFurther() {
        QFETCH(int, read);
        auto http = std::make_shared<ScriptedHttpClient>();
        http->setHeldRepliesTimeOut(false);
        auto client = std::make_unique<SupabaseClient>(QStringLiteral("http://127.0.0.1:9/supabase"), QStringLiteral("anon"), http);
        const std::shared_ptr<HeldReply> held = http->hold(kPath);
        const paged_reads::Filter none = [](PostgrestQuery &) {};
        const QString table = QStringLiteral("cash_entries");
        const QString columns = QStringLiteral("id");
        auto outcome = startTask(read == int(Read::Among)
                                     ? paged_reads::readAmong(client.get(), table, columns, QStringLiteral("id"),
                                                              ids(int(paged_reads::kIdsPerRequest) + 1), none)
                                 : read == int(Read::Counted) ? paged_reads::readAllCounted(client.get(), table, columns, none)
                                                              : paged_reads::readAll(client.get(), table, columns, none));
        QTRY_COMPARE(held->waiting(), 1);
        client.reset();
        HttpResponse answer = jsonResponse(200, rows(read == int(Read::Among) ? 3 : kPageSize));
        // The counted read's first page says how many rows there are in all.
        if (read == int(Read::Counted)) answer.headers.set(QStringLiteral("Content-Range"), QStringLiteral("0-999/2500"));
        held->release(std::move(answer));
        QVERIFY(waitDone(outcome));
        QCOMPARE(http->paths(), QStringList{kPath});
        QVERIFY(outcome->error);
    }
};

QTEST_GUILESS_MAIN(TestPagedReads)
#include "test_paged_reads.moc"
