/*
 * Loads the per-role settings of anon and authenticated into lists that hold each name once, its
 * last value winning.
 */
#include "backend/pg/pg_role_settings.h"

#include "backend/pg/pg_connection.h"

PgRoleSettings PgRoleSettings::load(PgConnection &db) {
    // Settings of the database override those of every database; both are in pg_db_role_setting.
    const PgQueryResult r = db.exec(R"SQL(
SELECT r.rolname, split_part(c.item, '=', 1), substr(c.item, strpos(c.item, '=') + 1)
  FROM pg_db_role_setting s
  JOIN pg_roles r ON r.oid = s.setrole
  CROSS JOIN LATERAL unnest(s.setconfig) WITH ORDINALITY AS c(item, ord)
 WHERE r.rolname IN ('anon', 'authenticated')
   AND s.setdatabase IN (0, (SELECT oid FROM pg_database WHERE datname = current_database()))
 ORDER BY s.setdatabase, c.ord)SQL");
    PgRoleSettings out;
    for (int i = 0; i < r.rows(); ++i) {
        Settings &list = out.m_roles[r.bytes(i, 0)];
        const QByteArray name = r.bytes(i, 1);
        // Rows for every database (setdatabase 0) sort first, so a later row replaces them: 3s,
        // then 8s for this database, leaves 8s at the end of the list.
        for (qsizetype k = 0; k < list.size(); ++k)
            if (list[k].first == name) list.removeAt(k--);
        list.append({name, r.bytes(i, 2)});
    }
    return out;
}
