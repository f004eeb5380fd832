// The kitchen repository against the local back end: which tickets the board reads, the state
// changes and their mirror on the session lines, the kitchen's note, today's tickets and the
// cancellation notices. Rows are made as superuser, as the send functions would leave them.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "core/repositories/kitchen_repository.h"
#include "core/services/realtime_channel.h"
#include "core/services/realtime_client.h"
#include "core/providers/session_provider.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"

namespace {

// Drives the repository as a signed-in cook of one store against a running database and its API,
// and compares what the board shows with what the tables hold. SQL run through m_db puts the rows
// in place, the repository reads or changes them through the device's client, and the result is
// checked in the lists a stream delivered or by SQL again. Back end, accounts, device and
// repository are made once and shared; tickets and notices are deleted before each test, while
// table sessions and their lines stay.
constexpr int kWaitMs = 20000;

// Starts the task, runs it to its end and fails the test if it threw or took longer than 20
// seconds. It declares var in the surrounding scope, so a name can be used once per scope.
// QVERIFY2 returns from the function on failure, so the macro fits only a function returning void.
// It expands to several statements and cannot be the body of an if without braces.
#define AWAIT(var, task)                                                  \
    auto var = startTask(task);                                           \
    QVERIFY2(waitDone(var, kWaitMs), "the task did not finish: " #task); \
    QVERIFY2(!var->error, qPrintable(QStringLiteral(#task " failed: ") + var->errorText()))

// Everything a ticket stream delivered.
struct Watch {
    std::shared_ptr<QList<QList<TicketWithItems>>> lists = std::make_shared<QList<QList<TicketWithItems>>>();
    StreamSubscription sub;
    explicit Watch(const Stream<QList<TicketWithItems>> &stream) {
        // The listener captures this copy of the shared pointer instead of this, so it holds no
        // pointer to the Watch and keeps the lists alive by itself.
        auto lists = this->lists;
        sub = stream.listen([lists](const QList<TicketWithItems> &l) { lists->append(l); });
    }
    ~Watch() { sub.cancel(); }
    QList<TicketWithItems> last() const { return lists->isEmpty() ? QList<TicketWithItems>() : lists->last(); }
    // Waits for a list after the ones seen so far.
    bool next(int seen) const {
        // Counts lists since the start, not since the last call: next(1) returns once there are
        // two, and at once if there already are. A board's first list is the empty one, so next(1)
        // waits for the first that carries what was read.
        return QTest::qWaitFor([&] { return lists->size() > seen; }, kWaitMs);
    }
};

QStringList labels(const QList<TicketWithItems> &list) {
    QStringList out;
    for (const TicketWithItems &t : list) out << t.ticket.tableLabel.value_or(QString());
    return out;
}

}  // namespace

// The repository lives across the tests and remembers lines it has read, so a test has to make
// tickets of its own instead of counting on an empty cache.
class TestKitchenRepositoryBackend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void aFreshStreamStartsEmpty();
    void windowRules();
    void aFailedReadOfTheOpenTablesKeepsTheirFinishedTickets();
    void waitingTicketsNeverDropOffABusyBoard();
    void linesArriveLateAndStayCached();
    void cancelledSessionLinesAreMarked();
    void startDoneReopenMirrorOnTheSessionLines();
    void tickingTheLastLineFinishesTheTicket();
    void untickingReopensOnlyThatLine();
    void updateStatusChoTouchesNoLine();
    void archiveBackdatesAndKeepsARunningTicket();
    void savingANoteKeepsTheModifiers();
    void todaysTicketsAreReadPageByPage();
    void anotherStoresTicketsNeverShow();
    void voidNotices();
    void orFiltersTakeTimestampsWithAnOffset();
    void aLineCannotJoinAnotherStoresTicket();

private:
    QString session(bool open);
    QString sessionLine(const QString &sessionId, const QString &status = QStringLiteral("da_gui"));
    QString ticket(const QString &label, const QString &status, const QString &sentAgo,
                   const QString &doneAgo = QString(), const QString &sessionId = QString(),
                   const QString &storeId = QString());
    QString line(const QString &ticketId, const QString &name, bool done = false, const QString &sessionItemId = QString(),
                 const QString &kitchenNote = QString());
    QJsonObject row(const QString &sql, const QString &id);
    KitchenRepository &repo() { return *m_repo; }

    // Members are destroyed last to first, so this order releases the repository before the device
    // it was built on, and both before the database session and the back end. cleanupTestCase
    // follows the same order by hand.
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<AppDevice> m_device;
    std::unique_ptr<KitchenRepository> m_repo;
    QString m_store, m_otherStore;
};

// One owner has two stores, and the cook is made a member of the first alone. The second store is
// there for rows the cook must neither see nor change.
void TestKitchenRepositoryBackend::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    PgFixture fixture(*m_db);
    const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ Lan"));
    const PgFixture::Account cook = fixture.account(QStringLiteral("Bếp Hùng"));
    const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán Lan"));
    const PgFixture::Store other = fixture.store(owner, QStringLiteral("Quán Khác"));
    QVERIFY(store.ok() && other.ok());
    m_store = store.id;
    m_otherStore = other.id;
    QVERIFY(fixture.addMember(store, cook, QStringLiteral("Bếp")));
    m_device = std::make_unique<AppDevice>(*m_backend);
    m_device->start();
    // Signed in as the cook, so the repository works with the rights of a member and not with
    // those of the superuser that prepares the rows.
    AWAIT(signedIn, m_device->signIn(cook.phone, cook.password));
    // A sign-in that ends without an exception can still be a refused one: the task's value is an
    // optional text, and a filled one is the reason for the refusal.
    QVERIFY2(!*signedIn->value, qPrintable(signedIn->value->value_or(QString())));
    m_repo = std::make_unique<KitchenRepository>(m_device->services());
}

void TestKitchenRepositoryBackend::init() {
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM kitchen_tickets")).ok);
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM void_audit_logs")).ok);
}

void TestKitchenRepositoryBackend::cleanupTestCase() {
    m_repo.reset();
    m_device.reset();
    m_db.reset();
    m_backend.reset();
}

QString TestKitchenRepositoryBackend::session(bool open) {
    const PgResult r = m_db->exec(QStringLiteral("INSERT INTO ban_sessions (store_id, status) VALUES ($1, 'open') RETURNING id"),
                                  {m_store});
    const QString id = r.scalar().toString();
    if (!open) m_db->exec(QStringLiteral("UPDATE ban_sessions SET status = 'closed' WHERE id = $1"), {id});
    return id;
}

QString TestKitchenRepositoryBackend::sessionLine(const QString &sessionId, const QString &status) {
    const PgResult r = m_db->exec(QStringLiteral("INSERT INTO ban_session_items (store_id, session_id, product_name, kitchen_status)"
                                                 " VALUES ($1, $2, 'Món', $3) RETURNING id"),
                                  {m_store, sessionId, status});
    return r.scalar().toString();
}

// Both ages are interval texts counted back from the database's clock, such as "14 minutes 50
// seconds". An empty doneAgo or sessionId is sent as NULL, and now() minus NULL leaves done_at
// NULL. The round is one more than the highest of the session, so a session's second ticket gets
// 2; without a session the comparison with NULL finds no row and the round is 1. An empty storeId
// means the cook's store.
QString TestKitchenRepositoryBackend::ticket(const QString &label, const QString &status, const QString &sentAgo,
                                             const QString &doneAgo, const QString &sessionId, const QString &storeId) {
    const PgResult r = m_db->exec(
        QStringLiteral("INSERT INTO kitchen_tickets (store_id, table_label, status, sent_at, done_at, session_id, round)"
                       " VALUES ($1, $2, $3, now() - $4::interval, now() - $5::interval, $6::uuid,"
                       " (SELECT coalesce(max(round), 0) + 1 FROM kitchen_tickets WHERE session_id = $6::uuid)) RETURNING id"),
        {storeId.isEmpty() ? m_store : storeId, label, status, sentAgo, doneAgo.isEmpty() ? QVariant() : QVariant(doneAgo),
         sessionId.isEmpty() ? QVariant() : QVariant(sessionId)});
    if (!r.ok) qWarning() << r.error;
    return r.scalar().toString();
}

// The store is copied from the ticket, so a line added to the other store's ticket belongs to that
// store too. For an unknown ticket the select finds nothing and no line is inserted.
QString TestKitchenRepositoryBackend::line(const QString &ticketId, const QString &name, bool done,
                                           const QString &sessionItemId, const QString &kitchenNote) {
    const PgResult r = m_db->exec(
        QStringLiteral("INSERT INTO kitchen_ticket_items (ticket_id, store_id, product_name, quantity, done, session_item_id,"
                       " kitchen_note) SELECT $1, store_id, $2, 1, $3, $4, $5 FROM kitchen_tickets WHERE id = $1 RETURNING id"),
        {ticketId, name, done, sessionItemId.isEmpty() ? QVariant() : QVariant(sessionItemId),
         kitchenNote.isEmpty() ? QVariant() : QVariant(kitchenNote)});
    if (!r.ok) qWarning() << r.error;
    return r.scalar().toString();
}

// The query has to take the id as $1. The whole row comes back as one JSON object, so a test can
// check a NULL column with isNull.
QJsonObject TestKitchenRepositoryBackend::row(const QString &sql, const QString &id) {
    return m_db->exec(QStringLiteral("SELECT to_jsonb(x) FROM (") + sql + QStringLiteral(") x"), {id}).object();
}

// A ticket is already waiting, yet the first list is empty and the ticket comes with the second.
// The other board tests lean on this when they wait with next(1) before they look.
void TestKitchenRepositoryBackend::aFreshStreamStartsEmpty() {
    const QString t = ticket(QStringLiteral("Bàn 1"), QStringLiteral("cho"), QStringLiteral("1 minute"));
    line(t, QStringLiteral("Phở bò"));
    Watch w(repo().watchActiveTickets());
    QVERIFY(w.next(1));
    QCOMPARE(w.lists->first(), QList<TicketWithItems>());
    QVERIFY(w.next(1));
    QCOMPARE(labels((*w.lists)[1]), QStringList{"Bàn 1"});
}

void TestKitchenRepositoryBackend::windowRules() {
    const QString open = session(true);
    const QString closed = session(false);
    struct Case {
        const char *label, *status, *sent, *done;
        QString sessionId;
    };
    // The cases lie on both sides of the limits. A waiting ticket stays for 4 hours after it was
    // sent, a finished or cancelled one for 15 minutes after done_at. A closed session removes a
    // finished ticket but not a waiting one, and a finished ticket without done_at has no age to
    // measure and stays.
    const QList<Case> cases{
        {"old waiting", "cho", "4 hours 1 second", "", {}},
        {"waiting", "cho", "3 hours 59 minutes", "", {}},
        {"done 14:50", "xong", "30 minutes", "14 minutes 50 seconds", open},
        {"done 15:01", "xong", "30 minutes", "15 minutes 1 second", open},
        {"done, closed session", "xong", "20 minutes", "1 minute", closed},
        {"waiting, closed session", "cho", "20 minutes", "", closed},
        {"cancelled 10 min", "huy", "40 minutes", "10 minutes", {}},
        {"cancelled 16 min", "huy", "40 minutes", "16 minutes", {}},
        {"done, no time", "xong", "10 minutes", "", {}},
        {"running", "dang_lam", "50 minutes", "", {}},
    };
    for (const Case &c : cases) {
        const QString t = ticket(QLatin1String(c.label), QLatin1String(c.status), QLatin1String(c.sent),
                                 QLatin1String(c.done), c.sessionId);
        QVERIFY(!t.isEmpty());
        // A ticket without lines is not shown, so without this a case could be missing from the
        // board for the wrong reason.
        line(t, QStringLiteral("Cơm"));
    }
    Watch w(repo().watchActiveTickets());
    QVERIFY(w.next(1));
    QVERIFY(w.next(1));
    // Ordered by state first, waiting, running, finished, cancelled, and then by sent time, oldest
    // first: "running" was sent 50 minutes ago and still follows a waiting ticket of 20 minutes.
    // Of the finished ones, the ticket sent 30 minutes ago comes before the one sent 10 minutes
    // ago.
    QCOMPARE(labels(w.last()), (QStringList{"waiting", "waiting, closed session", "running", "done 14:50", "done, no time",
                                            "cancelled 10 min"}));
}

// The open tables cannot be read (the server refuses it): a table's finished ticket stays for its
// 15 minutes, as nothing says the table has closed, and one of a closed table is gone once they can.
void TestKitchenRepositoryBackend::aFailedReadOfTheOpenTablesKeepsTheirFinishedTickets() {
    const QString open = session(true);
    const QString closed = session(false);
    for (const auto &[label, sessionId] : {std::pair{"done, open session", open}, std::pair{"done, closed session", closed}}) {
        const QString t = ticket(QLatin1String(label), QStringLiteral("xong"), QStringLiteral("20 minutes"), QStringLiteral("1 minute"),
                                 sessionId);
        QVERIFY(!t.isEmpty());
        line(t, QStringLiteral("Cơm"));
    }
    // Takes the read right from the role of signed-in users, so the request for the open sessions
    // fails while those for tickets and lines still work.
    QVERIFY(m_db->exec(QStringLiteral("REVOKE SELECT ON public.ban_sessions FROM authenticated")).ok);
    // A failed check returns from the function early; the guard gives the right back then as well,
    // or the tests after this one would run without it.
    auto grantBack = qScopeGuard([this] { m_db->exec(QStringLiteral("GRANT SELECT ON public.ban_sessions TO authenticated")); });
    {
        Watch w(repo().watchActiveTickets());
        QVERIFY(w.next(1));
        QStringList shown = labels(w.last());
        shown.sort();  // sent in the same millisecond, maybe
        QCOMPARE(shown, (QStringList{"done, closed session", "done, open session"}));
    }
    grantBack.dismiss();
    QVERIFY(m_db->exec(QStringLiteral("GRANT SELECT ON public.ban_sessions TO authenticated")).ok);
    Watch w(repo().watchActiveTickets());
    QVERIFY(w.next(1));
    QCOMPARE(labels(w.last()), QStringList{"done, open session"});
}

// Finished tickets are limited to the 50 sent last, and that limit must not count the waiting
// ones. The three waiting tickets are older than the 60 finished ones, so a single limit by sent
// time over both would push them off the board first.
void TestKitchenRepositoryBackend::waitingTicketsNeverDropOffABusyBoard() {
    // A second apart: tickets are ordered by the millisecond, and three quick inserts can share one.
    for (int i = 0; i < 3; ++i)
        line(ticket(QStringLiteral("old %1").arg(i), QStringLiteral("cho"), QStringLiteral("3 hours %1 seconds").arg(3 - i)), "Gà");
    // "done 00" was sent 60 minutes ago and "done 59" 1 minute ago. They were all finished 1
    // minute ago, so the 15 minutes let them through and the limit alone cuts.
    for (int i = 0; i < 60; ++i)
        line(ticket(QStringLiteral("done %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("xong"),
                    QStringLiteral("%1 minutes").arg(60 - i), QStringLiteral("1 minute")),
             "Gà");
    Watch w(repo().watchActiveTickets());
    QVERIFY(w.next(1));
    QVERIFY(w.next(1));
    const QStringList shown = labels(w.last());
    QCOMPARE(shown.mid(0, 3), (QStringList{"old 0", "old 1", "old 2"}));
    // 3 waiting tickets and 50 of the 60 finished ones. "done 00" to "done 09" are left out, so
    // the first finished ticket shown, at index 3, is "done 10".
    QCOMPARE(shown.size(), 53);
    // The 50 most recent finished ones, oldest first.
    QCOMPARE(shown[3], QStringLiteral("done 10"));
    QCOMPARE(shown.last(), QStringLiteral("done 59"));
}

// Three boards are opened in turn on one repository. The first finds a ticket without lines, and
// that empty answer must not be kept, or the second would miss the line added since. Lines once
// read are kept: the third board still shows "Phở" after its row is gone from the table.
void TestKitchenRepositoryBackend::linesArriveLateAndStayCached() {
    const QString t = ticket(QStringLiteral("Bàn 2"), QStringLiteral("cho"), QStringLiteral("1 minute"));
    {
        Watch w(repo().watchActiveTickets());
        QVERIFY(w.next(1));
        QVERIFY(w.next(1));
        QCOMPARE(w.last(), QList<TicketWithItems>());  // no lines yet: not shown
    }
    line(t, QStringLiteral("Phở"));
    {
        Watch w(repo().watchActiveTickets());
        QVERIFY(w.next(1));
        QVERIFY(w.next(1));
        QCOMPARE(labels(w.last()), QStringList{"Bàn 2"});
    }
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM kitchen_ticket_items WHERE ticket_id = $1"), {t}).ok);
    Watch w(repo().watchActiveTickets());
    QVERIFY(w.next(1));
    QVERIFY(w.next(1));
    QCOMPARE(labels(w.last()), QStringList{"Bàn 2"});
    QCOMPARE(w.last()[0].items[0].productName, QStringLiteral("Phở"));
}

// The mark comes from the order's side: a ticket line counts as cancelled when the session line it
// points to has the status "huy". The cancelled line stays in the list, even though it is ticked
// as well.
void TestKitchenRepositoryBackend::cancelledSessionLinesAreMarked() {
    const QString s = session(true);
    const QString gone = sessionLine(s, QStringLiteral("huy"));
    const QString kept = sessionLine(s);
    const QString t = ticket(QStringLiteral("Bàn 3"), QStringLiteral("dang_lam"), QStringLiteral("5 minutes"), {}, s);
    line(t, QStringLiteral("A"), true, gone);
    line(t, QStringLiteral("B"), false, kept);
    Watch w(repo().watchActiveTickets());
    QVERIFY(w.next(1));
    QVERIFY(w.next(1));
    // value(0) gives an empty ticket if the board is empty, so the size check below fails instead
    // of an index going out of range.
    const TicketWithItems shown = w.last().value(0);
    QCOMPARE(shown.items.size(), 2);
    for (const KitchenTicketItemModel &i : shown.items) QCOMPARE(i.isCancelled, i.productName == QLatin1String("A"));
}

// A change of the ticket's state has to reach the ticket, the ticks of its lines and the session
// lines behind them. The third session line is cancelled from the start and has to stay "huy"
// through the three steps; a mirror that wrote to the ticket's session lines without regard to
// their status would bring a cancelled dish back.
void TestKitchenRepositoryBackend::startDoneReopenMirrorOnTheSessionLines() {
    const QString s = session(true);
    const QString a = sessionLine(s), b = sessionLine(s), gone = sessionLine(s, QStringLiteral("huy"));
    const QString t = ticket(QStringLiteral("Bàn 4"), QStringLiteral("cho"), QStringLiteral("2 minutes"), {}, s);
    line(t, "A", false, a);
    line(t, "B", false, b);
    line(t, "C", false, gone);
    const QString statusOf = QStringLiteral("SELECT kitchen_status FROM ban_session_items WHERE id = $1");
    auto sessionStatus = [&](const QString &id) { return m_db->exec(statusOf, {id}).scalar().toString(); };
    auto ticketRow = [&] { return row(QStringLiteral("SELECT * FROM kitchen_tickets WHERE id = $1"), t); };
    auto doneLines = [&] {
        return m_db->exec(QStringLiteral("SELECT count(*) FROM kitchen_ticket_items WHERE ticket_id = $1 AND done"), {t})
            .scalar()
            .toInt();
    };

    AWAIT(started, repo().startTicket(t));
    QCOMPARE(ticketRow().value("status").toString(), QStringLiteral("dang_lam"));
    QVERIFY(!ticketRow().value("started_at").isNull());
    QCOMPARE(sessionStatus(a), QStringLiteral("dang_lam"));
    QCOMPARE(sessionStatus(gone), QStringLiteral("huy"));

    AWAIT(done, repo().doneTicket(t));
    QCOMPARE(ticketRow().value("status").toString(), QStringLiteral("xong"));
    QVERIFY(!ticketRow().value("done_at").isNull());
    // The count includes the line of the cancelled dish: finishing ticks the ticket's own lines
    // whatever the status of the session line is.
    QCOMPARE(doneLines(), 3);
    QCOMPARE(sessionStatus(b), QStringLiteral("xong"));
    QCOMPARE(sessionStatus(gone), QStringLiteral("huy"));

    // Reopening leads back to "dang_lam", not to "cho". done_at is cleared with it, as the ticket
    // is no longer finished, and the three ticks are taken away.
    AWAIT(reopened, repo().reopenTicket(t));
    QCOMPARE(ticketRow().value("status").toString(), QStringLiteral("dang_lam"));
    QVERIFY(ticketRow().value("done_at").isNull());
    QCOMPARE(doneLines(), 0);
    QCOMPARE(sessionStatus(a), QStringLiteral("dang_lam"));
    QCOMPARE(sessionStatus(gone), QStringLiteral("huy"));
}

// doneTicket is not called here. With A ticked, B is still open and the ticket stays "dang_lam",
// though A's session line is "xong" already. Ticking B leaves no open line, and toggleItemDone
// itself finishes the ticket and sets done_at.
void TestKitchenRepositoryBackend::tickingTheLastLineFinishesTheTicket() {
    const QString s = session(true);
    const QString a = sessionLine(s), b = sessionLine(s);
    const QString t = ticket(QStringLiteral("Bàn 5"), QStringLiteral("dang_lam"), QStringLiteral("2 minutes"), {}, s);
    const QString la = line(t, "A", false, a);
    const QString lb = line(t, "B", false, b);
    AWAIT(first, repo().toggleItemDone(la, t, true));
    QCOMPARE(row(QStringLiteral("SELECT status FROM kitchen_tickets WHERE id = $1"), t).value("status").toString(),
             QStringLiteral("dang_lam"));
    QCOMPARE(m_db->exec(QStringLiteral("SELECT kitchen_status FROM ban_session_items WHERE id = $1"), {a}).scalar().toString(),
             QStringLiteral("xong"));
    AWAIT(last, repo().toggleItemDone(lb, t, true));
    const QJsonObject after = row(QStringLiteral("SELECT status, done_at FROM kitchen_tickets WHERE id = $1"), t);
    QCOMPARE(after.value("status").toString(), QStringLiteral("xong"));
    QVERIFY(!after.value("done_at").isNull());
}

// Differs from reopenTicket, which unticks the whole ticket: here one line goes back, and the
// ticket with it, since it has an open line again. The other finished dish and the cancelled one
// keep their state.
void TestKitchenRepositoryBackend::untickingReopensOnlyThatLine() {
    const QString s = session(true);
    const QString hot = sessionLine(s), drink = sessionLine(s), gone = sessionLine(s, QStringLiteral("huy"));
    const QString t = ticket(QStringLiteral("Bàn 6"), QStringLiteral("xong"), QStringLiteral("9 minutes"),
                             QStringLiteral("1 minute"), s);
    m_db->exec(QStringLiteral("UPDATE ban_session_items SET kitchen_status = 'xong' WHERE id IN ($1, $2)"), {hot, drink});
    const QString lHot = line(t, "Cơm gà", true, hot);
    const QString lDrink = line(t, "Trà đá", true, drink);
    line(t, "Canh", true, gone);
    // A drink un-ticked under the drinks filter: the hot dish stays made.
    AWAIT(untick, repo().toggleItemDone(lDrink, t, false));
    const QJsonObject after = row(QStringLiteral("SELECT status, done_at FROM kitchen_tickets WHERE id = $1"), t);
    QCOMPARE(after.value("status").toString(), QStringLiteral("dang_lam"));
    QVERIFY(after.value("done_at").isNull());
    auto lineDone = [&](const QString &id) {
        return m_db->exec(QStringLiteral("SELECT done FROM kitchen_ticket_items WHERE id = $1"), {id}).scalar().toBool();
    };
    auto status = [&](const QString &id) {
        return m_db->exec(QStringLiteral("SELECT kitchen_status FROM ban_session_items WHERE id = $1"), {id}).scalar().toString();
    };
    QCOMPARE(lineDone(lDrink), false);
    QCOMPARE(lineDone(lHot), true);
    QCOMPARE(status(drink), QStringLiteral("dang_lam"));
    QCOMPARE(status(hot), QStringLiteral("xong"));
    QCOMPARE(status(gone), QStringLiteral("huy"));
}

// Putting a ticket back to "cho" changes the ticket's status but not its lines: the tick and the
// session line's "xong" stay, while reopenTicket resets both.
void TestKitchenRepositoryBackend::updateStatusChoTouchesNoLine() {
    const QString s = session(true);
    const QString a = sessionLine(s, QStringLiteral("xong"));
    const QString t = ticket(QStringLiteral("Bàn 7"), QStringLiteral("xong"), QStringLiteral("3 minutes"),
                             QStringLiteral("1 minute"), s);
    line(t, "A", true, a);
    AWAIT(back, repo().updateStatus(t, QStringLiteral("cho")));
    QCOMPARE(row(QStringLiteral("SELECT status FROM kitchen_tickets WHERE id = $1"), t).value("status").toString(),
             QStringLiteral("cho"));
    QCOMPARE(m_db->exec(QStringLiteral("SELECT bool_and(done) FROM kitchen_ticket_items WHERE ticket_id = $1"), {t}).scalar().toBool(),
             true);
    QCOMPARE(m_db->exec(QStringLiteral("SELECT kitchen_status FROM ban_session_items WHERE id = $1"), {a}).scalar().toString(),
             QStringLiteral("xong"));
}

// Archiving moves done_at a day back and leaves the status at "xong", which puts the ticket past
// its 15 minutes and off the board. A running ticket is still shown after the same call.
void TestKitchenRepositoryBackend::archiveBackdatesAndKeepsARunningTicket() {
    const QString done = ticket(QStringLiteral("xong"), QStringLiteral("xong"), QStringLiteral("5 minutes"), QStringLiteral("1 minute"));
    const QString running = ticket(QStringLiteral("dang_lam"), QStringLiteral("dang_lam"), QStringLiteral("5 minutes"));
    line(done, "A");
    line(running, "B");
    AWAIT(a1, repo().archiveTicket(done));
    AWAIT(a2, repo().archiveTicket(running));
    const QJsonObject r = row(QStringLiteral("SELECT status, extract(epoch FROM now() - done_at) AS age FROM kitchen_tickets"
                                             " WHERE id = $1"),
                              done);
    QCOMPARE(r.value("status").toString(), QStringLiteral("xong"));
    // 86400 seconds are one day. The minute of slack covers the time between the write and this
    // read.
    QVERIFY(std::abs(r.value("age").toDouble() - 86400) < 60);
    Watch w(repo().watchActiveTickets());
    QVERIFY(w.next(1));
    QVERIFY(w.next(1));
    QCOMPARE(labels(w.last()), QStringList{"dang_lam"});
}

// Modifiers may sit as a JSON list in the kitchen note, where a new note written over them would
// lose them. Saving therefore carries the list over to modifiers_json and stores the trimmed text
// as the note.
void TestKitchenRepositoryBackend::savingANoteKeepsTheModifiers() {
    const QString t = ticket(QStringLiteral("Bàn 8"), QStringLiteral("cho"), QStringLiteral("1 minute"));
    const QString list = QStringLiteral(R"([{"name":"Trân châu","type":"topping","qty":2}])");
    const QString l = line(t, "Trà sữa", false, {}, list);
    KitchenTicketItemModel item;
    item.id = l;
    item.ticketId = t;
    item.kitchenNote = list;
    AWAIT(saved, KitchenRepository::saveItemNote(&m_device->client(), item, QStringLiteral("  ít ngọt \n")));
    QJsonObject r = row(QStringLiteral("SELECT kitchen_note, modifiers_json FROM kitchen_ticket_items WHERE id = $1"), l);
    QCOMPARE(r.value("kitchen_note").toString(), QStringLiteral("ít ngọt"));
    QCOMPARE(r.value("modifiers_json").toString(), list);
    // The item now has what the first save stored. A note of blanks is stored as NULL, not as an
    // empty text, and the modifiers in their own column stay.
    item.kitchenNote = QStringLiteral("ít ngọt");
    item.modifiersJson = list;
    AWAIT(cleared, KitchenRepository::saveItemNote(&m_device->client(), item, QStringLiteral("   ")));
    r = row(QStringLiteral("SELECT kitchen_note, modifiers_json FROM kitchen_ticket_items WHERE id = $1"), l);
    QVERIFY(r.value("kitchen_note").isNull());
    QCOMPARE(r.value("modifiers_json").toString(), list);
}

void TestKitchenRepositoryBackend::todaysTicketsAreReadPageByPage() {
    // Today in local time (the tests run in Asia/Ho_Chi_Minh): from local midnight on.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO kitchen_tickets (store_id, status, sent_at)"
                                      " SELECT $1, 'xong', date_trunc('day', now() AT TIME ZONE 'Asia/Ho_Chi_Minh')"
                                      " AT TIME ZONE 'Asia/Ho_Chi_Minh' + (g || ' seconds')::interval FROM generate_series(1, 1005) g"),
                       {m_store})
                .ok);
    // The first AT TIME ZONE gives the local wall clock, date_trunc its midnight, and the second
    // turns that back into an instant. One second before it is still yesterday, so this ticket
    // must not be counted.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO kitchen_tickets (store_id, status, sent_at)"
                                      " VALUES ($1, 'xong', date_trunc('day', now() AT TIME ZONE 'Asia/Ho_Chi_Minh')"
                                      " AT TIME ZONE 'Asia/Ho_Chi_Minh' - interval '1 second')"),
                       {m_store})
                .ok);
    auto got = std::make_shared<QList<QList<KitchenTicketModel>>>();
    auto ended = std::make_shared<bool>(false);
    StreamSubscription sub = repo().watchAllTodayTickets().listen(
        [got](const QList<KitchenTicketModel> &l) { got->append(l); }, {}, [ended] { *ended = true; });
    QVERIFY(QTest::qWaitFor([&] { return *ended; }, kWaitMs));
    // One list of 1005 and not one list per page: the pages are joined before the listener is
    // called. The number also shows that yesterday's ticket was left out.
    QCOMPARE(got->size(), 1);
    QCOMPARE(got->first().size(), 1005);
}

void TestKitchenRepositoryBackend::anotherStoresTicketsNeverShow() {
    const QString mine = ticket(QStringLiteral("mine"), QStringLiteral("cho"), QStringLiteral("1 minute"));
    const QString theirs = ticket(QStringLiteral("theirs"), QStringLiteral("cho"), QStringLiteral("1 minute"), {}, {}, m_otherStore);
    line(mine, "A");
    line(theirs, "B");
    Watch w(repo().watchActiveTickets());
    QVERIFY(w.next(1));
    QVERIFY(w.next(1));
    QCOMPARE(labels(w.last()), QStringList{"mine"});
    // Writes naming another store's row do nothing there.
    AWAIT(start, repo().startTicket(theirs));
    // The call ended without an error: a change that reaches no row is not reported as a failure,
    // so the unchanged status is what proves that nothing was written.
    QCOMPARE(row(QStringLiteral("SELECT status FROM kitchen_tickets WHERE id = $1"), theirs).value("status").toString(),
             QStringLiteral("cho"));
}

void TestKitchenRepositoryBackend::voidNotices() {
    // A notice of 31 minutes ago is too old to be shown. With it in the table, the empty first
    // list shows that the age is checked, not just that there is nothing to read.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO void_audit_logs (store_id, void_type, reference_id, label, reason, details_json,"
                                      " created_at) VALUES ($1, 'void_item', 'x', 'Bàn 1 (Món: Cũ)', 'cũ', '[]',"
                                      " now() - interval '31 minutes')"),
                       {m_store})
                .ok);
    auto lists = std::make_shared<QList<QList<VoidNoticeModel>>>();
    StreamSubscription sub = watchVoidNotices(m_device->services(), m_store)
                                 .listen([lists](const QList<VoidNoticeModel> &l) { lists->append(l); });
    QVERIFY(QTest::qWaitFor([&] { return !lists->isEmpty(); }, kWaitMs));
    QCOMPARE(lists->last().size(), 0);
    // Heard live once the channel has joined.
    QVERIFY(QTest::qWaitFor([&] {
        // Looks for this store's channel by its name. A notice written before the channel has
        // joined might not be announced on it, and the last wait of this test would run out.
        for (const RealtimeChannelPtr &c : m_device->client().realtime().channels())
            if (c->name() == QStringLiteral("void_notices_") + m_store && c->state() == RealtimeChannel::State::Joined) return true;
        return false;
    }, kWaitMs));
    // Written only by the server's void function: a member's own write is refused.
    const QJsonObject notice{{"store_id", m_store},
                             {"void_type", "void_item"},
                             {"reference_id", "line-1"},
                             {"label", "Bàn 5 (Món: Phở bò)"},
                             {"requested_by_name", "Mai"},
                             {"approved_by_name", "Chủ Lan"},
                             {"reason", "Khách đổi món"},
                             {"amount", 50000},
                             {"details_json", R"([{"product_name":"Phở bò","quantity":2,"subtotal":100000}])"}};
    // The notice is first sent through the cook's own client. The refusal is checked by the error
    // and again by the count, which shows that no row was left behind.
    auto forged = startTask(m_device->client().from(QStringLiteral("void_audit_logs")).insert(notice).execute());
    QVERIFY(waitDone(forged, kWaitMs));
    QVERIFY(forged->error);
    QCOMPARE(m_db->exec(QStringLiteral("SELECT count(*) FROM void_audit_logs WHERE reference_id = 'line-1'")).scalar().toInt(), 0);
    // jsonb_populate_record matches the notice's keys to the columns by name, so this row has the
    // same content as the one the cook was refused.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO void_audit_logs (store_id, void_type, reference_id, label, requested_by_name, "
                                      "approved_by_name, reason, amount, details_json) SELECT store_id, void_type, reference_id, "
                                      "label, requested_by_name, approved_by_name, reason, amount, details_json "
                                      "FROM jsonb_populate_record(NULL::void_audit_logs, $1::jsonb)"),
                       {QString::fromUtf8(QJsonDocument(notice).toJson(QJsonDocument::Compact))})
                .ok);
    QVERIFY(QTest::qWaitFor([&] { return !lists->last().isEmpty(); }, kWaitMs));
    const VoidNoticeModel n = lists->last().first();
    QCOMPARE(n.label, QStringLiteral("Bàn 5"));
    QCOMPARE(n.shortLabel(), QStringLiteral("❌ Huỷ ×2 \"Phở bò\""));
    QCOMPARE(n.approvedByName, QStringLiteral("Chủ Lan"));
    sub.cancel();
}

// The board's "or" filter carries a timestamp; written with its offset ("+00:00") the plus
// sign and the colons must reach the database as the value, not as query syntax.
void TestKitchenRepositoryBackend::orFiltersTakeTimestampsWithAnOffset() {
    // Finished five minutes ago and not "cho", so the first half of the filter does not match and
    // the timestamp alone decides.
    const QString t = ticket(QStringLiteral("vừa xong"), QStringLiteral("xong"), QStringLiteral("9 minutes"), QStringLiteral("5 minutes"));
    const auto stamp = [](qint64 secondsAgo) {
        return QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
               QStringLiteral("+00:00");
    };
    const auto read = [&](const QString &since) {
        const QString filter = QStringLiteral("status.eq.cho,") + PostgrestQuery::condition(QStringLiteral("done_at"), QStringLiteral("gte"), since);
        return startTask(m_device->client().from(QStringLiteral("kitchen_tickets")).select(QStringLiteral("id")).orFilter(filter).execute());
    };
    // 600 seconds back lies before the ticket's finish five minutes ago, so the ticket is found;
    // 60 seconds back lies after it, so the second read finds none. A filter that ignored the
    // timestamp would give both reads the same answer.
    auto hit = read(stamp(600));
    QVERIFY(waitDone(hit, kWaitMs));
    QVERIFY2(!hit->error, qPrintable(hit->errorText()));
    QCOMPARE(hit->value->data.toArray().size(), 1);
    QCOMPARE(hit->value->data.toArray()[0].toObject().value("id").toString(), t);
    auto miss = read(stamp(60));
    QVERIFY(waitDone(miss, kWaitMs));
    QVERIFY2(!miss->error, qPrintable(miss->errorText()));
    QCOMPARE(miss->value->data.toArray().size(), 0);
}

// The line names the cook's own store but the other store's ticket. A check of store_id alone
// would let it in; the ticket's store has to match as well.
void TestKitchenRepositoryBackend::aLineCannotJoinAnotherStoresTicket() {
    const QString theirs = ticket(QStringLiteral("theirs"), QStringLiteral("cho"), QStringLiteral("1 minute"), {}, {}, m_otherStore);
    QJsonObject row;
    row.insert(QStringLiteral("ticket_id"), theirs);
    row.insert(QStringLiteral("store_id"), m_store);
    row.insert(QStringLiteral("product_name"), QStringLiteral("Lén"));
    auto out = startTask(m_device->client().from(QStringLiteral("kitchen_ticket_items")).insert(row).execute());
    QVERIFY(waitDone(out, kWaitMs));
    QVERIFY(out->error);
    QCOMPARE(m_db->exec(QStringLiteral("SELECT count(*) FROM kitchen_ticket_items WHERE ticket_id = $1"), {theirs}).scalar().toInt(), 0);
    // A line written with only one of the two names gets the other.
    const QString mine = ticket(QStringLiteral("mine"), QStringLiteral("cho"), QStringLiteral("1 minute"));
    // Only name and qty are given. This SQL goes past the repository, so it is the database that
    // has to fill product_name and quantity from them.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO kitchen_ticket_items (ticket_id, store_id, name, qty) VALUES ($1, $2, 'Gỏi', 2)"),
                       {mine, m_store}).ok);
    const QJsonObject stored = m_db->exec(QStringLiteral("SELECT to_jsonb(i) FROM kitchen_ticket_items i WHERE ticket_id = $1"), {mine}).object();
    QCOMPARE(stored.value("product_name").toString(), QStringLiteral("Gỏi"));
    QCOMPARE(stored.value("quantity").toDouble(), 2.0);
}

MELVORA_BACKEND_TEST_MAIN(TestKitchenRepositoryBackend)
#include "test_kitchen_repository_backend.moc"
