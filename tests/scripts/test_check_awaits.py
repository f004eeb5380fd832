#!/usr/bin/env python3
"""The await checker on small coroutines: each case is a body and whether it is a finding."""
import importlib.util
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
spec = importlib.util.spec_from_file_location("check_awaits", os.path.join(ROOT, "scripts", "check_awaits.py"))
checker = importlib.util.module_from_spec(spec)
spec.loader.exec_module(checker)

CASES = [
    ("a member after a wait", True, """
QCoro::Task<> Screen::load() {
    const QList<Row> rows = co_await m_repo->rows();
    m_rows = rows;
}"""),
    ("a member after a wait and the guard", False, """
QCoro::Task<> Screen::load() {
    const AwaitGuard guard(this);
    const QList<Row> rows = co_await m_repo->rows();
    if (!guard) co_return;
    m_rows = rows;
}"""),
    ("the guard asked before the wait only", True, """
QCoro::Task<> Screen::load() {
    const AwaitGuard guard(this);
    if (!guard) co_return;
    const QList<Row> rows = co_await m_repo->rows();
    m_rows = rows;
}"""),
    ("a guard that does not watch this", True, """
QCoro::Task<> Service::remove() {
    const AwaitGuard guard(m_db);
    co_await call.execute();
    if (!guard) co_return;
    broadcast(m_db);
}"""),
    ("the client copied before the wait", False, """
QCoro::Task<> Service::remove() {
    SupabaseClient *const db = m_db;
    const AwaitGuard guard(db);
    co_await call.execute();
    guard.require();
    co_await db->from(QStringLiteral("t")).execute();
}"""),
    ("the client without its guard", True, """
QCoro::Task<> remove(SupabaseClient *db) {
    co_await call.execute();
    co_await db->from(QStringLiteral("t")).execute();
}"""),
    ("the target of an awaited assignment", True, """
QCoro::Task<> Screen::load() {
    m_rows = co_await fetchRows();
}"""),
    ("a handle in the condition of an awaited assignment", False, """
QCoro::Task<> settle(SupabaseClient *client, QStringList ids) {
    const AwaitGuard guard(client);
    Settlement s = Settlement::CleanedUp;
    if (guard && client) s = co_await settleFailedSend(client, ids);
}"""),
    ("members used inside the awaited call itself", False, """
QCoro::Task<> Screen::load() {
    const QList<Row> rows = co_await m_repo->rows(m_storeId);
    co_return;
}"""),
    ("a QPointer self after a wait", True, """
QCoro::Task<> Screen::load(QPointer<Screen> self) {
    co_await sleepFor(10ms);
    self->m_done = true;
}"""),
    ("a QPointer self with its guard", False, """
QCoro::Task<> Screen::load(QPointer<Screen> self) {
    const AwaitGuard guard(self);
    co_await sleepFor(10ms);
    if (!guard) co_return;
    self->m_done = true;
}"""),
    ("another path's wait that returns", False, """
QCoro::Task<int> Printer::send(bool kick) {
    if (kick) co_return co_await m_raw.kick();
    co_return co_await m_raw.send();
}"""),
    ("a wait in a branch that returns", False, """
QCoro::Task<QList<Row>> Repo::rows(bool live) const {
    SupabaseClient *const db = m_db;
    const AwaitGuard guard(m_dbAlive);
    if (live) {
        const QList<Row> fresh = co_await evaluate();
        co_return fresh;
    }
    co_return co_await db->from(QStringLiteral("t")).execute();
}"""),
    ("a wait in a branch that goes on", True, """
QCoro::Task<> Repo::rows(bool live) const {
    SupabaseClient *const db = m_db;
    const AwaitGuard guard(m_dbAlive);
    if (live) {
        co_await evaluate();
    }
    co_await db->from(QStringLiteral("t")).execute();
}"""),
    ("a handler after a try that returns", True, """
QCoro::Task<int> Screen::load() {
    try {
        const int n = co_await count();
        co_return n;
    } catch (...) {
        m_failed = true;
    }
    co_return 0;
}"""),
    ("a wait in one branch, a use in the other", False, """
QCoro::Task<> Screen::undo(bool online) {
    if (online) {
        co_await rollback();
    } else {
        m_rows.clear();
    }
}"""),
    ("a wait in one branch, a use after both", True, """
QCoro::Task<> Screen::undo(bool online) {
    if (online) {
        co_await rollback();
    } else {
        m_rows.clear();
    }
    m_done = true;
}"""),
    ("a wait in one branch, a use in an else if", False, """
QCoro::Task<> Screen::claim(bool free, bool taken) {
    if (free) {
        co_await insert();
    } else if (taken) {
        m_lost = true;
    } else {
        m_rows.clear();
    }
}"""),
    ("a comment and a string do not count", False, """
QCoro::Task<> Screen::load() {
    co_await sleepFor(10ms);
    // m_rows is not touched here
    qDebug() << "this m_rows";
}"""),
    ("a plain lambda after the wait captures this", True, """
QCoro::Task<> Screen::load() {
    co_await sleepFor(10ms);
    QTimer::singleShot(0, [this] { });
}"""),
    ("a wait inside a nested lambda is its own", False, """
void Screen::start() {
    auto run = [](Screen *s) -> QCoro::Task<> { co_await sleepFor(1ms); };
    m_started = true;
}"""),
    ("a repository the coroutine holds a share of", False, """
QCoro::Task<> Screen::save() {
    const AwaitGuard guard(this);
    std::shared_ptr<Repository> repo = m_repo;
    co_await repo->save();
    if (!guard) co_return;
    co_await repo->reload();
}"""),
    ("a repository shared in by a parameter", False, """
QCoro::Task<> loop(std::shared_ptr<Repository> repo, std::shared_ptr<Flag> stop) {
    co_await repo->poll();
    co_await repo->poll();
}"""),
    ("a QPointer self captured by a lambda after a wait", False, """
QCoro::Task<> Screen::load(QPointer<Screen> self) {
    co_await sleepFor(10ms);
    auto open = [self](const QString &link) { if (self) self->open(link); };
}"""),
    ("a repository held by a raw pointer", True, """
QCoro::Task<> save(Repository *repo) {
    co_await repo->save();
    co_await repo->reload();
}"""),
    ("a client taken afresh after the wait", False, """
QCoro::Task<> save(Repository *repo) {
    SupabaseClient *db = client();
    co_await repo->save();
    db = client();
    co_await db->rpc(name).execute();
}"""),
    ("a client kept from before the wait", True, """
QCoro::Task<> save(Repository *repo) {
    SupabaseClient *db = client();
    co_await repo->save();
    co_await db->rpc(name).execute();
}"""),
    ("a service that keeps a share of itself", False, """
QCoro::Task<> Service::sync() {
    auto self = shared_from_this();
    co_await m_db->rpc(name).execute();
    m_synced = true;
}"""),
    ("a client reference used after a wait", True, """
QCoro::Task<> Repo::toggle() {
    SupabaseClient &client = db(*m_services);
    co_await client.from(QStringLiteral("t")).update(v).execute();
    co_await client.from(QStringLiteral("t")).select().execute();
}"""),
    ("a client reference after a wait and a guard watching it", False, """
QCoro::Task<> Repo::toggle() {
    SupabaseClient &client = db(*m_services);
    const AwaitGuard live(this, &client);
    co_await client.from(QStringLiteral("t")).update(v).execute();
    live.require();
    co_await client.from(QStringLiteral("t")).select().execute();
}"""),
    ("a client reference with a guard watching only this", True, """
QCoro::Task<> Repo::toggle() {
    const AwaitGuard guard(this);
    SupabaseClient &client = db(*m_services);
    co_await client.from(QStringLiteral("t")).update(v).execute();
    guard.require();
    co_await client.from(QStringLiteral("t")).select().execute();
}"""),
    ("an auto reference to the client used after a wait", True, """
QCoro::Task<> load(AppServices *services) {
    auto &c = db(*services);
    const QJsonArray rows = co_await rowsOf(c.from(QStringLiteral("a")));
    const QJsonArray more = co_await rowsOf(c.from(QStringLiteral("b")));
}"""),
    ("a client reference taken after the wait", False, """
QCoro::Task<> Repo::list() const {
    const AwaitGuard guard(this);
    const QString store = co_await storeId();
    guard.require();
    SupabaseClient &client = clientOf(m_services);
    PostgrestQuery q = client.from(QStringLiteral("t"));
}"""),
    ("a reference to something that is not a client", False, """
QCoro::Task<> load(Rows &rows) {
    auto &list = rows.items();
    co_await step();
    list.clear();
}"""),
    # A loop comes round: what its next pass touches before its own wait follows the last pass's wait.
    ("a client reference used again when the loop comes round", True, """
QCoro::Task<> Repo::sync(QStringList ids) {
    SupabaseClient &client = db(*m_services);
    for (const QString &id : ids) {
        PostgrestQuery q = client.from(QStringLiteral("t")).eq(QStringLiteral("id"), id);
        co_await q.execute();
    }
}"""),
    ("a client pointer in the awaited call of a loop", True, """
QCoro::Task<> remove(SupabaseClient *db, QStringList ids) {
    for (const QString &id : ids) co_await db->rpc(id).execute();
}"""),
    ("a loop that asks the guard after each wait", False, """
QCoro::Task<> Repo::sync(QStringList ids) {
    SupabaseClient &client = db(*m_services);
    const AwaitGuard live(this, &client);
    for (const QString &id : ids) {
        PostgrestQuery q = client.from(QStringLiteral("t")).eq(QStringLiteral("id"), id);
        co_await q.execute();
        live.require();
    }
}"""),
    ("a loop that asks the guard at the top of each pass", False, """
QCoro::Task<> remove(SupabaseClient *db, QStringList ids) {
    const AwaitGuard live(db);
    for (const QString &id : ids) {
        if (!live) co_return;
        co_await db->rpc(id).execute();
    }
}"""),
    ("a loop whose condition asks the guard", False, """
QCoro::Task<> Screen::poll() {
    const AwaitGuard guard(this);
    while (guard && m_running) {
        co_await sleepFor(10ms);
    }
}"""),
    ("a loop left after its wait", False, """
QCoro::Task<> remove(SupabaseClient *db, QStringList ids) {
    for (const QString &id : ids) {
        if (id.isEmpty()) continue;
        PostgrestQuery q = db->from(id);
        co_await q.execute();
        break;
    }
}"""),
    ("a wait in a branch of a loop that returns", False, """
QCoro::Task<> Screen::save(QStringList ids) {
    for (const QString &id : ids) {
        m_seen.append(id);
        if (id == last) {
            co_await store(id);
            co_return;
        }
    }
}"""),
    ("a member at the top of a do loop", True, """
QCoro::Task<> Screen::poll() {
    do {
        m_count += 1;
        co_await sleepFor(10ms);
    } while (more());
}"""),
    ("a member in a for loop's condition", True, """
QCoro::Task<> Screen::step() {
    for (int i = 0; i < m_count; ++i) co_await advance(i);
}"""),
    ("a member range walked across waits", True, """
QCoro::Task<> Screen::saveAll() {
    for (const Row &row : m_rows) co_await store(row.id);
}"""),
    ("a member at the top of an outer loop, the wait in the inner one", True, """
QCoro::Task<> Screen::sync(QList<QStringList> batches) {
    for (const QStringList &batch : batches) {
        m_done.clear();
        for (const QString &id : batch) co_await store(id);
    }
}"""),
    ("a guard made in each pass of a loop", True, """
QCoro::Task<> Repo::sync(QStringList ids) {
    SupabaseClient &client = db(*m_services);
    for (const QString &id : ids) {
        const AwaitGuard live(&client);
        co_await client.from(id).execute();
    }
}"""),
    ("a field of another kind named services", False, """
struct Outputs {
    PrintServices services;
};
QCoro::Task<> print(std::shared_ptr<Outputs> outputs) {
    co_await step();
    co_await render(outputs->services);
}"""),
    # A client handed on after a wait: the helper works on whatever the handle names by then.
    ("a client reference handed to a helper after a wait", True, """
QCoro::Task<> Repo::toggle(QStringList ids) {
    SupabaseClient &client = db(*m_services);
    co_await client.from(QStringLiteral("t")).update(v).execute();
    co_await mirror(&client, ids);
}"""),
    ("a client reference handed on after a wait and a guard watching it", False, """
QCoro::Task<> Repo::toggle(QStringList ids) {
    SupabaseClient &client = db(*m_services);
    const AwaitGuard live(&client);
    co_await client.from(QStringLiteral("t")).update(v).execute();
    if (!live) co_return;
    co_await mirror(&client, ids);
}"""),
    ("a client pointer handed to a helper after a wait", True, """
QCoro::Task<> remove(SupabaseClient *db, QString id) {
    co_await call.execute();
    co_await mirror(db, id);
}"""),
    ("the address of a local value handed on after a wait", False, """
QCoro::Task<> load(SupabaseClient *db) {
    QList<Row> rows;
    co_await fill(&rows);
    co_await store(&rows);
}"""),
    ("a client shared in handed on after a wait", False, """
QCoro::Task<> load(std::shared_ptr<SupabaseClient> client, QStringList ids) {
    co_await step();
    co_await mirror(client.get(), ids);
}"""),
    ("a client parameter of a lambda made after the guard was asked", False, """
QCoro::Task<> load(AppServices *services) {
    const AwaitGuard live(services);
    co_await step();
    if (!live) co_return;
    auto fetch = [](SupabaseClient *client) -> QCoro::Task<> { co_await client->rpc(name).execute(); };
}"""),
    # The services of a root hold the client: a pointer to them may name freed ones after a wait.
    ("the services pointer used after a wait", True, """
QCoro::Task<> readToday(std::shared_ptr<TodayRead> r, AppServices *services) {
    const std::optional<QString> store = co_await resolveStoreId(services);
    PostgrestQuery q = db(*services).from(kTickets);
}"""),
    ("the services pointer after a wait and a guard watching it", False, """
QCoro::Task<> readToday(std::shared_ptr<TodayRead> r, AppServices *services) {
    const AwaitGuard live(services);
    const std::optional<QString> store = co_await resolveStoreId(services);
    live.require();
    PostgrestQuery q = db(*services).from(kTickets);
}"""),
    ("the services pointer captured by a lambda made after a wait", True, """
QCoro::Task<> read(AppServices *services) {
    co_await step();
    const auto fetch = [services](int from) { return page(services, from); };
}"""),
    ("the services pointer a watch keeps, after a wait", True, """
struct Watch {
    AppServices *services = nullptr;
    bool closed = false;
};
QCoro::Task<> startWatch(std::shared_ptr<Watch> w) {
    co_await refresh(w);
    if (w->closed) co_return;
    SupabaseClient &client = db(*w->services);
}"""),
    ("the services pointer a watch keeps, after a wait and a guard of their token", False, """
struct Watch {
    AppServices *services = nullptr;
    std::weak_ptr<const int> servicesAlive;
};
QCoro::Task<> startWatch(std::shared_ptr<Watch> w) {
    const AwaitGuard live(w->servicesAlive);
    co_await refresh(w);
    if (w->closed || !live) co_return;
    SupabaseClient &client = db(*w->services);
}"""),
]

# The owner's own names used bare: a header declaring the class, a body, and whether it is a finding.
SCREEN = """
class Screen : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int count READ count)
public:
    explicit Screen(QWidget *parent = nullptr);
    static QString title();
    int count() const;
    QCoro::Task<> load();
    QCoro::Task<> save(QString store);
Q_SIGNALS:
    void changed();
private:
    void refresh();
    static int s_made;
    Ui::Screen *ui = nullptr;
    QString store;
    QHash<QString, int> counts, totals;
    std::function<void(int)> onPicked;
};
"""
SERVICE = """
class Base {
public:
    void notify();
private:
    void hidden();
};
class Service : public Base {
public:
    QCoro::Task<> sync();
    static QCoro::Task<> sweep();
    SupabaseClient *client() const;
};
"""
MEMBER_CASES = [
    ("a member called bare after a wait", True, SCREEN, """
QCoro::Task<> Screen::load() {
    co_await sleepFor(10ms);
    refresh();
}"""),
    ("a signal emitted bare after a wait", True, SCREEN, """
QCoro::Task<> Screen::load() {
    co_await sleepFor(10ms);
    emit changed();
}"""),
    ("a field without a prefix after a wait", True, SCREEN, """
QCoro::Task<> Screen::load() {
    const QString text = co_await fetchText();
    ui->title->setText(text);
}"""),
    ("a field read bare after a wait", True, SCREEN, """
QCoro::Task<> Screen::load() {
    co_await sleepFor(10ms);
    const QString copied = store;
}"""),
    ("the second of two fields declared together", True, SCREEN, """
QCoro::Task<> Screen::load() {
    co_await sleepFor(10ms);
    totals.clear();
}"""),
    ("a field of a type with a call in its template", True, SCREEN, """
QCoro::Task<> Screen::load() {
    co_await sleepFor(10ms);
    if (onPicked) onPicked(1);
}"""),
    ("bare members after the guard", False, SCREEN, """
QCoro::Task<> Screen::load() {
    const AwaitGuard guard(this);
    co_await sleepFor(10ms);
    if (!guard) co_return;
    refresh();
    emit changed();
    ui->title->clear();
}"""),
    ("bare members before the wait", False, SCREEN, """
QCoro::Task<> Screen::load() {
    refresh();
    const QString copied = store;
    co_await sleepFor(10ms);
}"""),
    ("a parameter named as a field", False, SCREEN, """
QCoro::Task<> Screen::save(QString store) {
    co_await sleepFor(10ms);
    qDebug() << store;
}"""),
    ("a local named as a field", False, SCREEN, """
QCoro::Task<> Screen::load() {
    const QString store = co_await fetchText();
    qDebug() << store;
}"""),
    ("a binding named as a field", False, SCREEN, """
QCoro::Task<> Screen::load() {
    const auto [store, counts] = co_await fetchBoth();
    qDebug() << store << counts;
}"""),
    ("a static member after a wait", False, SCREEN, """
QCoro::Task<> Screen::load() {
    co_await sleepFor(10ms);
    qDebug() << title() << s_made;
}"""),
    ("a member of another object", False, SCREEN, """
QCoro::Task<> Screen::load() {
    Screen *const other = m_other;
    co_await sleepFor(10ms);
    other.refresh();
    Screen::title();
}"""),
    ("a method named, not called", False, SCREEN, """
QCoro::Task<> Screen::load() {
    co_await sleepFor(10ms);
    const auto slot = &Screen::refresh;
}"""),
    ("a free function of a member's name", False, SCREEN, """
QCoro::Task<> load(Row row) {
    co_await sleepFor(10ms);
    refresh();
    const QString copied = store;
}"""),
    ("a class the file does not know", False, "", """
QCoro::Task<> Other::load() {
    co_await sleepFor(10ms);
    refresh();
}"""),
    ("a wait in a branch without braces, a member called in its else", False, SCREEN, """
QCoro::Task<> Screen::save(QString store) {
    if (store.isEmpty()) co_await load();
    else refresh();
}"""),
    ("a wait in a branch without braces, a member called after it", True, SCREEN, """
QCoro::Task<> Screen::save(QString store) {
    if (store.isEmpty()) co_await load();
    refresh();
}"""),
    ("a member a base declares", True, SERVICE, """
QCoro::Task<> Service::sync() {
    co_await sleepFor(10ms);
    notify();
}"""),
    ("the client reached through a member", True, SERVICE, """
QCoro::Task<> Service::sync() {
    co_await sleepFor(10ms);
    co_await client()->rpc(name).execute();
}"""),
    ("a static member function's own body", False, SERVICE, """
QCoro::Task<> Service::sweep() {
    co_await sleepFor(10ms);
    notify();
}"""),
    ("a service that keeps a share of itself calls bare", False, SERVICE, """
QCoro::Task<> Service::sync() {
    auto self = shared_from_this();
    co_await sleepFor(10ms);
    notify();
}"""),
    ("a member defined in its class", True, "", """
class Screen : public QWidget {
public:
    QCoro::Task<> load() {
        co_await sleepFor(10ms);
        refresh();
    }
private:
    void refresh();
};"""),
    ("a coroutine lambda that captures this calls bare", True, SCREEN, """
void Screen::start() {
    auto run = [this]() -> QCoro::Task<> {
        co_await sleepFor(10ms);
        refresh();
    };
}"""),
    ("a coroutine lambda that captures nothing", False, SCREEN, """
void Screen::start() {
    auto run = [](Screen *screen) -> QCoro::Task<> {
        co_await sleepFor(10ms);
        refresh(screen);
    };
}"""),
    ("a lambda made after a wait takes this by default", True, SCREEN, """
QCoro::Task<> Screen::load() {
    co_await sleepFor(10ms);
    QTimer::singleShot(0, [&] { refresh(); });
}"""),
    ("a lambda made after a wait by default uses only locals", False, SCREEN, """
QCoro::Task<> Screen::load() {
    const int rows = co_await fetchCount();
    QTimer::singleShot(0, [=] { qDebug() << rows; });
}"""),
]

# The double-destroyed temporaries: a co_await and whether it makes an object inside itself.
TEMPORARY_CASES = [
    ("a literal text handed to the awaited call", True, 'co_await decide(QStringLiteral("ot"), id);'),
    ("a call's result handed to the awaited call", True, "co_await send(client, topicOf(storeId), payload);"),
    ("a braced value handed to the awaited call", True, "co_await write({key, &list, limit});"),
    ("a lambda handed to the awaited call", True, "co_await readPages(std::move(fetch), [&rows](const QJsonArray &p) { rows = p; });"),
    ("a braced awaiter", True, "const bool fired = co_await FixAwaiter{fix};"),
    ("a coroutine lambda called in place", True, "co_await [](Container *c) -> QCoro::Task<> { co_return; }(container);"),
    ("named values, members and moves", False, "co_await decide(decision, m_storeId, self->m_id, *shiftId, std::move(reason), rows[0]);"),
    ("numbers, arithmetic and a choice between names", False, "co_await fetch(from, from + kPageSize - 1, live ? kShort : kLong, 10s, true);"),
    ("arguments of a builder before the awaited call", False, 'co_await db->rpc(QStringLiteral("f"), params).execute();'),
    ("a named task", False, "co_await std::move(decided);"),
    ("a literal in a comment or a text", False, 'co_await decide(name /* QStringLiteral("x") */, text);'),
]


# Members a Qt base declares, read from a planted include folder: (case, body, a finding).
QT_HEADERS = {
    "QtCore/qobject.h": """
class Q_CORE_EXPORT QObject {
    Q_OBJECT
public:
    void deleteLater();
    static QMetaObject::Connection connect(const QObject *sender, const char *signal, const QObject *receiver,
                                           const char *member, Qt::ConnectionType = Qt::AutoConnection);
    QMetaObject::Connection connect(const QObject *sender, const char *signal, const char *member) const;
Q_SIGNALS:
    void destroyed(QObject * = nullptr);
private:
    void doSetObjectName(const QString &name);
};""",
    "QtWidgets/qwidget.h": """
class Q_WIDGETS_EXPORT QWidget : public QObject, public QPaintDevice {
public:
    QT_DEPRECATED_VERSION_X_6_0("use screen()") int x() const;
public Q_SLOTS:
    void update();
protected:
    void setVisible(bool visible);
};""",
}
QT_CASES = [
    ("a Qt base's slot called bare after a wait", True, "update();"),
    ("a Qt base's base's method called bare after a wait", True, "deleteLater();"),
    ("a Qt base's protected method called bare after a wait", True, "setVisible(false);"),
    ("a Qt base's method behind a macro called bare after a wait", True, "qDebug() << x();"),
    ("a Qt base's static overload called bare after a wait", False, "connect(a, b, c, d);"),
    ("a Qt base's private method", False, "doSetObjectName(name);"),
]


def qt_runs():
    with tempfile.TemporaryDirectory() as folder:
        for path, text in QT_HEADERS.items():
            os.makedirs(os.path.join(folder, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(folder, path), "w", encoding="utf-8") as f:
                f.write(text)
        classes = checker.learn_qt_bases(checker.learn(["class Panel : public QWidget { QCoro::Task<> load(); };"]),
                                         [folder])
    body = "QCoro::Task<> Panel::load() {\n    co_await sleepFor(10ms);\n    %s\n}"
    return [(name, expected, checker.findings("case.cpp", body % line, classes)) for name, expected, line in QT_CASES]


def main() -> int:
    failed = 0
    runs = [(name, expected, checker.findings("case.cpp", body)) for name, expected, body in CASES]
    runs += [(name, expected, checker.findings("case.cpp", body, checker.learn([header, body])))
             for name, expected, header, body in MEMBER_CASES]
    runs += [(name, expected, checker.temporaries("case.cpp", "QCoro::Task<> f() {\n    %s\n}" % line))
             for name, expected, line in TEMPORARY_CASES]
    runs += qt_runs()
    for name, expected, found in runs:
        if bool(found) != expected:
            failed += 1
            print(f"FAIL {name}: expected {'a finding' if expected else 'none'}, got {found}")
        else:
            print(f"PASS {name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
