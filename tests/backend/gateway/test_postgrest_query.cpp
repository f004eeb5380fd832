#include "backend/gateway/postgrest_query.h"
#include "backend/gateway/rest_error.h"

#include <QtTest>

using namespace postgrest;

namespace {

QString describe(const Condition &c);

QString describeFilter(const Filter &f) {
    QString out = f.column + (f.negated ? QStringLiteral(" not ") : QStringLiteral(" ")) + f.op;
    if (f.op == QLatin1String("in")) return out + QStringLiteral(" [") + f.list.join(QLatin1Char('|')) + QLatin1Char(']');
    return out + QStringLiteral(" <") + f.value + QLatin1Char('>');
}

QString describe(const Condition &c) {
    if (const Filter *f = std::get_if<Filter>(&c.node)) return describeFilter(*f);
    const LogicGroup &g = std::get<LogicGroup>(c.node);
    QStringList parts;
    for (const Condition &child : g.children) parts << describe(child);
    return (g.negated ? QStringLiteral("not ") : QString()) + (g.isOr ? QStringLiteral("or(") : QStringLiteral("and(")) +
           parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString describe(const std::vector<SelectItem> &items) {
    QStringList parts;
    for (const SelectItem &i : items) {
        QString s = i.alias.isEmpty() ? i.name : i.alias + QLatin1Char(':') + i.name;
        for (const QString &h : i.hints) s += QLatin1Char('!') + h;
        if (i.inner) s += QStringLiteral("!inner");
        if (i.kind == SelectItem::Kind::Embed) s += QLatin1Char('(') + describe(i.children) + QLatin1Char(')');
        parts << s;
    }
    return parts.join(QLatin1Char(','));
}

QString describe(const std::vector<OrderTerm> &terms) {
    QStringList parts;
    for (const OrderTerm &t : terms) {
        QString s = t.column + (t.descending ? QStringLiteral(" desc") : QStringLiteral(" asc"));
        if (t.nullsFirst) s += *t.nullsFirst ? QStringLiteral(" nullsfirst") : QStringLiteral(" nullslast");
        parts << s;
    }
    return parts.join(QStringLiteral(", "));
}

bool isParseError(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const RestError &e) {
        return e.status == 400 && e.code == QLatin1String("PGRST100");
    }
    return false;
}

}  // namespace

class TestPostgrestQuery : public QObject {
    Q_OBJECT
private slots:
    void selectParses_data();
    void selectParses();
    void malformedSelectIsRefused_data();
    void malformedSelectIsRefused();
    void filterParses_data();
    void filterParses();
    void malformedFilterIsRefused_data();
    void malformedFilterIsRefused();
    void queryStringIsFormDecoded_data();
    void queryStringIsFormDecoded();
    void logicTreesNest();
    void orderParses_data();
    void orderParses();
    void queryStringRoutesParametersToTheirNode();
    void valuesArePercentDecoded();
    void rpcArgumentsAreNotFilters();
};

void TestPostgrestQuery::selectParses_data() {
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("expected");
    QTest::newRow("star") << "*" << "*";
    QTest::newRow("columns") << "id,name" << "id,name";
    QTest::newRow("spaces ignored") << "id, name" << "id,name";
    QTest::newRow("alias") << "code:store_code" << "code:store_code";
    QTest::newRow("embed") << "id,stores(id,name)" << "id,stores(id,name)";
    QTest::newRow("aliased inner embed") << "store:stores!inner(*)" << "store:stores!inner(*)";
    QTest::newRow("hinted embed") << "stores!store_members_store_id_fkey(id)" << "stores!store_members_store_id_fkey(id)";
    QTest::newRow("nested") << "*,stores(id,user_accounts(phone))" << "*,stores(id,user_accounts(phone))";
    QTest::newRow("quoted name") << "\"odd,name\"" << "odd,name";
    QTest::newRow("empty embed") << "id,stores()" << "id,stores()";
}

void TestPostgrestQuery::selectParses() {
    QFETCH(QString, select);
    QFETCH(QString, expected);
    QCOMPARE(describe(parseSelect(select)), expected);
}

void TestPostgrestQuery::malformedSelectIsRefused_data() {
    QTest::addColumn<QString>("select");
    QTest::newRow("trailing comma") << "id,";
    QTest::newRow("unclosed embed") << "stores(id";
    QTest::newRow("cast") << "id::text";
    QTest::newRow("json path") << "value->>k";
    QTest::newRow("spread") << "...stores(id)";
    QTest::newRow("hint without embed") << "stores!inner";
    QTest::newRow("sql text") << "id; drop table stores";
}

void TestPostgrestQuery::malformedSelectIsRefused() {
    QFETCH(QString, select);
    QVERIFY(isParseError([&] { parseSelect(select); }));
}

void TestPostgrestQuery::filterParses_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("eq") << "eq.5" << "c eq <5>";
    QTest::newRow("value keeps dots") << "gte.2026-01-05T03:00:00.5+07:00" << "c gte <2026-01-05T03:00:00.5+07:00>";
    QTest::newRow("not") << "not.eq.5" << "c not eq <5>";
    QTest::newRow("neq empty value") << "neq." << "c neq <>";
    QTest::newRow("like stars") << "like.*ab*" << "c like <%ab%>";
    QTest::newRow("ilike") << "ilike.Ph*" << "c ilike <Ph%>";
    QTest::newRow("in") << "in.(a,\"b,c\",d)" << "c in [a|b,c|d]";
    QTest::newRow("in with escaped quote") << "in.(\"x\\\"y\")" << "c in [x\"y]";
    QTest::newRow("empty in") << "in.()" << "c in []";
    QTest::newRow("is null") << "is.null" << "c is <null>";
    QTest::newRow("not is true") << "not.is.TRUE" << "c not is <true>";
    QTest::newRow("quotes are data outside lists") << "eq.\"x\"" << "c eq <\"x\">";
}

void TestPostgrestQuery::filterParses() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(describe(parseFilter(QStringLiteral("c"), value)), expected);
}

void TestPostgrestQuery::malformedFilterIsRefused_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("no operator") << "5";
    QTest::newRow("unknown operator") << "foo.bar";
    QTest::newRow("operator without value") << "eq";
    QTest::newRow("in without parentheses") << "in.a,b";
    QTest::newRow("is other word") << "is.maybe";
    QTest::newRow("unbalanced list") << "in.(a,\"b)";
}

void TestPostgrestQuery::malformedFilterIsRefused() {
    QFETCH(QString, value);
    QVERIFY(isParseError([&] { parseFilter(QStringLiteral("c"), value); }));
}

void TestPostgrestQuery::queryStringIsFormDecoded_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plus is a blank") << QByteArray("name=eq.a+b") << "name eq <a b>";
    QTest::newRow("encoded plus is a plus") << QByteArray("phone=eq.%2B84901234567") << "phone eq <+84901234567>";
    QTest::newRow("blank and plus") << QByteArray("name=eq.%20a+%2B") << "name eq < a +>";
    QTest::newRow("plus in an or") << QByteArray("or=(at.gt.2026-01-01T00:00:00%2B07:00,name.eq.x+y)")
                                   << "or(at gt <2026-01-01T00:00:00+07:00>, name eq <x y>)";
}

void TestPostgrestQuery::queryStringIsFormDecoded() {
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    const Query q = parseQuery(raw);
    const NodeParams *root = q.node(QString());
    QVERIFY(root);
    QCOMPARE(root->conditions.size(), size_t(1));
    QCOMPARE(describe(root->conditions.front()), expected);
}

void TestPostgrestQuery::logicTreesNest() {
    const Query q = parseQuery("or=(a.eq.1,and(b.gt.2,c.is.null),not.or(d.eq.%22x,y%22,e.in.(1,2)))&not.and=(f.neq.3)");
    const NodeParams *root = q.node(QString());
    QVERIFY(root);
    QCOMPARE(root->conditions.size(), size_t(2));
    QCOMPARE(describe(root->conditions[0]),
             QStringLiteral("or(a eq <1>, and(b gt <2>, c is <null>), not or(d eq <x,y>, e in [1|2]))"));
    QCOMPARE(describe(root->conditions[1]), QStringLiteral("not and(f neq <3>)"));
    QVERIFY(isParseError([] { parseQuery("or=a.eq.1"); }));
    QVERIFY(isParseError([] { parseQuery("or=(a.eq)"); }));
}

void TestPostgrestQuery::orderParses_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << "created_at.desc" << "created_at desc";
    QTest::newRow("no direction") << "name" << "name asc";
    QTest::newRow("nulls") << "a.asc.nullslast,b.desc.nullsfirst" << "a asc nullslast, b desc nullsfirst";
    QTest::newRow("quoted") << "\"we.ird\".desc" << "we.ird desc";
}

void TestPostgrestQuery::orderParses() {
    QFETCH(QString, order);
    QFETCH(QString, expected);
    QCOMPARE(describe(parseOrder(order)), expected);
    QVERIFY(isParseError([] { parseOrder(QStringLiteral("a.sideways")); }));
    QVERIFY(isParseError([] { parseOrder(QStringLiteral("stores(name).asc")); }));
}

void TestPostgrestQuery::queryStringRoutesParametersToTheirNode() {
    const Query q = parseQuery("select=id,stores(name)&store_id=eq.7&limit=5&offset=10&stores.limit=2"
                               "&stores.order=name.asc&stores.name=eq.X&on_conflict=store_id,key&columns=a,b");
    QVERIFY(q.hasSelect);
    const NodeParams *root = q.node(QString());
    const NodeParams *stores = q.node(QStringLiteral("stores"));
    QVERIFY(root && stores);
    QCOMPARE(root->limit, std::optional<qint64>(5));
    QCOMPARE(root->offset, std::optional<qint64>(10));
    QCOMPARE(root->conditions.size(), size_t(1));
    QCOMPARE(describe(root->conditions[0]), QStringLiteral("store_id eq <7>"));
    QCOMPARE(stores->limit, std::optional<qint64>(2));
    QCOMPARE(describe(stores->order), QStringLiteral("name asc"));
    QCOMPARE(describe(stores->conditions[0]), QStringLiteral("name eq <X>"));
    QCOMPARE(q.onConflict, QStringList({QStringLiteral("store_id"), QStringLiteral("key")}));
    QCOMPARE(q.columns, std::optional<QStringList>(QStringList({QStringLiteral("a"), QStringLiteral("b")})));
    QVERIFY(isParseError([] { parseQuery("limit=-1"); }));
    QVERIFY(isParseError([] { parseQuery("offset=ten"); }));
}

void TestPostgrestQuery::valuesArePercentDecoded() {
    const Query q = parseQuery("name=eq.%27%3B%20drop%20table%20stores%3B%20--&phone=eq.%2B84901&tag=in.(a%2Cb,c)");
    const NodeParams *root = q.node(QString());
    QCOMPARE(describe(root->conditions[0]), QStringLiteral("name eq <'; drop table stores; -->"));
    QCOMPARE(describe(root->conditions[1]), QStringLiteral("phone eq <+84901>"));
    // An encoded comma is still a separator once decoded; quotes keep one inside a value.
    QCOMPARE(describe(root->conditions[2]), QStringLiteral("tag in [a|b|c]"));
}

void TestPostgrestQuery::rpcArgumentsAreNotFilters() {
    const Query q = parseQuery("p_store_id=abc&p_limit=5&select=*", true);
    QCOMPARE(q.plainPairs.size(), 2);
    QCOMPARE(q.plainPairs[0], qMakePair(QStringLiteral("p_store_id"), QStringLiteral("abc")));
    QVERIFY(!q.node(QString()));
}

QTEST_GUILESS_MAIN(TestPostgrestQuery)
#include "test_postgrest_query.moc"
