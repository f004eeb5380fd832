/*
 * Holds JSON in a tree that keeps object keys in insertion order and whole numbers apart from
 * reals, and turns it into compact UTF-8 text and back. Writing walks the tree recursively and
 * appends to one byte array, so equal trees give equal bytes. Reading is a single forward pass by
 * recursive descent that throws JsonFormatError at the first byte that does not fit. Conversions
 * to and from Qt's JSON types go through the same tree, but QJsonObject sorts its keys, so
 * insertion order does not survive that way.
 */
#include "core/utils/canonical_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

// ---- JsonObject ----

JsonObject::JsonObject() = default;
// Goes through insert(), so a key listed twice keeps its first position and takes its last value:
// a=1, b=2, a=3 ends as a=3, b=2.
JsonObject::JsonObject(std::initializer_list<Entry> entries) {
    for (const Entry &e : entries) insert(e.first, e.second);
}
JsonObject::JsonObject(const JsonObject &) = default;
JsonObject::JsonObject(JsonObject &&) noexcept = default;
JsonObject &JsonObject::operator=(const JsonObject &) = default;
JsonObject &JsonObject::operator=(JsonObject &&) noexcept = default;
JsonObject::~JsonObject() = default;

// Keys stay unique by a linear search before each insert. Replacing a value leaves the entry where
// it was, so an update does not change the order in the written text; to move a key to the end,
// remove it first.
void JsonObject::insert(const QString &key, JsonValue value) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.first == key; });
    if (it != m_entries.end())
        it->second = std::move(value);
    else
        m_entries.emplace_back(key, std::move(value));
}

void JsonObject::remove(const QString &key) {
    std::erase_if(m_entries, [&](const Entry &e) { return e.first == key; });
}

bool JsonObject::contains(const QString &key) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.first == key; });
}

// Returns a copy, and a default value for a missing key. Ask contains() where an absent key must
// be told from one that holds such a value.
JsonValue JsonObject::value(const QString &key) const {
    for (const Entry &e : m_entries)
        if (e.first == key) return e.second;
    return {};
}

qsizetype JsonObject::size() const { return qsizetype(m_entries.size()); }
bool JsonObject::isEmpty() const { return m_entries.empty(); }
JsonObject::const_iterator JsonObject::begin() const { return m_entries.begin(); }
JsonObject::const_iterator JsonObject::end() const { return m_entries.end(); }
// Compares entry by entry, so order counts: a=1, b=2 is not equal to b=2, a=1, just as their
// written texts differ.
bool JsonObject::operator==(const JsonObject &other) const { return m_entries == other.m_entries; }

// ---- JsonValue ----

JsonValue::JsonValue(JsonArray a) : m_value(std::in_place_type<JsonArray>, std::move(a)) {}
JsonValue::JsonValue(JsonObject o) : m_value(std::in_place_type<JsonObject>, std::move(o)) {}

// QJsonValue has one number type, so `mode` decides what a whole number becomes: with AsInteger 5
// turns into an Integer and is written as 5, otherwise it stays a Real and is written as 5.0. The
// mode is passed down to nested items. Null and Undefined both end as the default value.
JsonValue JsonValue::fromQJson(const QJsonValue &value, WholeNumbers mode) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // 2^63 itself is out of range, hence the strict bound.
        constexpr double limit = 9223372036854775808.0;
        // The range test comes before the cast because converting a double outside the qint64
        // range is undefined. The lower bound is inclusive, since -2^63 is itself a valid qint64.
        if (mode == WholeNumbers::AsInteger && std::isfinite(d) && std::trunc(d) == d && d >= -limit && d < limit)
            return qint64(d);
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        JsonArray out;
        const QJsonArray in = value.toArray();
        out.reserve(in.size());
        for (const QJsonValue &v : in) out.push_back(fromQJson(v, mode));
        return out;
    }
    case QJsonValue::Object: {
        JsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it) out.insert(it.key(), fromQJson(it.value(), mode));
        return out;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QJsonValue JsonValue::toQJson() const {
    switch (type()) {
    case Type::Null:
        return QJsonValue(QJsonValue::Null);
    case Type::Bool:
        return std::get<bool>(m_value);
    case Type::Integer:
        return std::get<qint64>(m_value);
    case Type::Real:
        return std::get<double>(m_value);
    case Type::String:
        return std::get<QString>(m_value);
    case Type::Array: {
        QJsonArray out;
        for (const JsonValue &v : std::get<JsonArray>(m_value)) out.append(v.toQJson());
        return out;
    }
    case Type::Object: {
        QJsonObject out;
        for (const auto &[k, v] : std::get<JsonObject>(m_value)) out.insert(k, v.toQJson());
        return out;
    }
    }
    return {};
}

bool JsonValue::toBool(bool fallback) const {
    return type() == Type::Bool ? std::get<bool>(m_value) : fallback;
}

qint64 JsonValue::toInteger(qint64 fallback) const {
    return type() == Type::Integer ? std::get<qint64>(m_value) : fallback;
}

double JsonValue::toDouble(double fallback) const {
    if (type() == Type::Integer) return double(std::get<qint64>(m_value));
    if (type() == Type::Real) return std::get<double>(m_value);
    return fallback;
}

QString JsonValue::toString(const QString &fallback) const {
    return type() == Type::String ? std::get<QString>(m_value) : fallback;
}

// Returns a reference into this value, good only while the value lives unchanged. Any other type
// gives a shared static empty array, so callers can loop over the result without checking the type
// and the reference never points at a temporary.
const JsonArray &JsonValue::toArray() const {
    static const JsonArray empty;
    return type() == Type::Array ? std::get<JsonArray>(m_value) : empty;
}

const JsonObject &JsonValue::toObject() const {
    static const JsonObject empty;
    return type() == Type::Object ? std::get<JsonObject>(m_value) : empty;
}

// ---- CanonicalJson ----

namespace {

// Escapes only what must be escaped; other characters, non-ASCII ones included, go out as plain
// UTF-8. The text is built as UTF-16 first, so that a surrogate pair is encoded together as one
// character.
void writeString(QByteArray &out, const QString &s) {
    static const char hex[] = "0123456789abcdef";
    QString escaped;
    escaped.reserve(s.size() + 2);
    escaped += QLatin1Char('"');
    auto unicodeEscape = [&](char16_t c) {
        escaped += QLatin1String("\\u");
        for (int shift = 12; shift >= 0; shift -= 4) escaped += QLatin1Char(hex[(c >> shift) & 0xf]);
    };
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s.at(i).unicode();
        switch (c) {
        case u'"': escaped += QLatin1String("\\\""); continue;
        case u'\\': escaped += QLatin1String("\\\\"); continue;
        case u'\b': escaped += QLatin1String("\\b"); continue;
        case u'\f': escaped += QLatin1String("\\f"); continue;
        case u'\n': escaped += QLatin1String("\\n"); continue;
        case u'\r': escaped += QLatin1String("\\r"); continue;
        case u'\t': escaped += QLatin1String("\\t"); continue;
        default: break;
        }
        if (c < 0x20) {
            unicodeEscape(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
            // Both halves are copied and the index moves past the second, which would otherwise be
            // met again as a lone half.
            escaped += s.at(i);
            escaped += s.at(++i);
        } else if (QChar::isSurrogate(c)) {
            unicodeEscape(c);
        } else {
            escaped += QChar(c);
        }
    }
    escaped += QLatin1Char('"');
    out += escaped.toUtf8();
}

// Writes the shortest digits that read back as the same double. JSON has no infinity or NaN, so
// these become null. Zero and sizes from 1e-6 up to but not including 1e21 are written in full,
// others with an exponent: 0.5 gives 0.5, 1e21 gives 1e+21.
void writeReal(QByteArray &out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    const double a = std::fabs(d);
    const bool plain = a == 0 || (a >= 1e-6 && a < 1e21);
    const auto res = plain ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                           : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view text(buf, res.ptr);
    if (plain) {
        out.append(text.data(), qsizetype(text.size()));
        // The added .0 keeps a whole Real apart from an Integer: 5.0 is written as 5.0, and the
        // reader takes the point as the sign of a real.
        if (text.find('.') == std::string_view::npos) out += ".0";
        return;
    }
    // "1.5e-07" → "1.5e-7": the exponent without padding, as JavaScript and Dart print it.
    const auto e = text.find('e');
    // Copies the digits, the e and the sign, which the scientific format always prints. The loop
    // below then strips leading zeros but leaves at least one digit.
    out.append(text.data(), qsizetype(e + 2));
    std::string_view exponent = text.substr(e + 2);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out.append(exponent.data(), qsizetype(exponent.size()));
}

// Appends one value without any spaces. Arrays and objects call back into this function for their
// items, and the `first` flag puts a comma before each item but the first.
void writeValue(QByteArray &out, const JsonValue &v) {
    switch (v.type()) {
    case JsonValue::Type::Null:
        out += "null";
        return;
    case JsonValue::Type::Bool:
        out += v.toBool() ? "true" : "false";
        return;
    case JsonValue::Type::Integer:
        out += QByteArray::number(v.toInteger());
        return;
    case JsonValue::Type::Real:
        writeReal(out, v.toDouble());
        return;
    case JsonValue::Type::String:
        writeString(out, v.toString());
        return;
    case JsonValue::Type::Array: {
        out += '[';
        bool first = true;
        for (const JsonValue &item : v.toArray()) {
            if (!first) out += ',';
            first = false;
            writeValue(out, item);
        }
        out += ']';
        return;
    }
    case JsonValue::Type::Object: {
        out += '{';
        bool first = true;
        // Keys are written in stored order, not sorted, so two objects give the same bytes only if
        // their keys were inserted in the same order.
        for (const auto &[key, item] : v.toObject()) {
            if (!first) out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            writeValue(out, item);
        }
        out += '}';
        return;
    }
    }
}

}  // namespace

QByteArray CanonicalJson::write(const JsonValue &value) {
    QByteArray out;
    writeValue(out, value);
    return out;
}

// ---- reading ----

JsonFormatError::JsonFormatError(QString message, qsizetype offset)
    : AppException(std::move(message)), m_offset(offset) {
    refreshWhat();
}

namespace {

// Reads through pointers into the caller's bytes, which must outlive it. Each parsing method
// starts with m_p on the first byte of its construct and leaves it just past the last one;
// skipping the space around it is up to the caller.
class Reader {
public:
    explicit Reader(const QByteArray &text) : m_p(text.constData()), m_begin(m_p), m_end(m_p + text.size()) {}

    JsonValue document() {
        skipSpace();
        JsonValue v = value(0);
        skipSpace();
        // One document holds one value: the text "1 2" fails here at offset 2.
        if (m_p != m_end) fail("Unexpected character");
        return v;
    }

private:
    // Deep enough for any stored record, shallow enough that a hostile text cannot exhaust the stack.
    static constexpr int kMaxDepth = 512;

    [[noreturn]] void fail(const char *what) const {
        // Counts bytes of the UTF-8 input, not characters, so it runs ahead of the character
        // position after non-ASCII text.
        const qsizetype at = m_p - m_begin;
        throw JsonFormatError(QLatin1String(what) + QStringLiteral(" (at offset ") + QString::number(at) +
                                  QLatin1Char(')'),
                              at);
    }

    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
    }

    bool literal(const char *word) {
        const qsizetype n = qsizetype(std::strlen(word));
        // The length is checked before the bytes are compared, so a cut-off word such as "tru" is
        // not read past the end. m_p stays put on a mismatch, and the error then points at the
        // start of the word.
        if (m_end - m_p < n || std::memcmp(m_p, word, size_t(n)) != 0) return false;
        m_p += n;
        return true;
    }

    // Picks the parser by the first byte. `depth` is the number of containers already open: the
    // outermost bracket is depth 1, so 512 nested levels are accepted and the 513th fails.
    JsonValue value(int depth) {
        if (m_p == m_end) fail("Unexpected end of input");
        switch (*m_p) {
        case '{': return object(depth + 1);
        case '[': return array(depth + 1);
        case '"': return string();
        case 't': if (literal("true")) return true; break;
        case 'f': if (literal("false")) return false; break;
        case 'n': if (literal("null")) return nullptr; break;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) return number();
        }
        fail("Unexpected character");
    }

    JsonValue object(int depth) {
        if (depth > kMaxDepth) fail("Nesting too deep");
        ++m_p;
        JsonObject out;
        skipSpace();
        // The empty object is settled before the loop, because inside it a key is required. That
        // also refuses a trailing comma: after the comma in {"a":1,} the loop finds a brace where
        // a key must be.
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            return out;
        }
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p != '"') fail("Expected a key");
            const QString key = string().toString();
            skipSpace();
            if (m_p == m_end || *m_p != ':') fail("Expected ':'");
            ++m_p;
            skipSpace();
            // A repeated key replaces the earlier value through insert() and keeps the first
            // position.
            out.insert(key, value(depth));
            skipSpace();
            if (m_p == m_end) fail("Unexpected end of input");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != '}') fail("Expected ',' or '}'");
            ++m_p;
            return out;
        }
    }

    JsonValue array(int depth) {
        if (depth > kMaxDepth) fail("Nesting too deep");
        ++m_p;
        JsonArray out;
        skipSpace();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return out;
        }
        for (;;) {
            skipSpace();
            // After a comma a value must follow, so [1,] fails on the bracket as an unexpected
            // character.
            out.push_back(value(depth));
            skipSpace();
            if (m_p == m_end) fail("Unexpected end of input");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != ']') fail("Expected ',' or ']'");
            ++m_p;
            return out;
        }
    }

    // Reads exactly four hex digits in either case, shifting four bits for each: 00e9 goes 0, 0,
    // 14, 233.
    int hex4() {
        if (m_end - m_p < 4) fail("Bad \\u escape");
        int v = 0;
        for (int i = 0; i < 4; ++i, ++m_p) {
            const char c = *m_p;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else fail("Bad \\u escape");
        }
        return v;
    }

    JsonValue string() {
        ++m_p;
        QString out;
        const char *run = m_p;  // unescaped bytes are decoded a run at a time
        // Cutting runs only at quotes and backslashes never splits a character, as the bytes of a
        // multi-byte UTF-8 sequence are all 0x80 or above.
        auto flush = [&] {
            if (m_p != run) out += QString::fromUtf8(run, m_p - run);
        };
        for (;;) {
            if (m_p == m_end) fail("Unterminated string");
            // Unsigned, because where char is signed a UTF-8 byte of 0x80 or above would be
            // negative and fail the control character test below.
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                flush();
                ++m_p;
                return out;
            }
            if (c < 0x20) fail("Control character in string");
            if (c != '\\') {
                ++m_p;
                continue;
            }
            flush();
            ++m_p;
            if (m_p == m_end) fail("Unterminated string");
            switch (*m_p++) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': out += QChar(char16_t(hex4())); break;  // surrogate halves pair up in the QString
            // The switch has already moved past the character, so step back to report the offset
            // of the bad one.
            default: --m_p; fail("Bad escape");
            }
            // The next run begins after the escape, whose own bytes must not be copied.
            run = m_p;
        }
    }

    // Checks the JSON grammar first and converts afterwards. A point or an exponent makes the
    // number a Real, even a whole one: 1e2 is read as 100.0, not as the Integer 100.
    JsonValue number() {
        const char *start = m_p;
        bool real = false;
        if (*m_p == '-') ++m_p;
        auto digits = [&] {
            const char *from = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
            return m_p - from;
        };
        if (m_p == m_end) fail("Bad number");
        // A leading zero stands alone: in 01 the number ends after the 0, and the caller then
        // refuses the 1.
        if (*m_p == '0') {
            ++m_p;
        } else if (digits() == 0) {
            fail("Bad number");
        }
        if (m_p != m_end && *m_p == '.') {
            real = true;
            ++m_p;
            if (digits() == 0) fail("Bad number");
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            real = true;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (digits() == 0) fail("Bad number");
        }
        // A whole number that does not fit in qint64 falls through to the double below:
        // 9223372036854775807 stays an Integer, one more becomes a Real.
        if (!real) {
            qint64 i = 0;
            const auto res = std::from_chars(start, m_p, i);
            if (res.ec == std::errc() && res.ptr == m_p) return i;
        }
        double d = 0;
        const auto res = std::from_chars(start, m_p, d);
        if (res.ec == std::errc::result_out_of_range) {
            // Past the range of a double: too large is an infinity, too small a zero, as the
            // peers' JSON readers give them. Too small is a negative exponent or a zero whole part.
            const std::string_view text(start, size_t(m_p - start));
            const size_t e = text.find_first_of("eE");
            const std::string_view whole = text.substr(text.front() == '-' ? 1 : 0);
            const bool tiny = (e != std::string_view::npos && text.substr(e + 1).starts_with('-')) ||
                              whole.starts_with('0');
            const bool negative = text.front() == '-';
            d = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
        } else if (res.ec != std::errc()) {
            fail("Bad number");
        }
        return d;
    }

    const char *m_p;
    const char *m_begin;
    const char *m_end;
};

}  // namespace

// Throws JsonFormatError on malformed text; an empty text fails at offset 0.
JsonValue CanonicalJson::read(const QByteArray &text) { return Reader(text).document(); }
