#include "backend/gateway/page_read_ahead.h"

#include <QtTest>

namespace {

std::vector<QByteArray> rowsOf(int n) {
    std::vector<QByteArray> rows;
    for (int i = 1; i <= n; ++i) rows.push_back("{\"id\":" + QByteArray::number(i) + '}');
    return rows;
}

std::vector<QByteArrayView> viewsOf(const std::vector<QByteArray> &rows) { return {rows.begin(), rows.end()}; }

QByteArray key(const QByteArray &claims, const QByteArray &query) {
    return PageReadAhead::keyOf("t", "authenticated", claims, "{}", query);
}

}  // namespace

// The pages kept of a read gone through page by page: split as json_agg writes them, answered
// once, to the same read of the same caller only, and never for long.
class TestPageReadAhead : public QObject {
    Q_OBJECT
private slots:
    void splitsAsOneArrayPerPage_data();
    void splitsAsOneArrayPerPage();
    void aReadIsItsCallerAndQueryLessTheOffset();
    void pagesAreAnsweredOnceAndOnlyForTheirLimit();
    void pagesExpireAndAreDroppedTogether();
};

void TestPageReadAhead::splitsAsOneArrayPerPage_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::newRow("short last page") << 5 << 6 << QList<qint64>{2, 2, 1};
    QTest::newRow("ends at a page end: an empty page follows") << 4 << 6 << QList<qint64>{2, 2, 0};
    QTest::newRow("everything asked for came: more may follow") << 6 << 6 << QList<qint64>{2, 2, 2};
    QTest::newRow("nothing") << 0 << 6 << QList<qint64>{0};
}

void TestPageReadAhead::splitsAsOneArrayPerPage() {
    QFETCH(int, rows);
    QFETCH(int, asked);
    QFETCH(QList<qint64>, sizes);
    const std::vector<PageReadAhead::Page> pages = PageReadAhead::split(viewsOf(rowsOf(rows)), 2, asked);
    QList<qint64> got;
    for (const PageReadAhead::Page &p : pages) got << p.rows;
    QCOMPARE(got, sizes);
    QCOMPARE(pages.front().body, rows == 0 ? QByteArray("[]") : QByteArray("[{\"id\":1}, \n {\"id\":2}]"));
    if (rows == 5) QCOMPARE(pages.back().body, QByteArray("[{\"id\":5}]"));
}

void TestPageReadAhead::aReadIsItsCallerAndQueryLessTheOffset() {
    QCOMPARE(key("{}", "select=id&order=id.asc&offset=1000&limit=1000"), key("{}", "select=id&order=id.asc&offset=2000&limit=1000"));
    QVERIFY(key("{}", "select=id&offset=1000&limit=1000") != key("{}", "select=id&offset=1000&limit=500"));
    QVERIFY(key("{\"sub\":\"a\"}", "select=id&offset=1000") != key("{\"sub\":\"b\"}", "select=id&offset=1000"));
    QVERIFY(key("{}", "select=id&id=gt.1") != key("{}", "select=id&id=gt.2"));
    // Parts are kept apart, so no shift of text between them makes another caller's key.
    QVERIFY(PageReadAhead::keyOf("t", "a", "bc", "{}", "q") != PageReadAhead::keyOf("t", "ab", "c", "{}", "q"));
}

void TestPageReadAhead::pagesAreAnsweredOnceAndOnlyForTheirLimit() {
    PageReadAhead cache;
    const QByteArray k = key("{}", "order=id.asc&limit=2");
    cache.keep(k, 2, 2, PageReadAhead::split(viewsOf(rowsOf(5)), 2, 200), 0);
    QVERIFY(!cache.take(k, 4, 3, 1));
    QVERIFY(!cache.take(key("{\"sub\":\"x\"}", "order=id.asc&limit=2"), 4, 2, 1));
    const std::optional<PageReadAhead::Page> next = cache.take(k, 4, 2, 1);
    QVERIFY(next);
    QCOMPARE(next->body, QByteArray("[{\"id\":3}, \n {\"id\":4}]"));
    QVERIFY(!cache.take(k, 4, 2, 1));
    QCOMPARE(cache.take(k, 6, 2, 1)->rows, qint64(1));
    QVERIFY(!cache.take(k, 2, 2, 1));  // the first page was answered when it was read
}

void TestPageReadAhead::pagesExpireAndAreDroppedTogether() {
    PageReadAhead cache;
    const QByteArray k = key("{}", "order=id.asc&limit=2");
    cache.keep(k, 2, 2, PageReadAhead::split(viewsOf(rowsOf(9)), 2, 200), 0);
    QVERIFY(cache.take(k, 4, 2, PageReadAhead::kKeepMs));
    QVERIFY(cache.take(k, 6, 2, 2 * PageReadAhead::kKeepMs));  // each answer keeps the rest
    QVERIFY(!cache.take(k, 8, 2, 3 * PageReadAhead::kKeepMs + 1));

    cache.keep(k, 2, 2, PageReadAhead::split(viewsOf(rowsOf(9)), 2, 200), 0);
    cache.forget(k);
    QVERIFY(!cache.take(k, 4, 2, 1));
    cache.keep(k, 2, 2, PageReadAhead::split(viewsOf(rowsOf(9)), 2, 200), 0);
    cache.clear();
    QVERIFY(!cache.take(k, 4, 2, 1));
}

QTEST_GUILESS_MAIN(TestPageReadAhead)
#include "test_page_read_ahead.moc"
