#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

// Vietnamese-insensitive text helpers shared by the search boxes and the cash book.

// Precomposed Vietnamese letters become plain Latin letters, case kept; y and Y (with or without
// a tone mark) become i and I, so "Lý" and "li" fold alike. Letters written with a separate
// combining mark keep the mark.
QString removeDiacritics(const QString &text);

// True when `query` finds `haystack` in a search list: as a folded substring, within the initials
// of its words ("cps" finds "Cà phê sữa"), or, for two or more query words, each word anywhere.
bool containsSearch(const QString &haystack, const QString &query);

// A text folded once for search, for lists searched on every keystroke: keep one beside each
// name when the list changes and ask it instead of the name. The folded forms are UTF-8: a
// substring of UTF-8 text is one of its UTF-16 text too, and bytes compare fastest.
struct SearchKey {
    std::string folded;
    std::string initials;
};
SearchKey searchKey(const QString &text);

// A query folded once per keystroke, then asked of each key of the list; it finds what
// containsSearch finds.
class SearchQuery {
public:
    explicit SearchQuery(const QString &query);
    bool matches(const SearchKey &key) const;

private:
    std::string m_whole;
    std::vector<std::string> m_words;
};

// Stored payment descriptions once doubled the table word ("Thanh toán bàn bàn 5"); this shows
// them with one. Other texts come back unchanged.
std::optional<QString> tidyFinanceDescription(const std::optional<QString> &text);
