#pragma once

// The shared case table of a table's billed sum (table_bill_cases.json): each line's amount
// rounded to whole đồng, then added. The device's compared sums and the settlement agree on
// every case.

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTest>

struct TableBillCase {
    QString name;
    QList<QPair<QString, QString>> lines;  // quantity, unit price, as decimal text
    qint64 billed = 0;                     // Σ of the rounded line amounts
    QString shown;                         // Σ unit price × quantity, unrounded
};

inline QList<TableBillCase> loadTableBillCases() {
    QString root = qEnvironmentVariable("MELVORA_SOURCE_DIR");
    if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("../../.."));
    QFile file(root + QStringLiteral("/tests/support/pg/table_bill_cases.json"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("no table bill cases at %s", qPrintable(file.fileName()));
    QList<TableBillCase> cases;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject o = v.toObject();
        TableBillCase c;
        c.name = o.value(QStringLiteral("name")).toString();
        for (const QJsonValue &l : o.value(QStringLiteral("lines")).toArray())
            c.lines.append({l[QStringLiteral("quantity")].toString(), l[QStringLiteral("price")].toString()});
        c.billed = o.value(QStringLiteral("billed")).toInteger();
        c.shown = o.value(QStringLiteral("shown")).toString();
        cases.append(c);
    }
    if (cases.isEmpty()) qFatal("the table bill cases are empty");
    return cases;
}

// The cases as a Qt Test table: quantities and prices (QStringList, line by line), billed
// (qint64) and shown (QString).
inline void addTableBillCaseRows() {
    QTest::addColumn<QStringList>("quantities");
    QTest::addColumn<QStringList>("prices");
    QTest::addColumn<qint64>("billed");
    QTest::addColumn<QString>("shown");
    for (const TableBillCase &c : loadTableBillCases()) {
        QStringList quantities, prices;
        for (const auto &[quantity, price] : c.lines) {
            quantities << quantity;
            prices << price;
        }
        QTest::newRow(qPrintable(c.name)) << quantities << prices << c.billed << c.shown;
    }
}
