#include "core/utils/json_rows.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <charconv>
#include <cmath>
#include <limits>

namespace jsonrows {

namespace {

// Deeper than any row holds: past it the nested value is left to the document reader, whose own
// limit counts the levels above it too.
constexpr int kMaxNesting = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a number's digits before its exponent are all zeros.
bool zeroDigits(const char *p, const char *end) {
    for (; p < end && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9') return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Scanner {
public:
    explicit Scanner(QByteArrayView json) : p(json.data()), end(json.data() + json.size()) {}

    bool done() {
        skipSpace();
        return p == end;
    }
    // Steps over `c` after white space, if it stands there.
    bool take(char c) {
        skipSpace();
        if (p == end || *p != c) return false;
        ++p;
        return true;
    }
    // A string after its opening quote.
    bool string(QByteArrayView &raw, bool &escaped) {
        const char *start = p;
        bool ascii = true;
        escaped = false;
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                raw = QByteArrayView(start, p - start);
                ++p;
                return ascii || raw.isValidUtf8();
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                escaped = true;
                if (++p == end) return false;
                const char e = *p++;
                if (e == 'u') {
                    if (end - p < 4) return false;
                    for (int i = 0; i < 4; ++i)
                        if (hexDigit(*p++) < 0) return false;
                } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
                           e != 't') {
                    return false;
                }
                continue;
            }
            if (c >= 0x80) ascii = false;
            ++p;
        }
        return false;
    }
    bool value(Value &v) {
        skipSpace();
        if (p == end) return false;
        switch (*p) {
        case '"':
            ++p;
            v.kind = Value::Text;
            return string(v.raw, v.escaped);
        case '{':
        case '[':
            return nested(v);
        case 't':
            v.kind = Value::Flag;
            v.flag = true;
            return word("true");
        case 'f':
            v.kind = Value::Flag;
            v.flag = false;
            return word("false");
        case 'n':
            v.kind = Value::Null;
            return word("null");
        default:
            return number(v);
        }
    }

private:
    void skipSpace() {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    }
    bool word(QByteArrayView w) {
        if (end - p < w.size() || QByteArrayView(p, w.size()) != w) return false;
        p += w.size();
        return true;
    }
    bool digits() {
        if (p == end || !isDigit(*p)) return false;
        while (p < end && isDigit(*p)) ++p;
        return true;
    }
    bool number(Value &v) {
        const char *start = p;
        if (*p == '-') ++p;
        if (p < end && *p == '0') ++p;
        else if (!digits()) return false;
        if (p < end && *p == '.') {
            ++p;
            if (!digits()) return false;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (!digits()) return false;
        }
        // Correctly rounded, as Qt reads reals and as an integer's toDouble() comes out.
        const auto [stop, error] = std::from_chars(start, p, v.number);
        if (error != std::errc() || stop != p || !std::isfinite(v.number)) return false;
        // Qt refuses a number that underflows; those that come near are left to it as well.
        if (v.number == 0 ? !zeroDigits(start, p) : std::fabs(v.number) < std::numeric_limits<double>::min())
            return false;
        v.kind = Value::Number;
        v.raw = QByteArrayView(start, p - start);
        return true;
    }
    // An object or a list: its extent, checked by the document reader (no row of a list holds one
    // in a column read, so this is rare).
    bool nested(Value &v) {
        const char *start = p;
        int depth = 0;
        while (p < end) {
            const char c = *p++;
            if (c == '"') {
                QByteArrayView ignored;
                bool escaped = false;
                if (!string(ignored, escaped)) return false;
            } else if (c == '{' || c == '[') {
                if (++depth > kMaxNesting) return false;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                break;
            }
        }
        if (depth != 0) return false;
        v.kind = Value::Other;
        v.raw = QByteArrayView(start, p - start);
        QJsonParseError error;
        QJsonDocument::fromJson(v.raw.toByteArray(), &error);
        return error.error == QJsonParseError::NoError;
    }

    const char *p;
    const char *end;
};

}  // namespace

QString Value::text() const {
    if (!escaped) return QString::fromUtf8(raw);
    QString out;
    out.reserve(raw.size());
    const char *p = raw.data();
    const char *const end = p + raw.size();
    const char *run = p;
    while (p < end) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        // A backslash never stands inside a UTF-8 sequence, so the run before it is whole.
        out += QString::fromUtf8(run, p - run);
        ++p;
        char16_t c = 0;
        switch (*p++) {
        case 'b': c = u'\b'; break;
        case 'f': c = u'\f'; break;
        case 'n': c = u'\n'; break;
        case 'r': c = u'\r'; break;
        case 't': c = u'\t'; break;
        case 'u':
            // Each escape is one UTF-16 unit, as Qt keeps it: a pair of them makes one character.
            for (int i = 0; i < 4; ++i) c = char16_t(c * 16 + hexDigit(*p++));
            break;
        default: c = char16_t(p[-1]); break;  // '"', '\\' and '/' stand for themselves
        }
        out += QChar(c);
        run = p;
    }
    out += QString::fromUtf8(run, end - run);
    return out;
}

std::optional<Rows> scan(QByteArrayView json) {
    Scanner s(json);
    Rows rows;
    if (!s.take('[')) return std::nullopt;
    if (!s.take(']')) {
        do {
            rows.starts.append(rows.members.size());
            if (s.take('{')) {
                if (s.take('}')) continue;
                do {
                    Member m;
                    bool escaped = false;
                    // A key with escapes could spell a column's name another way.
                    if (!s.take('"') || !s.string(m.key, escaped) || escaped || !s.take(':') || !s.value(m.value))
                        return std::nullopt;
                    rows.members.append(m);
                } while (s.take(','));
                if (!s.take('}')) return std::nullopt;
            } else {
                Value ignored;
                if (!s.value(ignored)) return std::nullopt;
            }
        } while (s.take(','));
        if (!s.take(']')) return std::nullopt;
    }
    if (!s.done()) return std::nullopt;
    return rows;
}

}  // namespace jsonrows
