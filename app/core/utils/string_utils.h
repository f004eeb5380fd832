#pragma once

#include <QString>
#include <optional>

// Vietnamese-insensitive text helpers shared by the search boxes and the cash book.

// Precomposed Vietnamese letters become plain Latin letters, case kept; y and Y (with or without
// a tone mark) become i and I, so "Lý" and "li" fold alike. Letters written with a separate
// combining mark keep the mark.
QString removeDiacritics(const QString &text);

// True when `query` finds `haystack` in a search list: as a folded substring, within the initials
// of its words ("cps" finds "Cà phê sữa"), or, for two or more query words, each word anywhere.
bool containsSearch(const QString &haystack, const QString &query);

// Stored payment descriptions once doubled the table word ("Thanh toán bàn bàn 5"); this shows
// them with one. Other texts come back unchanged.
std::optional<QString> tidyFinanceDescription(const std::optional<QString> &text);
