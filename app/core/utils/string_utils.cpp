#include "core/utils/string_utils.h"

#include <QHash>
#include <QStringList>

namespace {

const QHash<char16_t, char16_t> &foldTable() {
    static const QHash<char16_t, char16_t> table = [] {
        const std::pair<const char16_t *, char16_t> groups[] = {
            {u"àáảãạăằắẳẵặâầấẩẫậ", u'a'}, {u"ÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ", u'A'},
            {u"èéẻẽẹêềếểễệ", u'e'},       {u"ÈÉẺẼẸÊỀẾỂỄỆ", u'E'},
            {u"ìíỉĩị", u'i'},             {u"ÌÍỈĨỊ", u'I'},
            {u"òóỏõọôồốổỗộơờớởỡợ", u'o'}, {u"ÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢ", u'O'},
            {u"ùúủũụưừứửữự", u'u'},       {u"ÙÚỦŨỤƯỪỨỬỮỰ", u'U'},
            {u"ỳýỷỹỵy", u'i'},            {u"ỲÝỶỸỴY", u'I'},
            {u"đ", u'd'},                 {u"Đ", u'D'},
        };
        QHash<char16_t, char16_t> t;
        for (const auto &[chars, plain] : groups)
            for (const char16_t *c = chars; *c; ++c) t.insert(*c, plain);
        return t;
    }();
    return table;
}

QStringList words(const QString &text) {
    QStringList out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            out << text.mid(start, i - start);
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return out;
}

}  // namespace

QString removeDiacritics(const QString &text) {
    const auto &table = foldTable();
    QString out = text;
    for (QChar &c : out) {
        const auto it = table.constFind(c.unicode());
        if (it != table.constEnd()) c = QChar(*it);
    }
    return out;
}

bool containsSearch(const QString &haystack, const QString &query) {
    if (query.isEmpty()) return true;
    const QString q = removeDiacritics(query).toLower().trimmed();
    const QString h = removeDiacritics(haystack).toLower();
    if (h.contains(q)) return true;

    const QStringList hWords = words(h);
    if (!hWords.isEmpty()) {
        QString initials;
        for (const QString &w : hWords) initials += w.front();
        if (initials.contains(q)) return true;
    }

    const QStringList qWords = words(q);
    if (qWords.size() < 2) return false;
    for (const QString &w : qWords)
        if (!h.contains(w)) return false;
    return true;
}

std::optional<QString> tidyFinanceDescription(const std::optional<QString> &text) {
    if (!text) return std::nullopt;
    static const QString prefix = QStringLiteral("Thanh toán bàn ");
    static const QString table = QStringLiteral("bàn");
    const QString &t = *text;
    const qsizetype n = prefix.size();
    if (t.size() > n + table.size() && t.first(n).compare(prefix, Qt::CaseInsensitive) == 0 &&
        t.sliced(n, table.size()).compare(table, Qt::CaseInsensitive) == 0 &&
        t.at(n + table.size()).isSpace()) {
        return QStringLiteral("Thanh toán ") + t.sliced(n);
    }
    return t;
}
