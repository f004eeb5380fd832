#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "features/ai_assistant/help/help_search.h"

// The searchable help pack. What a search ranks and which of the question's words it knows are
// the index's own; the decision between answering, suggesting and nothing is `decideHelp`'s.
class HelpIndex {
public:
    struct Search {
        QList<HelpHit> hits;     // ranked, best first
        double coverage = 0;     // share of the question's distinct single-word terms in the best hit
        int terms = 0;           // how many such terms the question has
        bool unknownWords = false;
    };

    virtual ~HelpIndex() = default;
    virtual int version() const = 0;
    virtual std::optional<HelpChunk> byId(const QString &id) const = 0;
    virtual Search search(const QString &question, int limit) const = 0;
};

// At most 8 ranked hits; top hits are the first 3.
HelpResult decideHelp(const HelpIndex &index, const QString &question);
