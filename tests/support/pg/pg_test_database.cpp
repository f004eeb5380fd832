/*
 * Gives each test its own randomly named database and drops it afterwards. For a migrated one, the
 * constructor takes a lock shared by the whole cluster, makes the template if it is missing, and
 * copies it; an empty one comes straight from template0 without the lock. Administrative
 * statements run on short-lived sessions opened with the configured conninfo. Failures are passed
 * up as text, where an empty string means success, and end in the object's error.
 */
#include "tests/support/pg/pg_test_database.h"

#include "backend/migrate/migrator.h"
#include "tests/support/pg/pg_session.h"

#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Cluster-wide for every test: advisory locks are per database, so it is always taken on the
// admin database of MELVORA_TEST_PG.
constexpr const char *kTemplateLock = "7301958203476102914";

QByteArray adminConninfo() { return qgetenv("MELVORA_TEST_PG"); }

// Quotes a value for a libpq conninfo string. Backslashes are doubled first, otherwise those added
// before quotes would be doubled too: a'b becomes 'a\'b'.
QString quoteValue(const QString &v) {
    QString out = v;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + out + u'\'';
}

// Lower-case letters, digits and underscores only, so the name can stand unquoted in SQL. Sixteen
// random hex digits keep parallel tests from choosing the same one.
QString randomName() {
    static const char digits[] = "0123456789abcdef";
    QString name = QStringLiteral("mv_t_");
    for (int i = 0; i < 16; ++i) name += QLatin1Char(digits[QRandomGenerator::system()->bounded(16)]);
    return name;
}

// Makes the template when this migration set has none yet; the caller holds the lock.
QString ensureTemplate(const PgSession &admin, const QString &tpl, const SchemaFiles &files) {
    const PgResult exists = admin.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = $1"), {tpl});
    if (!exists.ok) return exists.error;
    if (!exists.rows.isEmpty()) return {};

    // Built under another name and renamed when complete, so a crash leaves no half template.
    const QString building = tpl + QStringLiteral("_build");
    // A build left behind by a crashed run is dropped first, even if sessions are still on it. The
    // statements are sent one by one because PostgreSQL refuses to create or drop a database
    // inside a transaction block.
    for (const QString &sql : {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(building),
                               QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(building)}) {
        const PgResult r = admin.exec(sql);
        if (!r.ok) return r.error;
    }
    {
        // The enclosing block closes this session before the rename below, which PostgreSQL
        // refuses while anyone is connected to the database.
        PgSession target(PgTestDatabase::conninfoFor(building));
        if (!target.isOpen()) return target.error();
        const QString failure = Migrator::apply(target.connection(), files);
        if (!failure.isEmpty()) return QStringLiteral("migrations: ") + failure;
        // Tests make and check passwords by the hundred; the installation's cost stays 10.
        const PgResult cheap = target.exec(QStringLiteral("UPDATE app_private.security_settings SET bcrypt_cost = 4"));
        if (!cheap.ok) return cheap.error;
    }
    // Connections are shut off at the end because a database cannot be copied while other sessions
    // are using it.
    for (const QString &sql : {QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(building, tpl),
                               QStringLiteral("ALTER DATABASE %1 WITH IS_TEMPLATE true ALLOW_CONNECTIONS false").arg(tpl)}) {
        const PgResult r = admin.exec(sql);
        if (!r.ok) return r.error;
    }
    return {};
}

} // namespace

bool PgTestDatabase::serverConfigured() { return !adminConninfo().isEmpty(); }

void PgTestDatabase::skipUnlessServerConfigured() {
    if (serverConfigured()) return;
    std::fprintf(stderr, "SKIP: MELVORA_TEST_PG is not set (no test PostgreSQL cluster)\n");
    // std::exit does not run the destructors of local objects, so call this before making anything
    // that must be cleaned up.
    std::exit(77);
}

// Parses the configured conninfo and writes it again with every set option but dbname: "host=/tmp
// dbname=postgres" for mv_t_x becomes "host='/tmp' dbname='mv_t_x'". A conninfo that does not
// parse gives an empty result.
QByteArray PgTestDatabase::conninfoFor(const QString &database) {
    char *err = nullptr;
    PQconninfoOption *options = PQconninfoParse(adminConninfo().constData(), &err);
    if (!options) {
        if (err) PQfreemem(err);
        return {};
    }
    QStringList parts;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        // PQconninfoParse lists every option libpq knows, with a null value for those not given.
        if (!o->val || qstrcmp(o->keyword, "dbname") == 0) continue;
        parts << QString::fromUtf8(o->keyword) + u'=' + quoteValue(QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    parts << QStringLiteral("dbname=") + quoteValue(database);
    return parts.join(u' ').toUtf8();
}

PgTestDatabase::PgTestDatabase(Content content) {
    if (!serverConfigured()) {
        m_error = QStringLiteral("MELVORA_TEST_PG is not set");
        return;
    }
    // The name is set before the database is made, so the destructor also tries to drop it after a
    // failed creation; IF EXISTS covers the case where nothing was made.
    m_name = randomName();
    m_error = create(content);
    if (!m_error.isEmpty()) m_error = m_name + QStringLiteral(": ") + m_error;
}

QString PgTestDatabase::create(Content content) {
    PgSession admin(adminConninfo());
    if (!admin.isOpen()) return admin.error();
    if (content == Content::Empty) {
        const PgResult r = admin.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(m_name));
        return r.ok ? QString() : r.error;
    }
    const SchemaFiles files = Migrator::embedded();
    if (files.isEmpty()) return QStringLiteral("no schema files are built in");
    // A changed migration set has another fingerprint and so gets a template of its own. The name
    // has at most 27 characters, or 33 with "_build", well within PostgreSQL's limit of 63 bytes.
    const QString tpl = QStringLiteral("mv_tpl_") + QString::fromLatin1(Migrator::fingerprint(files).left(20));

    // Held until the copy is done, not just while the template is made, so no two tests build or
    // copy it at once.
    const ClusterLock lock;
    if (!lock.isHeld()) return QStringLiteral("the cluster lock was not taken");
    QString failure = ensureTemplate(admin, tpl, files);
    if (failure.isEmpty()) {
        const PgResult copy = admin.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(m_name, tpl));
        if (!copy.ok) failure = copy.error;
    }
    return failure;
}

// The lock has a session of its own, since an advisory lock belongs to the session that took it.
// pg_advisory_lock waits for its turn, so isHeld() is false only when connecting or the statement
// failed.
PgTestDatabase::ClusterLock::ClusterLock() : m_admin(std::make_unique<PgSession>(adminConninfo())) {
    m_held = m_admin->isOpen() &&
             m_admin->exec(QStringLiteral("SELECT pg_advisory_lock($1::bigint)"), {QString::fromLatin1(kTemplateLock)}).ok;
}

PgTestDatabase::ClusterLock::~ClusterLock() {
    if (m_held) m_admin->exec(QStringLiteral("SELECT pg_advisory_unlock($1::bigint)"), {QString::fromLatin1(kTemplateLock)});
}

// FORCE ends sessions still open on the database, which would otherwise block the drop. A failure
// here is not reported.
PgTestDatabase::~PgTestDatabase() {
    if (m_name.isEmpty() || !serverConfigured()) return;
    PgSession admin(adminConninfo());
    if (admin.isOpen()) admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
}
