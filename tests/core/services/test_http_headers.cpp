/*
 * Pins down how HttpHeaders stores and finds its entries, without any network. The list keeps
 * insertion order and spelling, while lookup, replacement and removal match names without regard
 * to case. The tests read items() directly because value() alone would not show order or repeats.
 */
#include <QtTest>

#include "core/services/http_client.h"

class TestHttpHeaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookupsIgnoreCaseAndKeepTheGivenSpelling() {
        HttpHeaders h;
        h.add(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        QVERIFY(h.contains(QStringLiteral("content-type")));
        QCOMPARE(h.value(QStringLiteral("CONTENT-TYPE")), QStringLiteral("application/json"));
        QCOMPARE(h.items().at(0).first, QStringLiteral("Content-Type"));
        // A missing name gives an empty string and no error; contains() is there to ask about
        // presence.
        QCOMPARE(h.value(QStringLiteral("Missing")), QString());
    }

    void setReplacesEveryHeaderOfThatNameInPlace() {
        HttpHeaders h;
        h.add(QStringLiteral("A"), QStringLiteral("1"));
        h.add(QStringLiteral("Authorization"), QStringLiteral("Bearer x"));
        h.add(QStringLiteral("B"), QStringLiteral("2"));
        h.add(QStringLiteral("authorization"), QStringLiteral("Bearer y"));
        // Two entries match, at positions 1 and 3. The first takes the new value where it stands
        // and the second goes, so four entries become three.
        h.set(QStringLiteral("Authorization"), QStringLiteral("Bearer z"));
        const QList<QPair<QString, QString>> expected{{QStringLiteral("A"), QStringLiteral("1")},
                                                      {QStringLiteral("Authorization"), QStringLiteral("Bearer z")},
                                                      {QStringLiteral("B"), QStringLiteral("2")}};
        QCOMPARE(h.items(), expected);
        // A name not yet in the list is appended.
        h.set(QStringLiteral("C"), QStringLiteral("3"));
        QCOMPARE(h.items().last().first, QStringLiteral("C"));
    }

    void addKeepsRepeatsAndRemoveDropsThemAll() {
        HttpHeaders h;
        h.add(QStringLiteral("Set-Cookie"), QStringLiteral("a=1"));
        h.add(QStringLiteral("X"), QStringLiteral("x"));
        // add() does not merge with the entry of the other spelling: three items now, one after
        // remove().
        h.add(QStringLiteral("set-cookie"), QStringLiteral("b=2"));
        QCOMPARE(h.items().size(), 3);
        h.remove(QStringLiteral("SET-COOKIE"));
        QCOMPARE(h.items().size(), 1);
        QCOMPARE(h.items().at(0).first, QStringLiteral("X"));
    }
};

QTEST_GUILESS_MAIN(TestHttpHeaders)
#include "test_http_headers.moc"
