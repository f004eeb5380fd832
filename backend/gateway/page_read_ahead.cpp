/*
 * Holds the later pages of a paged read in memory and hands each one out once. keyOf() names the
 * read, split() cuts its rows into pages, keep() stores those after the first and take() gives
 * them back by offset. One mutex guards the runs and m_bytes, the total of their page bodies, so
 * code that adds or removes pages must update both. No timer runs: expired runs go at the next
 * take() or keep().
 */
#include "backend/gateway/page_read_ahead.h"

QByteArray PageReadAhead::keyOf(const QByteArray &table, const QByteArray &role, const QByteArray &claims,
                                const QByteArray &headers, const QByteArray &rawQuery) {
    QByteArrayList params;
    for (const QByteArray &p : rawQuery.split('&'))
        if (!p.startsWith("offset=") && p != "offset") params << p;
    QByteArray key;
    // The length prefixes keep neighbouring parts apart: "ab" and "c" give "2:ab1:c", "a" and "bc"
    // give "1:a2:bc". The query comes last and needs none.
    for (const QByteArray *part : {&table, &role, &claims, &headers}) key += QByteArray::number(part->size()) + ':' + *part;
    return key + params.join('&');
}

// `limit` must be above 0, since the loop advances by it. With limit 1000 and asked 5000, 2500
// rows give pages of 1000, 1000 and 500; 2000 rows give two full pages and an empty "[]"; 5000
// rows give five and no tail, as more rows may follow.
std::vector<PageReadAhead::Page> PageReadAhead::split(const std::vector<QByteArrayView> &rowTexts, qint64 limit, qint64 asked) {
    static constexpr QByteArrayView kSeparator(", \n ");  // json_agg's separator of row values
    auto pageOf = [&rowTexts](qint64 from, qint64 to) {
        // Starts at 2 for the brackets: three rows of 10 bytes need 2 + 30 + 2 * 4 = 40.
        qsizetype bytes = 2;
        for (qint64 i = from; i < to; ++i) bytes += rowTexts[std::size_t(i)].size() + (i > from ? kSeparator.size() : 0);
        Page page{QByteArray(), to - from};
        page.body.reserve(bytes);
        page.body.append('[');
        for (qint64 i = from; i < to; ++i) {
            if (i > from) page.body.append(kSeparator);
            page.body.append(rowTexts[std::size_t(i)]);
        }
        page.body.append(']');
        return page;
    };
    const qint64 n = qint64(rowTexts.size());
    std::vector<Page> pages;
    qint64 from = 0;
    for (; from + limit <= n; from += limit) pages.push_back(pageOf(from, from + limit));
    if (n < asked) pages.push_back(pageOf(from, n));
    return pages;
}

std::optional<PageReadAhead::Page> PageReadAhead::take(const QByteArray &key, qint64 offset, qint64 limit, qint64 nowMs) {
    std::lock_guard lock(m_mutex);
    dropExpired(nowMs);
    auto run = m_runs.find(key);
    if (run == m_runs.end() || run->limit != limit) return std::nullopt;
    auto page = run->pages.find(offset);
    if (page == run->pages.end()) return std::nullopt;
    Page out = std::move(*page);
    run->pages.erase(page);
    run->bytes -= out.body.size();
    m_bytes -= out.body.size();
    // Each page taken restarts the run's time, so a slow reader keeps its run as long as no single
    // gap exceeds kKeepMs.
    run->keptAtMs = nowMs;
    if (run->pages.isEmpty()) m_runs.erase(run);
    return out;
}

void PageReadAhead::keep(const QByteArray &key, qint64 offset, qint64 limit, std::vector<Page> pages, qint64 nowMs) {
    std::lock_guard lock(m_mutex);
    dropExpired(nowMs);
    // The old run goes even if the new one is then not stored, so pages of two reads never mix
    // under one key.
    if (auto old = m_runs.find(key); old != m_runs.end()) {
        m_bytes -= old->bytes;
        m_runs.erase(old);
    }
    Run run;
    run.limit = limit;
    run.keptAtMs = nowMs;
    for (std::size_t i = 1; i < pages.size(); ++i) run.bytes += pages[i].body.size();
    // A run that does not fit is dropped whole; other runs are not evicted for it. Zero bytes
    // means there was no page after the first.
    if (run.bytes == 0 || m_bytes + run.bytes > kMaxBytes) return;
    // From offset 0 with limit 1000, pages[1] is filed under 1000 and pages[2] under 2000.
    for (std::size_t i = 1; i < pages.size(); ++i) run.pages.insert(offset + qint64(i) * limit, std::move(pages[i]));
    m_bytes += run.bytes;
    m_runs.insert(key, std::move(run));
}

void PageReadAhead::forget(const QByteArray &key) {
    std::lock_guard lock(m_mutex);
    if (auto run = m_runs.find(key); run != m_runs.end()) {
        m_bytes -= run->bytes;
        m_runs.erase(run);
    }
}

void PageReadAhead::clear() {
    std::lock_guard lock(m_mutex);
    m_runs.clear();
    m_bytes = 0;
}

// The caller must hold m_mutex, which is not recursive.
void PageReadAhead::dropExpired(qint64 nowMs) {
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        if (nowMs - it->keptAtMs > kKeepMs) {
            m_bytes -= it->bytes;
            it = m_runs.erase(it);
        } else {
            ++it;
        }
    }
}
