/*
 * Folds Vietnamese text to plain lower-case letters and searches the folded forms. One set of
 * tables, built on first use, serves diacritic removal, single searches and prepared keys; one
 * unit folds to exactly one unit, so an index in the folded text is the same index in the source.
 * A text yields its folded letters and word initials, a query its trimmed whole and its words, and
 * one matching template compares them in UTF-16 or UTF-8.
 */
#include "core/utils/string_utils.h"

#include <QStringList>
#include <QVarLengthArray>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every UTF-16 unit's plain form (diacritics gone, case kept) and its search form (plain, then
// lower case), in flat tables.
struct FoldTables {
    std::vector<char16_t> plain = std::vector<char16_t>(0x10000);
    std::vector<char16_t> search = std::vector<char16_t>(0x10000);
    std::vector<bool> space = std::vector<bool>(0x10000);
};

const FoldTables &tables() {
    static const FoldTables t = [] {
        FoldTables out;
        for (int c = 0; c < 0x10000; ++c) out.plain[c] = char16_t(c);
        const std::pair<const char16_t *, char16_t> groups[] = {
            {u"àáảãạăằắẳẵặâầấẩẫậ", u'a'}, {u"ÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ", u'A'},
            {u"èéẻẽẹêềếểễệ", u'e'},       {u"ÈÉẺẼẸÊỀẾỂỄỆ", u'E'},
            {u"ìíỉĩị", u'i'},             {u"ÌÍỈĨỊ", u'I'},
            {u"òóỏõọôồốổỗộơờớởỡợ", u'o'}, {u"ÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢ", u'O'},
            {u"ùúủũụưừứửữự", u'u'},       {u"ÙÚỦŨỤƯỪỨỬỮỰ", u'U'},
            {u"ỳýỷỹỵy", u'i'},            {u"ỲÝỶỸỴY", u'I'},
            {u"đ", u'd'},                 {u"Đ", u'D'},
        };
        // The search table is derived from the plain one, so the groups must be entered first: Đ
        // becomes D here and d in the loop below.
        for (const auto &[chars, plain] : groups)
            for (const char16_t *c = chars; *c; ++c) out.plain[*c] = plain;
        for (int c = 0; c < 0x10000; ++c) {
            const QChar plain(out.plain[c]);
            // Surrogate halves have no case of their own; they pass through.
            out.search[c] = plain.isSurrogate() ? plain.unicode() : plain.toLower().unicode();
            out.space[c] = QChar(char16_t(c)).isSpace();
        }
        return out;
    }();
    return t;
}

using Folded = QVarLengthArray<char16_t, 128>;

// The search form of `text`, and the first letter of each of its words.
void fold(QStringView text, Folded &out, Folded *initials) {
    const FoldTables &t = tables();
    out.resize(text.size());
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t f = t.search[c];
        out[i] = f;
        if (!initials) continue;
        const bool space = t.space[c];
        // A word opens only at the start or after a blank, so "Cà phê sữa" gives "cps" while a
        // hyphen opens nothing.
        if (!space && !inWord) initials->append(f);
        inWord = !space;
    }
}

std::u16string_view view(const Folded &f) { return std::u16string_view(f.data(), size_t(f.size())); }

// The folded query, its words, kept for the next name: a list is searched with one query.
struct FoldedQuery {
    QString source;
    std::u16string whole;
    std::vector<std::u16string> words;
};

std::string utf8(std::u16string_view text) {
    return QStringView(text.data(), qsizetype(text.size())).toUtf8().toStdString();
}

// The result lives in a per-thread slot and holds until the next call with another query on that
// thread, so callers read it at once and copy what they keep.
const FoldedQuery &foldQuery(const QString &query) {
    thread_local FoldedQuery cached;
    // A slot not filled yet has a null source, which compares equal to an empty query and must not
    // count as a hit.
    if (cached.source == query && !cached.source.isNull()) return cached;
    cached.source = query;
    Folded f;
    fold(query, f, nullptr);
    const FoldTables &t = tables();
    qsizetype begin = 0;
    qsizetype end = f.size();
    while (begin < end && t.space[query[begin].unicode()]) ++begin;
    while (end > begin && t.space[query[end - 1].unicode()]) --end;
    cached.whole.assign(f.data() + begin, f.data() + end);
    cached.words.clear();
    qsizetype start = -1;
    // Runs one step past the last unit so that the end closes a final word as a blank would: " cà
    // phê" gives "ca" and "phe". The end test comes first, as there may be no unit to read there.
    for (qsizetype i = begin; i <= end; ++i) {
        const bool space = i == end || t.space[query[i].unicode()];
        if (space && start >= 0) {
            cached.words.emplace_back(f.data() + start, f.data() + i);
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return cached;
}

}  // namespace

QString removeDiacritics(const QString &text) {
    const FoldTables &t = tables();
    QString out = text;
    for (QChar &c : out) c = QChar(t.plain[c.unicode()]);
    return out;
}

namespace {

// With two or more words the order is free: "sữa cà" finds "Cà phê sữa", since each word is looked
// up on its own.
template <class Char>
bool matches(std::basic_string_view<Char> folded, std::basic_string_view<Char> initials, const std::basic_string<Char> &whole,
             const std::vector<std::basic_string<Char>> &words) {
    // Initials hold no blanks: only a one-word query can be found among them.
    if (words.size() < 2) return folded.find(whole) != folded.npos || initials.find(whole) != initials.npos;
    // Each word is a piece of the whole query, so finding the whole adds nothing to finding every word.
    for (const std::basic_string<Char> &w : words)
        if (folded.find(w) == folded.npos) return false;
    return true;
}

}  // namespace

bool containsSearch(const QString &haystack, const QString &query) {
    if (query.isEmpty()) return true;
    const FoldedQuery &q = foldQuery(query);
    if (q.whole.empty()) return true;
    Folded h;
    Folded initials;
    fold(haystack, h, &initials);
    return matches(view(h), view(initials), q.whole, q.words);
}

SearchKey searchKey(const QString &text) {
    Folded h;
    Folded initials;
    fold(text, h, &initials);
    return SearchKey{utf8(view(h)), utf8(view(initials))};
}

// An empty or blank query leaves the whole empty, which matches() takes as finding each key.
SearchQuery::SearchQuery(const QString &query) {
    if (query.isEmpty()) return;
    const FoldedQuery &q = foldQuery(query);
    m_whole = utf8(q.whole);
    for (const std::u16string &w : q.words) m_words.push_back(utf8(w));
}

bool SearchQuery::matches(const SearchKey &key) const {
    if (m_whole.empty()) return true;
    return ::matches(std::string_view(key.folded), std::string_view(key.initials), m_whole, m_words);
}

std::optional<QString> tidyFinanceDescription(const std::optional<QString> &text) {
    if (!text) return std::nullopt;
    static const QString prefix = QStringLiteral("Thanh toán bàn ");
    static const QString table = QStringLiteral("bàn");
    const QString &t = *text;
    const qsizetype n = prefix.size();
    // More than 18 units are needed so that the one after the second "bàn" exists to be tested;
    // the blank there keeps a longer word that starts with "bàn" from counting as the doubled one.
    if (t.size() > n + table.size() && t.first(n).compare(prefix, Qt::CaseInsensitive) == 0 &&
        t.sliced(n, table.size()).compare(table, Qt::CaseInsensitive) == 0 &&
        t.at(n + table.size()).isSpace()) {
        // Drops the first "bàn" and keeps the rest as typed: "THANH TOÁN BÀN BÀN 5" becomes "Thanh
        // toán BÀN 5".
        return QStringLiteral("Thanh toán ") + t.sliced(n);
    }
    return t;
}
