/*
 * Reads scratch tables through the gateway's REST path and compares rows, status, Content-Range
 * and error codes with fixed expectations. The data functions hold query strings with the ids they
 * must select, and the slots send them through get(), which adds the path and the API key. The
 * paging tests read one table in pages of 1000 and use the same page asked for by a Range header
 * as the reference. Some of them add a row between pages, through the gateway or straight in the
 * database, since the two are seen differently by a read in progress. The slots share one backend
 * and its rows, so a slot that adds a row takes it out again at its end.
 */
#include "gateway_scratch_schema.h"

#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_session.h"

#include <QtTest>

namespace {

// Keeps the order of the rows, so a comparison checks sorting as well as selection. A row without
// a numeric id shows up as 0.
QList<int> ids(const QJsonArray &rows) {
    QList<int> out;
    for (const QJsonValue &r : rows) out << r.toObject().value(QLatin1String("id")).toInt();
    return out;
}

}  // namespace

// GET through the PostgREST grammar: filters, logic trees, order, paging and the row cap,
// embedding, the single-object answer and JSON types.
class TestGatewayReads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void filtersSelectRows_data();
    void filtersSelectRows();
    void plusInAValueIsABlank_data();
    void plusInAValueIsABlank();
    void orderAndPaging_data();
    void orderAndPaging();
    void rowCapWithContentRange();
    void pagesReadInTurnAnswerAsEachPageAlone_data();
    void pagesReadInTurnAnswerAsEachPageAlone();
    void aWriteBetweenPagesIsSeenByTheNextPage();
    void aReadStartedAgainSeesRowsAddedMeanwhile();
    void aRowAddedDuringAReadIsNeitherRepeatedNorSkipped();
    void jsonKeepsTypes();
    void embedsFollowForeignKeysBothWays();
    void anOffsetEmbedsOnlyThePagesRows_data();
    void anOffsetEmbedsOnlyThePagesRows();
    void embeddingMistakesAreReported_data();
    void embeddingMistakesAreReported();
    void singleObjectAnswer();
    void headCountsWithoutBody();

private:
    // The query is appended as it stands, so a caller must percent-encode characters that have a
    // meaning in a URL. `extra` is a copy, and adding the key leaves the caller's list alone. With
    // no Authorization header, the read is made with the anon key alone.
    TestHttpClient::Reply get(const QString &pathAndQuery, TestHttpClient::Headers extra = {}) {
        extra.prepend({"apikey", m_backend->anonKey().toLatin1()});
        return m_http->get(QStringLiteral("/supabase/rest/v1/") + pathAndQuery, extra);
    }

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<TestHttpClient> m_http;
};

void TestGatewayReads::initTestCase() {
    // The expected ids and values in this class are those of the rows this schema creates; a
    // change to its rows has to be followed in the data tables.
    m_backend = std::make_unique<BackendFixture>(BackendFixture::Options{QString::fromUtf8(kGatewayScratchSchema), {}});
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_http = std::make_unique<TestHttpClient>(m_backend->baseUrl());
}

void TestGatewayReads::filtersSelectRows_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("eq") << "label=eq.apple" << QList<int>{1};
    // Item 4 has no parent. In SQL null <> 1 is null and not true, so it is left out along with
    // items 1 and 2, which hang under parent 1.
    QTest::newRow("neq leaves nulls out") << "parent_id=neq.1" << QList<int>{3, 5};
    // Item 1 has a qty of exactly 1.5: gt leaves it out and gte below brings it in.
    QTest::newRow("gt") << "qty=gt.1.5" << QList<int>{2, 4};
    QTest::newRow("gte") << "qty=gte.1.5" << QList<int>{1, 2, 4};
    QTest::newRow("lt") << "qty=lt.1" << QList<int>{5};
    // Filters on the same column are joined by AND; the second does not replace the first. Alone,
    // lte.2 would also let in item 5, whose qty is below 1.
    QTest::newRow("two filters on one column") << "qty=lte.2&qty=gte.1" << QList<int>{1, 2};
    // The star stands for SQL's %. Item 2 is "Apricot" with a capital, so it matches ilike alone.
    QTest::newRow("like is case sensitive") << "label=like.a*" << QList<int>{1};
    QTest::newRow("ilike") << "label=ilike.A*" << QList<int>{1, 2};
    QTest::newRow("in") << "id=in.(1,3,5)" << QList<int>{1, 3, 5};
    // %22 is a double quote. Inside quotes the comma belongs to the value, so the list has two
    // entries, "cherry,pie" and "date", and not three.
    QTest::newRow("in with a quoted comma") << "label=in.(%22cherry,pie%22,date)" << QList<int>{4, 5};
    // An empty list is valid and matches no row; it must not become an SQL error.
    QTest::newRow("empty in") << "id=in.()" << QList<int>{};
    QTest::newRow("is null") << "qty=is.null" << QList<int>{3};
    QTest::newRow("is true") << "flag=is.true" << QList<int>{1, 4};
    QTest::newRow("not is null") << "flag=not.is.null" << QList<int>{1, 2, 4, 5};
    // "Apricot" stays because its one A is a capital; apple, banana and date have a small a and
    // go.
    QTest::newRow("not like") << "label=not.like.*a*" << QList<int>{2, 4};
    QTest::newRow("or") << "or=(id.eq.1,label.eq.banana)" << QList<int>{1, 3};
    // The inner and gives items 1 and 4, and the or adds item 5.
    QTest::newRow("and inside or") << "or=(and(qty.gt.1,flag.is.true),id.eq.5)" << QList<int>{1, 4, 5};
    // Neither below 3 nor above 4 leaves 3 and 4. The negation covers the whole group, not its
    // first condition.
    QTest::newRow("not.or") << "not.or=(id.lt.3,id.gt.4)" << QList<int>{3, 4};
    QTest::newRow("or with quoted value") << "or=(label.eq.%22cherry,pie%22,id.eq.2)" << QList<int>{2, 4};
    // The logic tree is joined to the plain filter by AND: items 1 and 2 from the tree, of which
    // item 2 alone has a false flag.
    QTest::newRow("or beside a filter") << "or=(id.eq.1,id.eq.2)&flag=is.false" << QList<int>{2};
    // 10:00 at +07:00 is 03:00 UTC on 6 January, so item 1, from 03:00 UTC the day before, is out.
    // The plus of the offset is sent as %2B because a bare one would be read as a blank.
    QTest::newRow("timestamp with offset") << "happened_at=gte.2026-01-06T10:00:00%2B07:00" << QList<int>{2, 4};
    // The value decodes to {x}, Postgres's array literal; eq compares the whole array, not its
    // members.
    QTest::newRow("array eq") << "tags=eq.%7Bx%7D" << QList<int>{1};
}

// Ordering by id is put in front of each query, so the expected list need not depend on the order
// in which the database finds rows.
void TestGatewayReads::filtersSelectRows() {
    QFETCH(QString, query);
    QFETCH(QList<int>, expected);
    const auto reply = get(QStringLiteral("gw_items?select=id&order=id.asc&") + query);
    QVERIFY2(reply.status == 200, reply.body.constData());
    QCOMPARE(ids(reply.array()), expected);
}

void TestGatewayReads::plusInAValueIsABlank_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("expected");
    // In a query string a bare plus means a blank, so this finds the name with a blank; the name
    // with a real plus needs %2B, as in the next row.
    QTest::newRow("plus") << "name=eq.a+b" << QList<int>{1};
    QTest::newRow("encoded plus") << "name=eq.a%2Bb" << QList<int>{2};
    QTest::newRow("encoded blank") << "name=eq.a%20b" << QList<int>{1};
    QTest::newRow("phone") << "name=eq.%2B84901234567" << QList<int>{3};
    // The plus turns into a leading blank, and no name starts that way. The answer is an empty
    // list with status 200, not an error.
    QTest::newRow("phone sent with a bare plus") << "name=eq.+84901234567" << QList<int>{};
}

void TestGatewayReads::plusInAValueIsABlank() {
    QFETCH(QString, query);
    QFETCH(QList<int>, expected);
    const auto reply = get(QStringLiteral("gw_names?select=id&order=id.asc&") + query);
    QVERIFY2(reply.status == 200, reply.body.constData());
    QCOMPARE(ids(reply.array()), expected);
}

void TestGatewayReads::orderAndPaging_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QByteArray>("contentRange");
    // Item 3 has no qty. Postgres puts nulls first in a descending sort unless told otherwise, so
    // nullslast has to reach the SQL.
    QTest::newRow("desc nulls last") << "order=qty.desc.nullslast" << QByteArray() << QList<int>{4, 2, 1, 5, 3} << QByteArray("0-4/*");
    QTest::newRow("asc nulls first") << "order=qty.asc.nullsfirst" << QByteArray() << QList<int>{3, 5, 1, 2, 4} << QByteArray("0-4/*");
    // True sorts above false: 4 and 1, then 5 and 2, with the higher id first inside each pair,
    // and item 3 with its null flag last.
    QTest::newRow("two keys") << "order=flag.desc.nullslast,id.desc" << QByteArray() << QList<int>{4, 1, 5, 2, 3} << QByteArray("0-4/*");
    // Content-Range counts places from zero and includes both ends: offset 1 with limit 2 is 1-2.
    // The star stands for a total nobody asked for.
    QTest::newRow("limit offset") << "order=id.asc&limit=2&offset=1" << QByteArray() << QList<int>{2, 3} << QByteArray("1-2/*");
    QTest::newRow("range header") << "order=id.asc" << QByteArray("1-2") << QList<int>{2, 3} << QByteArray("1-2/*");
    QTest::newRow("open range") << "order=id.asc" << QByteArray("3-") << QList<int>{4, 5} << QByteArray("3-4/*");
    // The range has room for three rows from place 2, but the smaller limit wins: one row, given
    // as 2-2.
    QTest::newRow("range and limit") << "order=id.asc&limit=1" << QByteArray("2-4") << QList<int>{3} << QByteArray("2-2/*");
    // Without a count, a start past the end is an empty 200 with no range. With count=exact it is
    // a 416, as rowCapWithContentRange checks.
    QTest::newRow("past the end") << "order=id.asc&offset=9" << QByteArray() << QList<int>{} << QByteArray("*/*");
}

void TestGatewayReads::orderAndPaging() {
    QFETCH(QString, query);
    QFETCH(QByteArray, range);
    QFETCH(QList<int>, expected);
    QFETCH(QByteArray, contentRange);
    TestHttpClient::Headers headers;
    if (!range.isEmpty()) headers = {{"Range-Unit", "items"}, {"Range", range}};
    const auto reply = get(QStringLiteral("gw_items?select=id&") + query, headers);
    QCOMPARE(reply.status, 200);
    QCOMPARE(ids(reply.array()), expected);
    QCOMPARE(reply.header("content-range"), contentRange);
}

void TestGatewayReads::rowCapWithContentRange() {
    const auto counted = get(QStringLiteral("gw_bulk?select=id&order=id.asc"), {{"Prefer", "count=exact"}});
    // The cap gives 1000 of 1500 rows. As the total is known, the gateway can tell that the answer
    // is partial and says 206.
    QCOMPARE(counted.status, 206);
    QCOMPARE(counted.array().size(), 1000);
    QCOMPARE(counted.header("content-range"), QByteArray("0-999/1500"));

    const auto asked = get(QStringLiteral("gw_bulk?select=id&order=id.asc&limit=5000"));
    // A limit above the cap is cut to 1000. No count was asked for, so the gateway does not report
    // that rows were left out, and the status stays 200.
    QCOMPARE(asked.status, 200);
    QCOMPARE(asked.array().size(), 1000);
    QCOMPARE(asked.header("content-range"), QByteArray("0-999/*"));

    // The way to get past the cap: the next range starts at place 1000, which is id 1001, and ends
    // with the rows, at 1499 and not at the 1999 asked for.
    const auto rest = get(QStringLiteral("gw_bulk?select=id&order=id.asc"), {{"Range", "1000-1999"}, {"Prefer", "count=exact"}});
    QCOMPARE(rest.status, 206);
    QCOMPARE(rest.array().size(), 500);
    QCOMPARE(rest.array().first()["id"].toInt(), 1001);
    QCOMPARE(rest.header("content-range"), QByteArray("1000-1499/1500"));

    const auto filtered = get(QStringLiteral("gw_bulk?select=id&v=gt.2990"), {{"Prefer", "count=exact"}});
    // The five matching rows all fit into the answer, so even with a count it is complete and not
    // a 206.
    QCOMPARE(filtered.status, 200);
    QCOMPARE(filtered.header("content-range"), QByteArray("0-4/5"));

    const auto beyond = get(QStringLiteral("gw_bulk?select=id&offset=2000"), {{"Prefer", "count=exact"}});
    QCOMPARE(beyond.status, 416);
    QCOMPARE(beyond.object().value("code").toString(), QStringLiteral("PGRST103"));
    // A range whose end lies before its start is refused without any count being asked for.
    QCOMPARE(get(QStringLiteral("gw_bulk?select=id"), {{"Range", "5-2"}}).status, 416);
}

namespace {

// Many rows share a grp, so id as the second key is needed to give each row one fixed place;
// without it, rows could change pages between two reads.
const QString kPagedRead = QStringLiteral("gw_pages?select=id,grp,note&order=grp.desc,id.asc");

// The same rows asked for alone, by a Range header: always read as one statement of its own.
TestHttpClient::Headers rangeOf(qint64 offset) {
    // Both ends of a range are included, hence 999: offset 1000 gives 1000-1999, the same thousand
    // rows as offset=1000&limit=1000.
    return {{"Range", QByteArray::number(offset) + '-' + QByteArray::number(offset + 999)}};
}

}  // namespace

void TestGatewayReads::pagesReadInTurnAnswerAsEachPageAlone_data() {
    QTest::addColumn<QString>("filter");
    // One size per page to request; the length of the list also sets how many requests are made.
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("a short last page") << QString() << QList<int>{1000, 1000, 500};
    // With exactly 2000 rows the second page is full, so a client learns that the read is over
    // from an empty third page.
    QTest::newRow("ending at a page's end") << QStringLiteral("&id=lte.2000") << QList<int>{1000, 1000, 0};
    QTest::newRow("one page") << QStringLiteral("&id=lte.999") << QList<int>{999};
    QTest::newRow("nothing") << QStringLiteral("&id=gt.9999") << QList<int>{0};
}

void TestGatewayReads::pagesReadInTurnAnswerAsEachPageAlone() {
    QFETCH(QString, filter);
    QFETCH(QList<int>, sizes);
    // All pages are fetched before the first reference read, so that no other request comes
    // between two pages of the read in turn.
    QList<TestHttpClient::Reply> inTurn;
    for (qsizetype i = 0; i < sizes.size(); ++i)
        inTurn << get(kPagedRead + filter + QStringLiteral("&offset=%1&limit=1000").arg(i * 1000));
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const auto alone = get(kPagedRead + filter, rangeOf(i * 1000));
        QCOMPARE(inTurn[i].status, 200);
        QCOMPARE(inTurn[i].array().size(), sizes[i]);
        // Bytes are compared, not parsed rows, so order, field layout and number format have to
        // agree as well.
        QCOMPARE(inTurn[i].body, alone.body);
        QCOMPARE(inTurn[i].header("content-range"), alone.header("content-range"));
    }
    // Ties on grp are kept in id order across page ends.
    if (sizes.size() > 1 && sizes[1] > 0)
        QVERIFY(inTurn[0].array().last()["id"].toInt() != inTurn[1].array().first()["id"].toInt());
}

void TestGatewayReads::aWriteBetweenPagesIsSeenByTheNextPage() {
    // arg() puts the offset in for %1; each page of the read differs in that number alone.
    const QString read = kPagedRead + QStringLiteral("&offset=%1&limit=1000");
    QCOMPARE(get(read.arg(0)).status, 200);
    const auto second = get(read.arg(1000));
    QCOMPARE(second.status, 200);
    // A row that sorts first moves every later row one place on.
    const auto added = m_http->post(QStringLiteral("/supabase/rest/v1/gw_pages"), R"({"id": 5001, "grp": 99, "note": "mới"})",
                                    {{"apikey", m_backend->anonKey().toLatin1()}, {"Content-Type", "application/json"}});
    QCOMPARE(added.status, 201);
    const auto third = get(read.arg(2000));
    // After a write through the gateway, the page must be what a fresh statement gives now, and
    // not rows fetched before the write.
    QCOMPARE(third.body, get(kPagedRead, rangeOf(2000)).body);
    // 2500 rows and the new one make 2501; past the first 2000, 501 are left.
    QCOMPARE(third.array().size(), 501);
    // The new row pushed the last row of page two from place 1999 to 2000, so it comes again at
    // the head of page three. This is the cost of offsets when the write is seen at once.
    QCOMPARE(third.array().first()["id"], second.array().last()["id"]);
    // The row is removed because the slots that follow count on 2500 rows.
    QCOMPARE(m_http->send("DELETE", QStringLiteral("/supabase/rest/v1/gw_pages?id=eq.5001"),
                          {{"apikey", m_backend->anonKey().toLatin1()}}).status, 204);
}

void TestGatewayReads::aReadStartedAgainSeesRowsAddedMeanwhile() {
    const QString read = kPagedRead + QStringLiteral("&offset=%1&limit=1000");
    // Two pages are read and the third is left unread, so the read is still unfinished when the
    // row is added.
    QCOMPARE(get(read.arg(0)).status, 200);
    QCOMPARE(get(read.arg(1000)).array().size(), 1000);
    // Written past the gateway, so only the new start of the read can tell.
    PgSession db(m_backend->conninfo());
    QVERIFY(db.exec(QStringLiteral("INSERT INTO public.gw_pages VALUES (5002, 99, NULL)")).ok);
    // Offset 0 begins a new read, which must show the added row at the top; grp 99 sorts it before
    // the others.
    QCOMPARE(get(read.arg(0)).array().first()["id"].toInt(), 5002);
    const auto second = get(read.arg(1000));
    // The second page has to come from the new read too. Rows kept from the old one would be a
    // place out and differ from the reference.
    QCOMPARE(second.body, get(kPagedRead, rangeOf(1000)).body);
    const auto third = get(read.arg(2000));
    // 501 rows, so the new read counts the added row through to its last page.
    QCOMPARE(third.array().size(), 501);
    QVERIFY(db.exec(QStringLiteral("DELETE FROM public.gw_pages WHERE id = 5002")).ok);
}

void TestGatewayReads::aRowAddedDuringAReadIsNeitherRepeatedNorSkipped() {
    const QString read = kPagedRead + QStringLiteral("&offset=%1&limit=1000");
    QList<int> seen = ids(get(read.arg(0)).array());
    seen << ids(get(read.arg(1000)).array());
    // Written past the gateway while the read goes on; by offset alone the next page would
    // begin with the row the last one ended with.
    PgSession db(m_backend->conninfo());
    // Added in the database, not by a gateway request. That is the difference from
    // aWriteBetweenPagesIsSeenByTheNextPage, where the next page does shift.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO public.gw_pages VALUES (5003, 99, NULL)")).ok);
    seen << ids(get(read.arg(2000)).array());
    // The size and the number of distinct ids must both be 2500. If the last page had shifted by
    // one, it would bring 501 rows, giving 2501 ids with one of them twice.
    QCOMPARE(seen.size(), 2500);
    QCOMPARE(QSet<int>(seen.begin(), seen.end()).size(), 2500);
    // The read goes on with the rows it started from, so the added one stays out until a read
    // begins anew.
    QVERIFY(!seen.contains(5003));
    QVERIFY(db.exec(QStringLiteral("DELETE FROM public.gw_pages WHERE id = 5003")).ok);
}

void TestGatewayReads::jsonKeepsTypes() {
    const auto reply = get(QStringLiteral("gw_items?select=id,qty,happened_at,flag,tags,label&id=eq.1"));
    QCOMPARE(reply.status, 200);
    const QJsonObject row = reply.array().first().toObject();
    // A numeric column must arrive as a JSON number; sent as a string, it would make isDouble()
    // false.
    QVERIFY(row.value("qty").isDouble());
    QCOMPARE(row.value("qty").toDouble(), 1.5);
    // Timestamps come in ISO form with a T and the offset written out as +00:00, not as Z.
    QCOMPARE(row.value("happened_at").toString(), QStringLiteral("2026-01-05T03:00:00+00:00"));
    QCOMPARE(row.value("flag").toBool(false), true);
    QCOMPARE(row.value("tags").toArray(), QJsonArray({"x"}));
    // Looks at the raw text because parsing would hide a different spelling of the number, such as
    // 1.50.
    QVERIFY(reply.body.contains("\"qty\":1.5"));
    QCOMPARE(reply.header("content-type"), QByteArray("application/json; charset=utf-8"));
}

void TestGatewayReads::embedsFollowForeignKeysBothWays() {
    // Many-to-one: an object, or null without a parent.
    const auto toOne = get(QStringLiteral("gw_items?select=id,parent:gw_parents(name)&id=in.(1,4)&order=id.asc"));
    QCOMPARE(toOne.status, 200);
    QCOMPARE(toOne.array()[0].toObject().value("parent").toObject().value("name").toString(), QStringLiteral("Alpha"));
    // Item 4 has no parent: the row stays and its embed is null, where an inner join would have
    // dropped the row.
    QVERIFY(toOne.array()[1].toObject().value("parent").isNull());

    // One-to-many: an array with its own filter and order.
    const auto toMany = get(QStringLiteral("gw_parents?select=name,gw_items(id,label)&gw_items.order=id.desc&id=eq.1"));
    QCOMPARE(toMany.status, 200);
    // The order given under the embed's name sorts the children, 2 before 1, and leaves the outer
    // rows alone.
    QCOMPARE(ids(toMany.array()[0].toObject().value("gw_items").toArray()), (QList<int>{2, 1}));
    const auto filtered = get(QStringLiteral("gw_parents?select=id,gw_items(id)&gw_items.flag=is.true&order=id.asc"));
    // A filter on the embed thins out the children, not the parents. Parent 2 has no child with a
    // true flag and is still listed, with an empty array.
    QCOMPARE(ids(filtered.array()), (QList<int>{1, 2, 3}));
    QCOMPARE(ids(filtered.array()[0].toObject().value("gw_items").toArray()), QList<int>{1});
    QCOMPARE(filtered.array()[1].toObject().value("gw_items").toArray().size(), 0);

    // !inner keeps only parents that have a matching child.
    const auto inner = get(QStringLiteral("gw_parents?select=id,gw_items!inner(label)&gw_items.label=eq.banana"));
    // The filter is the same kind as above, but !inner makes it count for the parents too;
    // "banana" hangs under parent 2.
    QCOMPARE(ids(inner.array()), QList<int>{2});

    // Nested both ways, with a star.
    const auto nested = get(QStringLiteral("gw_items?select=*,gw_parents(name,gw_items(id))&id=eq.2"));
    const QJsonObject row = nested.array().first().toObject();
    QCOMPARE(row.value("label").toString(), QStringLiteral("Apricot"));
    // Going up from item 2 to its parent and down again gives both children, the starting item
    // included.
    QCOMPARE(row.value("gw_parents").toObject().value("gw_items").toArray().size(), 2);
}

void TestGatewayReads::anOffsetEmbedsOnlyThePagesRows_data() {
    QTest::addColumn<QString>("paging");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QList<int>>("trays");
    QTest::addColumn<QByteArray>("contentRange");
    // Pages read in turn go through the read-ahead; a Range header is read on its own.
    QTest::newRow("offset and limit") << "&offset=1&limit=2" << QByteArray() << QList<int>{2, 3} << QByteArray("1-2/*");
    QTest::newRow("range header") << QString() << QByteArray("1-2") << QList<int>{2, 3} << QByteArray("1-2/*");
    // With no end given, the range runs to the last tray, so tray 4 and its cell are checked in
    // this row.
    QTest::newRow("open range") << QString() << QByteArray("1-") << QList<int>{2, 3, 4} << QByteArray("1-3/*");
}

// Tray 1's cells fail any read that embeds them; the offset passes over tray 1, so no page may
// read its cells, and each tray keeps its own cells in their order.
void TestGatewayReads::anOffsetEmbedsOnlyThePagesRows() {
    QFETCH(QString, paging);
    QFETCH(QByteArray, range);
    QFETCH(QList<int>, trays);
    QFETCH(QByteArray, contentRange);
    TestHttpClient::Headers headers;
    if (!range.isEmpty()) headers = {{"Range", range}};
    const auto reply = get(QStringLiteral("gw_trays?select=id,cells:gw_cells(id)&order=id.asc&cells.order=id.desc") + paging, headers);
    QVERIFY2(reply.status == 200, reply.body.constData());
    const QJsonArray rows = reply.array();
    // Comes before the indexing below: a mismatch ends the test here, so rows[0] and rows[1] are
    // there when they are read.
    QCOMPARE(ids(rows), trays);
    // Tray 2's cells, in the descending order asked for by cells.order. Each tray must get its
    // own, with none of its neighbours' cells.
    QCOMPARE(ids(rows[0].toObject().value("cells").toArray()), (QList<int>{21, 20}));
    QCOMPARE(rows[1].toObject().value("cells").toArray().size(), 0);
    if (rows.size() > 2) QCOMPARE(ids(rows[2].toObject().value("cells").toArray()), QList<int>{40});
    QCOMPARE(reply.header("content-range"), contentRange);
}

void TestGatewayReads::embeddingMistakesAreReported_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    // PGRST codes belong to PostgREST's own checks of the request, five-character codes such as
    // 42703 to Postgres. Clients tell failures apart by them, so both kinds have to come through
    // unchanged.
    QTest::newRow("no relationship") << "gw_items?select=id,gw_bulk(id)" << 400 << "PGRST200";
    QTest::newRow("unknown embed") << "gw_items?select=id,nothing(id)" << 400 << "PGRST200";
    // The relationship exists, but a filter may name an embed only when select asks for it.
    QTest::newRow("filter on an embed not selected") << "gw_items?select=id&gw_parents.name=eq.Alpha" << 400 << "PGRST108";
    QTest::newRow("unknown column in embed") << "gw_items?select=id,gw_parents(nope)" << 400 << "42703";
    QTest::newRow("unknown column") << "gw_items?select=nope" << 400 << "42703";
    QTest::newRow("unknown filter column") << "gw_items?nope=eq.1" << 400 << "42703";
    QTest::newRow("unknown order column") << "gw_items?order=nope.asc" << 400 << "42703";
    QTest::newRow("bad grammar") << "gw_items?select=id,(" << 400 << "PGRST100";
    // 22P02 is Postgres's code for text that does not parse as the column's type, here "one" for
    // an integer id.
    QTest::newRow("bad value for the type") << "gw_items?id=eq.one" << 400 << "22P02";
}

void TestGatewayReads::embeddingMistakesAreReported() {
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, code);
    const auto reply = get(query);
    QCOMPARE(reply.status, status);
    const QJsonObject error = reply.object();
    QCOMPARE(error.value("code").toString(), code);
    QVERIFY(!error.value("message").toString().isEmpty());
    // Both keys must be present even when they have nothing to say, so a client can read the same
    // four fields from any of these errors.
    QVERIFY(error.contains("details") && error.contains("hint"));
}

void TestGatewayReads::singleObjectAnswer() {
    // This media type asks for the bare row instead of an array, and so for exactly one row.
    const TestHttpClient::Headers object{{"Accept", "application/vnd.pgrst.object+json"}};
    const auto one = get(QStringLiteral("gw_items?select=id,label&id=eq.3"), object);
    QCOMPARE(one.status, 200);
    QCOMPARE(one.object().value("label").toString(), QStringLiteral("banana"));
    QVERIFY(one.header("content-type").startsWith("application/vnd.pgrst.object+json"));

    // None and several are the same error, 406 with one code; the row count in details is what
    // tells them apart.
    const auto none = get(QStringLiteral("gw_items?id=eq.99"), object);
    QCOMPARE(none.status, 406);
    QCOMPARE(none.object().value("code").toString(), QStringLiteral("PGRST116"));
    QCOMPARE(none.object().value("details").toString(), QStringLiteral("The result contains 0 rows"));
    const auto two = get(QStringLiteral("gw_items?id=in.(1,2)"), object);
    QCOMPARE(two.status, 406);
    QCOMPARE(two.object().value("details").toString(), QStringLiteral("The result contains 2 rows"));
}

void TestGatewayReads::headCountsWithoutBody() {
    // Sent by hand because get() makes GET requests; the API key therefore has to be given here as
    // well.
    const auto head = m_http->send("HEAD", QStringLiteral("/supabase/rest/v1/gw_items?flag=is.true"),
                                   {{"apikey", m_backend->anonKey().toLatin1()}, {"Prefer", "count=exact"}});
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());
    // Items 1 and 4 match, so the range is places 0 to 1 of 2. The header gives the count without
    // any rows being sent.
    QCOMPARE(head.header("content-range"), QByteArray("0-1/2"));
}

MELVORA_BACKEND_TEST_MAIN(TestGatewayReads)
#include "test_gateway_reads.moc"
