#include "features/ai_assistant/help/help_index.h"

HelpResult decideHelp(const HelpIndex &index, const QString &question) {
    const HelpIndex::Search found = index.search(question, 8);
    HelpResult result;
    result.allHits = found.hits.mid(0, 8);
    result.topHits = result.allHits.mid(0, 3);
    if (result.allHits.isEmpty()) return result;
    const double first = result.allHits[0].score;
    const bool clearLead = result.allHits.size() == 1 || first >= 1.15 * result.allHits[1].score;
    const bool strong = (first >= 17 && found.coverage >= 0.5) || (first >= 12 && found.coverage >= 0.75);
    if (!found.unknownWords && clearLead && found.terms > 1 && strong)
        result.decision = HelpDecision::answer;
    else if (first >= 10 && found.coverage >= 0.5)
        result.decision = HelpDecision::suggest;
    return result;
}
