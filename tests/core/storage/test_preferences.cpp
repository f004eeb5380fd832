/*
 * Checks that stored preferences keep their value and their type, running the same tests over an
 * ini file and over memory. A table of factories supplies the two kinds, and each row builds its
 * store in a new folder, so nothing carries over between runs. Further tests cover what only one
 * kind can show, such as reopening the file or failing writes on demand. Both kinds must report a
 * failed write as false and go on answering as if it had not been tried.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "core/storage/in_memory_preferences.h"
#include "core/storage/settings_preferences.h"

using PrefsFactory = std::function<std::shared_ptr<Preferences>(const QString &dir)>;
// Test table columns are stored as variants, so Qt's meta-type system has to know this function
// type before it can be used as a column.
Q_DECLARE_METATYPE(PrefsFactory)

class TestPreferences : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // Shared by the _data slots, so a test that uses it runs once per kind of store and both are
    // held to the same behaviour.
    void addBothKinds() {
        QTest::addColumn<PrefsFactory>("make");
        QTest::newRow("ini file") << PrefsFactory([](const QString &dir) {
            return std::make_shared<SettingsPreferences>(dir + QStringLiteral("/preferences.ini"));
        });
        // The folder is ignored here, but the parameter keeps both factories interchangeable.
        QTest::newRow("in memory") << PrefsFactory([](const QString &) { return std::make_shared<InMemoryPreferences>(); });
    }
    QString freshDir() {
        // The counter is static, so it goes on rising across tests and rows: the first call gives
        // folder "1", the next "2". Reusing a folder would let one test read the ini file of
        // another.
        static int n = 0;
        const QString d = m_dir.filePath(QString::number(++n));
        QDir().mkpath(d);
        return d;
    }

private Q_SLOTS:
    void eachTypeReadsBackAsWritten_data() { addBothKinds(); }
    void eachTypeReadsBackAsWritten() {
        QFETCH(PrefsFactory, make);
        auto p = make(freshDir());
        QVERIFY(p->setString(QStringLiteral("name"), QStringLiteral("Quán Phở Hà Nội")));
        QVERIFY(p->setString(QStringLiteral("empty"), QString()));
        QVERIFY(p->setBool(QStringLiteral("flag"), false));
        // This is 2^53 + 1, the first positive integer a double can't represent. A store that
        // passed it through a double would return 9007199254740992.
        QVERIFY(p->setInt(QStringLiteral("big"), 9'007'199'254'740'993LL));
        QVERIFY(p->setDouble(QStringLiteral("rate"), 12.5));
        // The entry "a, b" contains the separators that a simple joined list would split on, and
        // the list must still come back with three entries.
        QVERIFY(p->setStringList(QStringLiteral("slots"), {QStringLiteral("0"), QStringLiteral("a, b"), QString()}));
        QCOMPARE(p->getString(QStringLiteral("name")), QStringLiteral("Quán Phở Hà Nội"));
        QCOMPARE(p->getString(QStringLiteral("empty")), QString());
        QCOMPARE(p->getBool(QStringLiteral("flag")), false);
        QCOMPARE(p->getInt(QStringLiteral("big")), 9'007'199'254'740'993LL);
        QCOMPARE(p->getDouble(QStringLiteral("rate")), 12.5);
        QCOMPARE(p->getStringList(QStringLiteral("slots")),
                 QStringList({QStringLiteral("0"), QStringLiteral("a, b"), QString()}));
        QVERIFY(p->containsKey(QStringLiteral("flag")));
        // A key that was never written gives no value at all, which differs from a stored false or
        // a stored empty text.
        QCOMPARE(p->getString(QStringLiteral("missing")), std::nullopt);
    }

    void readOfAnotherTypeAnswersNothing_data() { addBothKinds(); }
    void readOfAnotherTypeAnswersNothing() {
        QFETCH(PrefsFactory, make);
        auto p = make(freshDir());
        p->setInt(QStringLiteral("n"), 5);
        p->setString(QStringLiteral("s"), QStringLiteral("true"));
        // Types are strict: the integer 5 is not offered as text or as a double, and the text
        // "true" is not taken for a bool. A mismatch gives no value instead of a conversion, while
        // the key still counts as present.
        QCOMPARE(p->getString(QStringLiteral("n")), std::nullopt);
        QCOMPARE(p->getDouble(QStringLiteral("n")), std::nullopt);
        QCOMPARE(p->getBool(QStringLiteral("s")), std::nullopt);
        QCOMPARE(p->getStringList(QStringLiteral("s")), std::nullopt);
        QVERIFY(p->containsKey(QStringLiteral("n")));
    }

    void removeForgetsTheKey_data() { addBothKinds(); }
    void removeForgetsTheKey() {
        QFETCH(PrefsFactory, make);
        auto p = make(freshDir());
        p->setString(QStringLiteral("a"), QStringLiteral("1"));
        p->setString(QStringLiteral("b"), QStringLiteral("2"));
        QVERIFY(p->remove(QStringLiteral("a")));
        QVERIFY(!p->containsKey(QStringLiteral("a")));
        // The other key must survive, which rules out a remove that clears more than it was asked
        // to.
        QCOMPARE(p->keys(), QStringList({QStringLiteral("b")}));
    }

    void iniFileSurvivesARestart() {
        const QString path = freshDir() + QStringLiteral("/preferences.ini");
        {
            // The inner block destroys the first store before the file is opened again, so the
            // values below have to come from disk and not from a live object.
            SettingsPreferences p(path);
            p.setString(QStringLiteral("pos_session_user_id"), QStringLiteral("u-1"));
            // 0.1 has no exact binary form, so it compares equal after the reload only if enough
            // digits were saved.
            p.setDouble(QStringLiteral("rate"), 0.1);
            p.setInt(QStringLiteral("count"), -3);
            // A single entry full of commas and brackets has to stay a single entry after the
            // reload.
            p.setStringList(QStringLiteral("nav_slots_v2"), {QStringLiteral("[0,1,2,6]")});
        }
        SettingsPreferences again(path);
        QCOMPARE(again.getString(QStringLiteral("pos_session_user_id")), QStringLiteral("u-1"));
        QCOMPARE(again.getDouble(QStringLiteral("rate")), 0.1);
        QCOMPARE(again.getInt(QStringLiteral("count")), -3LL);
        QCOMPARE(again.getStringList(QStringLiteral("nav_slots_v2")), QStringList({QStringLiteral("[0,1,2,6]")}));
        QCOMPARE(again.path(), path);
    }

    void iniWriteThatCannotReachTheFileReportsFailureAndIsNotKept() {
        // The file's place is taken by a folder, so nothing can be saved there (even as root).
        const QString path = freshDir() + QStringLiteral("/preferences.ini");
        // Creates a folder named exactly like the ini file, so opening that path for writing must
        // fail.
        QVERIFY(QDir().mkpath(path));
        SettingsPreferences p(path);
        QVERIFY(!p.setString(QStringLiteral("k"), QStringLiteral("v")));
        // The value must not linger in memory after the failed save. Otherwise it would appear to
        // be stored until the next restart.
        QCOMPARE(p.getString(QStringLiteral("k")), std::nullopt);
        QVERIFY(!p.containsKey(QStringLiteral("k")));
        // Once the place is free again, writes succeed and only they reach the file.
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(p.setString(QStringLiteral("k2"), QStringLiteral("v2")));
        SettingsPreferences reread(path);
        // Only the later key is in the file. If the failed write had stayed queued, "k" would have
        // been saved together with "k2".
        QCOMPARE(reread.keys(), QStringList({QStringLiteral("k2")}));
    }

    void inMemoryWriteFailureChangesNothing() {
        InMemoryPreferences p;
        QVERIFY(p.setString(QStringLiteral("k"), QStringLiteral("old")));
        p.setFailWrites(true);
        // The write is refused over an existing value, then for a new key, then as a removal.
        // Afterwards the old value must still be there and the new key must not.
        QVERIFY(!p.setString(QStringLiteral("k"), QStringLiteral("new")));
        QVERIFY(!p.setBool(QStringLiteral("b"), true));
        QVERIFY(!p.remove(QStringLiteral("k")));
        QCOMPARE(p.getString(QStringLiteral("k")), QStringLiteral("old"));
        QVERIFY(!p.containsKey(QStringLiteral("b")));
        p.setFailWrites(false);
        QVERIFY(p.setString(QStringLiteral("k"), QStringLiteral("new")));
        QCOMPARE(p.getString(QStringLiteral("k")), QStringLiteral("new"));
    }

    void defaultIsTheIniFileOfTheDataFolder() {
        // Test mode points Qt's standard folders at separate test locations. It has to be switched
        // on before the default store is created, or the test would work with the user's real data
        // folder.
        QStandardPaths::setTestModeEnabled(true);
        const std::shared_ptr<Preferences> prefs = Preferences::createDefault();
        // The cast gives null for any other kind of store, so the next check proves that the
        // default is file based before its path is read.
        auto *settings = dynamic_cast<SettingsPreferences *>(prefs.get());
        QVERIFY(settings);
        QVERIFY(settings->path().endsWith(QStringLiteral("/preferences.ini")));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
