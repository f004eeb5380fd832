#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/help/help_search.h"
#include "features/ai_assistant/services/tulix_module_data_service.h"

// The question tests the reply router asks, in one table so the whole set can be replaced at once.
// The defaults answer what this assistant can already tell: the abbreviations, thanks, the help
// decision's own tests and the tax, price and period patterns; the follow-up, advice, chain and
// topic tests answer no until the assistant learns them.
struct TulixQuestionTests {
    std::function<QString(const QString &question)> normalizeTeen;
    std::function<std::optional<QString>(const QString &text, const QString &previous)> rewriteFollowUp;
    std::function<std::optional<QString>(const QString &text, const QString &previous)> carryPeriod;
    std::function<bool(const QString &text)> asksOtherStore;
    std::function<bool(const QString &text)> wantsDataAdvice;
    std::function<bool(const QString &text)> wantsAdvice;
    std::function<bool(const QString &text)> asksHowTo;
    std::function<QList<TulixModule>(const QString &text)> moduleTopics;  // in module order
    std::function<bool(const QString &text, const QString &previous)> isFollowUp;
    std::function<bool(const QString &text, const QString &previous)> shortFollowUp;
    std::function<bool(const QString &text)> helpAboutPrevious;
    std::function<bool(const QString &text)> helpFollowUp;
    std::function<bool(const QString &text)> asksChain;
    std::function<bool(const QString &text)> countsShopAction;
    std::function<QString(const QString &text, const QString &address)> smalltalkReply;
    std::function<bool(const QString &text)> mentionsShopBusiness;
    std::function<bool(const QString &text)> generalKnowledge;
    std::function<bool(const QString &text)> asksShopNumber;

    static TulixQuestionTests defaults();
};

bool tulixIsLiveIntent(const QString &intent);
bool tulixIsPeriodIntent(const QString &intent);

// `_helpAction`: an app-action question that is neither a count of shop actions nor data advice.
bool tulixHelpAction(const TulixQuestionTests &tests, const QString &text);
bool tulixHelpWins(const TulixQuestionTests &tests, const ClassificationResult &result,
                   const std::optional<HelpResult> &help, bool chipHit, const QString &text);
bool tulixHelpSuggestInstead(const TulixQuestionTests &tests, const ClassificationResult &result,
                             const std::optional<HelpResult> &help, const QString &text);

// The router's fallback text.
QString tulixDefaultReply(const QString &address);
// The thanks reply for a thanks, else the fallback text.
QString tulixSmalltalkReply(const QString &text, const QString &address);
// The question with chat abbreviations written out (ko → không, đc → được, ...), in plain
// letters when the question was written without marks.
QString tulixNormalizeTeen(const QString &question);

namespace tulix {
const VietPair &_taxP();
const VietPair &_priceAdviceP();
const VietPair &_salesWordP();
const VietPair &_mentionsPeriodP();
QList<QPair<QString, const VietPair *>> questionPairsForCheck();
// True when the pair matches the text padded by `_padVi`.
bool hits(const VietPair &pair, const QString &text);
}  // namespace tulix
