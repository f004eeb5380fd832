#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// The rows of a JSON list of objects read straight from its text: a long list pays for each
// value once, instead of for a document and then an object per row. Only text that Qt's own
// reader takes, and takes the same way, is scanned; anything else (not a list, a key written
// with escapes, a control character inside a string, a number past a double) answers none, and
// the caller reads the text as a QJsonDocument instead.
namespace jsonrows {

struct Value {
    enum Kind : quint8 { Null, Text, Number, Flag, Other };
    Kind kind = Null;
    bool flag = false;
    bool escaped = false;  // a text written with backslash escapes
    double number = 0;     // as QJsonValue::toDouble() gives it
    QByteArrayView raw;    // a text: what stands between its quotes; other values: their whole text

    // A text's string, as QJsonValue::toString() gives it.
    QString text() const;
};

struct Member {
    QByteArrayView key;
    Value value;
};

// The members of every row in one list; a row that is not an object has none. The views point
// into the scanned text.
struct Rows {
    QList<Member> members;
    QList<qsizetype> starts;  // where each row's members begin

    qsizetype size() const { return starts.size(); }
    qsizetype begin(qsizetype row) const { return starts[row]; }
    qsizetype end(qsizetype row) const { return row + 1 < starts.size() ? starts[row + 1] : members.size(); }
};

std::optional<Rows> scan(QByteArrayView json);

}  // namespace jsonrows
