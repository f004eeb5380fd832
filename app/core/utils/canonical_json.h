#pragma once

#include <QByteArray>
#include <QString>
#include <concepts>
#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

#include "core/utils/app_error.h"

class QJsonValue;
class JsonValue;

// An object whose keys keep the order in which they were first inserted. QJsonObject sorts its
// keys, which changes the bytes of anything written from it.
class JsonObject {
public:
    using Entry = std::pair<QString, JsonValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    JsonObject();
    JsonObject(std::initializer_list<Entry> entries);
    JsonObject(const JsonObject &);
    JsonObject(JsonObject &&) noexcept;
    JsonObject &operator=(const JsonObject &);
    JsonObject &operator=(JsonObject &&) noexcept;
    ~JsonObject();

    // A key already present keeps its place and takes the new value.
    void insert(const QString &key, JsonValue value);
    void remove(const QString &key);
    bool contains(const QString &key) const;
    // The value of `key`, or null when it is absent.
    JsonValue value(const QString &key) const;
    qsizetype size() const;
    bool isEmpty() const;
    const_iterator begin() const;
    const_iterator end() const;

    bool operator==(const JsonObject &other) const;

private:
    std::vector<Entry> m_entries;
};

using JsonArray = std::vector<JsonValue>;

// A JSON value that keeps what QJsonValue loses: integer versus real, and the key order of
// objects.
class JsonValue {
public:
    enum class Type { Null, Bool, Integer, Real, String, Array, Object };
    // How `fromQJson` reads a QJsonValue number, which is always a double.
    enum class WholeNumbers {
        AsInteger,  // a whole value within the 64-bit range becomes an integer (18.0 → 18)
        AsReal,     // every number stays a real (18.0 → 18.0)
    };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : m_value(std::in_place_type<bool>, b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonValue(T i) : m_value(std::in_place_type<qint64>, qint64(i)) {}
    JsonValue(double d) : m_value(std::in_place_type<double>, d) {}
    JsonValue(const QString &s) : m_value(std::in_place_type<QString>, s) {}
    JsonValue(QString &&s) : m_value(std::in_place_type<QString>, std::move(s)) {}
    JsonValue(const char *utf8) : m_value(std::in_place_type<QString>, QString::fromUtf8(utf8)) {}
    JsonValue(JsonArray a);
    JsonValue(JsonObject o);

    // QJsonObject keys arrive sorted (QJsonObject keeps no other order); undefined becomes null.
    static JsonValue fromQJson(const QJsonValue &value, WholeNumbers mode = WholeNumbers::AsInteger);
    QJsonValue toQJson() const;

    Type type() const { return Type(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool toBool(bool fallback = false) const;
    qint64 toInteger(qint64 fallback = 0) const;       // integers only
    double toDouble(double fallback = 0) const;         // integers and reals
    QString toString(const QString &fallback = {}) const;
    const JsonArray &toArray() const;    // empty unless an array
    const JsonObject &toObject() const;  // empty unless an object

    bool operator==(const JsonValue &other) const { return m_value == other.m_value; }

private:
    std::variant<std::monostate, bool, qint64, double, QString, JsonArray, JsonObject> m_value;
};

// The one JSON writer for texts whose bytes the system fixes (mirrored records, fingerprints,
// stored templates):
// - keys in their order, no white space;
// - UTF-8, non-ASCII characters as themselves; only '"', '\' and U+0000-U+001F are escaped
//   (\" \\ \b \f \n \r \t, others \u00XX); an unpaired surrogate, which UTF-8 cannot carry, is
//   written as \uXXXX;
// - integers as integers; a real in the shortest digits that read back to the same double,
//   a whole one with one decimal ("2.0", "35000.0"), in exponent form outside 1e-6 <= |x| < 1e21
//   ("1e+21", "1.5e-7"); NaN and infinities as null.
//
// Its reader is the inverse for any JSON text: a number with a fraction or an exponent is a real
// ("18.0", "1e2"), one without is an integer ("18"; beyond the 64-bit range a real); object keys
// keep the order of the text (a repeated key keeps its first place and its last value). A text
// that is not one JSON value (RFC 8259, UTF-8, nested at most 512 deep) throws JsonFormatError.
class CanonicalJson {
public:
    CanonicalJson() = delete;
    static QByteArray write(const JsonValue &value);
    static JsonValue read(const QByteArray &text);
    static JsonValue read(const QString &text) { return read(text.toUtf8()); }
};

class JsonFormatError : public AppException {
public:
    JsonFormatError(QString message, qsizetype offset);
    qsizetype offset() const { return m_offset; }
    QString toString() const override { return QStringLiteral("FormatException: ") + m_message; }

private:
    qsizetype m_offset;
};
