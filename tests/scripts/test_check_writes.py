#!/usr/bin/env python3
"""The table-write check: small sources and the writes it finds in them, planted trees that
pass or fail, and the repository itself."""
import importlib.util
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
spec = importlib.util.spec_from_file_location("check_writes", os.path.join(ROOT, "scripts", "check_writes.py"))
checker = importlib.util.module_from_spec(spec)
spec.loader.exec_module(checker)

# (case, source, the (kind, table) writes found)
CASES = [
    ("a chained upsert", """
QCoro::Task<> f(SupabaseClient *client) {
    co_await client->from(QStringLiteral("shop_registrations")).upsert(row, QStringLiteral("email")).execute();
}""", [("upsert", "shop_registrations")]),
    ("a delete split over lines", """
    co_await client->from(QStringLiteral("app_logs"))
        .remove()
        .in(QStringLiteral("id"), ids)
        .execute();""", [("remove", "app_logs")]),
    ("a request variable", """
    PostgrestQuery stamp = client->from(QStringLiteral("ban_session_items"));
    stamp.update(QJsonObject{{QStringLiteral("added_by"), name}}).eq(QStringLiteral("session_id"), id);""",
     [("update", "ban_session_items")]),
    ("a table named by a file constant", """
const QString kTable = QStringLiteral("product_modifiers");
void f() {
    PostgrestQuery insert = m_client.from(kTable);
    insert.insert(rows);
}""", [("insert", "product_modifiers")]),
    ("a client reached through a call", """
    co_await db(services).from(kSettingsTable).upsert(written, kConflict).execute();""", [("upsert", "kSettingsTable")]),
    ("containers are not tables", """
    QSet<QString> ids;
    ids.insert(id);
    m_pending.remove(line.id);
    QHash<QString, int> counts;
    counts.insert(QStringLiteral("a"), 1);
    names->remove(0);""", []),
    ("a name reused for a container after a request", """
void a() {
    PostgrestQuery q = client->from(QStringLiteral("orders"));
    co_await q.execute();
}
void b() {
    QSet<QString> q;
    q.insert(id);
}""", []),
    ("a read is not a write", """
    PostgrestQuery q = client->from(QStringLiteral("orders"));
    q.select(QStringLiteral("id")).eq(QStringLiteral("id"), id);""", []),
    ("words in comments and texts do not count", """
    // client->from("orders").update(values)
    const QString help = QStringLiteral("client->from(x).remove()");""", []),
]

PLANTED_WRITE = """#include "core/services/supabase_client.h"
QCoro::Task<> hide(SupabaseClient *client, QString id) {
    PostgrestQuery q = client->from(QStringLiteral("orders"));
    q.update(QJsonObject{{QStringLiteral("note"), id}}).eq(QStringLiteral("id"), id);
    co_await q.execute();
}
"""

# (case, files of a planted tree, allowed writes, whether the check fails)
TREES = [
    ("a write in a screen", {"app/screens/order_sheet.cpp": PLANTED_WRITE}, {}, True),
    ("a write in a module's sheet", {"app/modules/kho/some_sheet.cpp": PLANTED_WRITE}, {}, True),
    ("a write in core/repositories", {"app/core/repositories/order_repository.cpp": PLANTED_WRITE}, {}, False),
    ("a write in a module's repository folder", {"app/modules/loyalty/repository/rows.cpp": PLANTED_WRITE}, {}, False),
    ("a write in a providers folder", {"app/modules/pos/providers/send.cpp": PLANTED_WRITE}, {}, False),
    ("a write in a service named so", {"app/core/session/store_auth_service.cpp": PLANTED_WRITE}, {}, False),
    ("an allowed write", {"app/screens/order_sheet.cpp": PLANTED_WRITE},
     {("app/screens/order_sheet.cpp", "orders"): "why"}, False),
    ("an allowed write of another table", {"app/screens/order_sheet.cpp": PLANTED_WRITE},
     {("app/screens/order_sheet.cpp", "customers"): "why"}, True),
    ("an allow-list entry that matches nothing", {"app/screens/order_sheet.cpp": "int x;\n"},
     {("app/screens/order_sheet.cpp", "orders"): "why"}, True),
]


def main() -> int:
    failed = 0

    def report(name, ok, detail):
        nonlocal failed
        if not ok:
            failed += 1
        print(("PASS " if ok else "FAIL ") + name + ("" if ok else ": " + detail))

    for name, source, expected in CASES:
        found = [(kind, table) for _, kind, table in checker.writes_in(source)]
        report(name, found == expected, f"expected {expected}, got {found}")

    for name, files, allowed, fails in TREES:
        with tempfile.TemporaryDirectory() as tree:
            for rel, text in files.items():
                path = os.path.join(tree, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as fh:
                    fh.write(text)
            problems = checker.check(tree, allowed)
        report(name, bool(problems) == fails, f"expected {'a finding' if fails else 'none'}, got {problems}")

    problems = checker.check(ROOT)
    report("this repository", not problems, "; ".join(problems))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
