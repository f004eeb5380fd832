/*
 * Implements an ordered list of headers searched from the front without regard to case. add may
 * leave several entries of one name, of which value answers the first; set brings them back to
 * one.
 */
#include "core/services/http_client.h"

// An absent header and one with an empty value look the same here; contains tells them apart.
QString HttpHeaders::value(const QString &name) const {
    for (const auto &item : m_items) {
        if (item.first.compare(name, Qt::CaseInsensitive) == 0) return item.second;
    }
    return {};
}

bool HttpHeaders::contains(const QString &name) const {
    for (const auto &item : m_items) {
        if (item.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// On "a: 1, B: 2, c: 3, b: 4", setting "b" to 5 gives "a: 1, b: 5, c: 3".
void HttpHeaders::set(const QString &name, const QString &value) {
    // The first occurrence keeps its place, so a replaced header does not move in the order.
    bool replaced = false;
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
            if (!replaced) {
                *it = {name, value};
                replaced = true;
                ++it;
            } else {
                it = m_items.erase(it);
            }
        } else {
            ++it;
        }
    }
    if (!replaced) m_items.append({name, value});
}

void HttpHeaders::add(const QString &name, const QString &value) { m_items.append({name, value}); }

void HttpHeaders::remove(const QString &name) {
    m_items.removeIf([&](const QPair<QString, QString> &item) {
        return item.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}
