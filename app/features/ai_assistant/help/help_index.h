#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "features/ai_assistant/help/help_search.h"

// The searchable help pack: Okapi BM25 (k1 1.2, b 0.75) over folded words and word pairs, the
// title weighed three times, the question widened at half weight by the synonym groups.
class HelpIndex {
public:
    // What the decision weighs: the ranked hits and, for the best one, how much of the question
    // it covers and whether the question holds words no chunk knows.
    struct Search {
        QList<HelpHit> hits;   // best first
        double coverage = 0;   // share of the question's distinct single words the best hit covers
        int terms = 0;         // how many such words the question has
        bool unknownWords = false;
    };

    HelpIndex() = default;  // no chunks
    HelpIndex(QList<HelpChunk> chunks, int version);
    virtual ~HelpIndex() = default;

    virtual int version() const { return m_version; }
    // The first chunk with that id, in pack order.
    virtual std::optional<HelpChunk> byId(const QString &id) const;
    // At most 8 hits, best first, every score above 0.
    QList<HelpHit> search(const QString &question) const;
    // (share of the question's distinct single words the chunk covers, their number).
    QPair<double, int> coverage(const QString &question, const HelpChunk &chunk) const;
    int unknownWords(const QString &question) const;
    virtual Search search(const QString &question, int limit) const;

    const QList<HelpChunk> &chunks() const { return m_chunks; }
    // A chunk's term-weight table, in pack order.
    const QHash<QString, double> &weights(qsizetype chunk) const { return m_tables[size_t(chunk)].weights; }

    // The text steps shared by chunks and questions.
    static QString _prep(const QString &text);
    static QStringList _words(const QString &text);
    static QStringList _terms(const QString &text);
    // Term → weight, in the order the terms first appear.
    static QList<QPair<QString, double>> _queryTerms(const QString &question);

private:
    struct Table {
        QHash<QString, double> weights;
        double length = 0;
    };
    double _idf(const QString &term) const;
    QList<HelpHit> rank(const QString &question, int limit) const;
    QPair<double, int> coverageAt(const QString &question, qsizetype chunk) const;
    QStringList singleWords(const QString &question) const;

    int m_version = 0;
    QList<HelpChunk> m_chunks;
    std::vector<Table> m_tables;
    // Term → the chunks holding it, in pack order, with the term's weight there.
    struct Posting {
        qsizetype chunk;
        double weight;
    };
    QHash<QString, std::vector<Posting>> m_postings;
    std::vector<double> m_norms;  // per chunk: k1 × (1 − b + b × L / avgL)
    double m_avgLen = 1.0;
};

// At most 8 ranked hits; top hits are the first 3.
HelpResult decideHelp(const HelpIndex &index, const QString &question);

// The synonym groups, folded, in table order.
const QList<QStringList> &helpSynonymGroups();
