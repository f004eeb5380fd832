#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/help/help_search.h"
#include "features/ai_assistant/providers/tulix_follow_up.h"
#include "features/ai_assistant/providers/tulix_patterns.h"
#include "features/ai_assistant/providers/tulix_topic_tests.h"
#include "features/ai_assistant/services/tulix_module_data_service.h"

// The question tests the reply router asks, in one table so a test can replace any of them; the
// defaults are the tests below and those of the follow-up and topic headers.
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
// The local small-talk reply: thanks, who the assistant is, else the greeting.
QString tulixSmalltalkReply(const QString &text, const QString &address);

// What kind of question a message is. Each test pads the message itself (`_padVi`) and judges a
// message written without marks by the folded twins of its patterns.
// A count or total of the shop's own sales or orders over a period.
bool tulixAsksShopNumber(const QString &message);
// A message with an app action word that still counts something done in a period.
bool tulixCountsShopAction(const QString &message);
// General knowledge outside the shop's data and the app.
bool tulixGeneralKnowledge(const QString &message);
// Talk about the shop's business (accented words only).
bool tulixMentionsShopBusiness(const QString &message);
// Where or how in the app, or a mismatch or error in it.
bool tulixAsksHowTo(const QString &message);
// Advice, reasons or ways, a competitor, or a quote.
bool tulixWantsAdvice(const QString &message);
// An analysis or advice resting on the shop's own figures.
bool tulixWantsDataAdvice(const QString &message);
// Figures of a competitor or another shop, not compared with the user's own.
bool tulixAsksOtherStore(const QString &message);

namespace tulix {
const VietPair &_taxP();
const VietPair &_priceAdviceP();
const VietPair &_salesWordP();
const VietPair &_mentionsPeriodP();
QList<QPair<QString, const VietPair *>> questionPairsForCheck();
// True when the pair matches the text padded by `_padVi`.
bool hits(const VietPair &pair, const QString &text);

// An app how-to that is neither a count of shop actions nor data advice.
bool _helpAction(const QString &message);
// The twin of the advice-where pattern chosen by the message's padded form.
const QRegularExpression &_adviceWhereP(const QString &message);


const ViPattern &_askNumberP();
const ViPattern &_countedP();
const ViPattern &_weakTopicP();
const ViPattern &_shopDataTopicP();
const ViPattern &_dataAdviceCueP();
const ViPattern &_askRuleP();
// Every pattern of the question tests, the follow-up tests and the topic tests with its twin,
// compiled, by name.
QList<QPair<QString, QRegularExpression>> questionPatternsForCheck();
}  // namespace tulix
