#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <mutex>
#include <optional>
#include <vector>

// The pages after the one asked for, of a read a caller is going through page by page
// (offset = 1000, 2000, ...). Each page costs the database every earlier row again, so a
// read of n pages costs n²/2 page reads; reading the rest once and answering the following
// pages from here makes it n. The pages kept are those of one statement in one snapshot,
// never shown to another caller, and dropped as soon as the same read starts again from row
// 0, on any write through the gateway, and after a few seconds.
class PageReadAhead {
public:
    struct Page {
        QByteArray body;  // the JSON array, byte for byte as a single-page answer writes it
        qint64 rows = 0;
    };

    static constexpr int kPagesAhead = 100;
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;
    static constexpr qint64 kKeepMs = 10000;

    // What one read is, less where it is: the same text for every page of it.
    static QByteArray keyOf(const QByteArray &table, const QByteArray &role, const QByteArray &claims,
                            const QByteArray &headers, const QByteArray &rawQuery);

    // Splits the rows of one statement read from `offset` for up to kPagesAhead pages of
    // `limit` rows into pages; a run that ended early ends with its last page (an empty one
    // when the rows ended at a page boundary). The rows are read in place, each page's body
    // written once at its full size.
    static std::vector<Page> split(const std::vector<QByteArrayView> &rowTexts, qint64 limit, qint64 asked);

    std::optional<Page> take(const QByteArray &key, qint64 offset, qint64 limit, qint64 nowMs);
    // Keeps pages[1..] as the pages after `offset`; pages[0] is the one answered now.
    void keep(const QByteArray &key, qint64 offset, qint64 limit, std::vector<Page> pages, qint64 nowMs);
    void forget(const QByteArray &key);
    void clear();

private:
    struct Run {
        qint64 limit = 0;
        qint64 keptAtMs = 0;
        qint64 bytes = 0;
        QHash<qint64, Page> pages;  // by offset
    };
    void dropExpired(qint64 nowMs);

    std::mutex m_mutex;
    QHash<QByteArray, Run> m_runs;
    qint64 m_bytes = 0;
};
