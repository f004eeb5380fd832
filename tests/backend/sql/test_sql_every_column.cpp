#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "backend/pg/pg_connection.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

// Every column of every table a member's token may write, tried directly by the newest joiner
// (who holds the role the store code gives) and by each canonical role: each seeded row of the
// store updated column by column (numbers and texts changed, every other allowed state, booleans
// flipped, times moved, keys pointed at another row of the store, the store at another store),
// inserted again with each column changed, and deleted. A write goes through when the value read
// back past every rule is the one written. Whatever goes through must be named, with the reason
// that lets that role write it, in every_column_allow_list.json beside this test: a new column
// or a newly opened write fails here until someone names it there.
class TestSqlEveryColumn : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    PgFixture::Store m_store, m_other;
    // In the probe's order; the first is the owner.
    const QList<QPair<QString, QString>> m_roles{{"owner", ""},        {"joiner", "waiter"}, {"manager", "Quản lý"},
                                                 {"cashier", "Thu ngân"}, {"waiter", "Phục vụ"}, {"kitchen", "Bếp"},
                                                 {"stock", "Kho"}};
    QList<PgFixture::Account> m_people;

    static QString sourceFile(const QString &name) {
        QString root = qEnvironmentVariable("MELVORA_SOURCE_DIR");
        if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath("../../..");
        return root + "/tests/backend/sql/" + name;
    }

    struct Entry {
        QSet<QString> roles, ownRowsOf, columns;
        QString because;
    };

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        for (const auto &[name, role] : m_roles) m_people << m_fx->account(name);
        m_store = m_fx->store(m_people.first(), "Quán thử mọi cột");
        const auto outsider = m_fx->account("Người quán khác");
        m_other = m_fx->store(outsider, "Quán khác");
        QVERIFY(m_store.ok() && m_other.ok());
        for (int i = 1; i < m_roles.size(); ++i) QVERIFY(m_fx->addMember(m_store, m_people[i], m_roles[i].second));
        QFile probe(sourceFile("every_column_probe.sql"));
        QVERIFY2(probe.open(QIODevice::ReadOnly), qPrintable(probe.fileName()));
        try {
            m_db->connection().execScript(probe.readAll());
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        for (int i = 0; i < m_people.size(); ++i)
            QVERIFY(m_db->exec("INSERT INTO probe.people VALUES ($1, $2, $3)", {i + 1, m_roles[i].first, m_people[i].id}).ok);
        const PgResult seeded = m_db->exec("SELECT probe.seed($1)", {m_store.id});
        QVERIFY2(seeded.ok, qPrintable(seeded.error));
        // Every table has a row of every person to try.
        const PgResult unseeded = m_db->exec("SELECT string_agg(tbl::text || ': ' || error, '; ') FROM probe.unseeded");
        QVERIFY2(unseeded.scalar().toString().isEmpty(), qPrintable(unseeded.scalar().toString()));
        QVERIFY(m_db->exec("SELECT count(*) FROM probe.tables").scalar().toInt() > 30);
    }

    void everyWriteThatGoesThroughIsNamed() {
        QFile file(sourceFile("every_column_allow_list.json"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QJsonParseError parse;
        const QJsonArray list = QJsonDocument::fromJson(file.readAll(), &parse).array();
        QVERIFY2(parse.error == QJsonParseError::NoError, qPrintable(parse.errorString()));
        QHash<QString, QList<Entry>> entries;  // "op table"
        const auto names = [](const QJsonValue &v) {
            QSet<QString> out;
            for (const QJsonValue &x : v.toArray()) out << x.toString();
            return out;
        };
        for (const QJsonValue &v : list) {
            const QJsonObject o = v.toObject();
            Entry e{names(o["roles"]), names(o["own_rows_of"]), names(o["columns"]), o["because"].toString()};
            QVERIFY2(!e.because.trimmed().isEmpty(), qPrintable(QJsonDocument(o).toJson(QJsonDocument::Compact)));
            entries[o["op"].toString() + ' ' + o["table"].toString()] << e;
        }
        QStringList unnamed;
        QSet<QString> seen;  // "op table column role"
        for (int i = 0; i < m_people.size(); ++i) {
            const PgResult r = m_db->exec("SELECT coalesce(jsonb_agg(to_jsonb(x)), '[]') FROM probe.run($1, $2::jsonb, $3, $4) x",
                                          {i + 1, QString::fromUtf8(QJsonDocument(PgClaims::store(m_people[i].id, m_store.id))
                                                                        .toJson(QJsonDocument::Compact)),
                                           m_store.id, m_other.id});
            QVERIFY2(r.ok, qPrintable(r.error));
            const QString role = m_roles[i].first;
            for (const QJsonValue &v : r.scalar().toArray()) {
                const QJsonObject hit = v.toObject();
                const QString key = hit["op"].toString() + ' ' + hit["tbl"].toString();
                const QString column = hit["label"].toString();
                const bool own = hit["whose"].toString() == "own";
                bool named = false;
                for (const Entry &e : entries.value(key)) {
                    if (!e.columns.contains(column)) continue;
                    if (e.roles.contains(role) || (own && e.ownRowsOf.contains(role))) named = true;
                }
                seen << key + ' ' + column + ' ' + role;
                if (!named)
                    unnamed << QString("%1 %2 of %3 %4 row").arg(role, key, own ? "its own" : "another's", column);
            }
        }
        unnamed.sort();
        QVERIFY2(unnamed.isEmpty(), qPrintable("not on the allow-list: " + unnamed.join("; ")));
        // An entry that nothing needs any longer is taken off, so the list says what is open.
        QStringList stale;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            for (const Entry &e : it.value())
                for (const QString &column : e.columns)
                    for (const QString &role : e.roles + e.ownRowsOf)
                        if (!seen.contains(it.key() + ' ' + column + ' ' + role)) stale << it.key() + ' ' + column + ' ' + role;
        stale.sort();
        QVERIFY2(stale.isEmpty(), qPrintable("allowed but refused: " + stale.join("; ")));
    }
};

QTEST_GUILESS_MAIN(TestSqlEveryColumn)
#include "test_sql_every_column.moc"
