#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "backend/pg/pg_connection.h"
#include "backend/pg/pg_role_settings.h"

// What the REST surface may name: the relations, columns, keys and functions of the `public`
// schema (plus the write functions of `app_write`), read from pg_catalog. Names from a request
// are only ever compared against this, never placed into SQL unchecked.
class SchemaCatalog {
public:
    struct Column {
        QString name;
        QString type;  // format_type, e.g. "timestamp with time zone"
    };
    struct ForeignKey {
        QString name;
        QString fromTable;
        QStringList fromColumns;
        QString toTable;
        QStringList toColumns;
    };
    struct Table {
        QString name;
        std::vector<Column> columns;
        QStringList primaryKey;
        std::vector<QStringList> uniqueKeys;  // primary key included
        bool hasColumn(const QString &column) const;
    };
    struct Argument {
        QString name;
        QString type;
        bool hasDefault = false;
    };
    struct Function {
        QString name;
        std::vector<Argument> arguments;  // input arguments in order
        QString returnType;
        bool returnsSet = false;
        bool returnsComposite = false;  // a row (table type, record with OUT columns)
        bool returnsVoid = false;
        bool variadic = false;
    };

    // Reads the catalogue; throws PgError.
    void reload(PgConnection &db);

    const PgRoleSettings &roleSettings() const { return m_roleSettings; }

    const Table *table(const QString &name) const;
    std::vector<const Function *> functions(const QString &name) const;
    bool hasWriteFunction(const QString &table) const { return m_writeFunctions.contains(table); }
    // Foreign keys between two tables, in either direction.
    std::vector<const ForeignKey *> foreignKeys(const QString &a, const QString &b) const;

private:
    QHash<QString, Table> m_tables;
    QHash<QString, std::vector<Function>> m_functions;
    std::vector<ForeignKey> m_foreignKeys;
    QSet<QString> m_writeFunctions;
    PgRoleSettings m_roleSettings;
};
