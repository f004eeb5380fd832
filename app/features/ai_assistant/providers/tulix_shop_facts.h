#pragma once

#include <QPair>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/canonical_json.h"
#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "features/ai_assistant/services/tulix_read_only_data_service.h"

// The compact facts the answer engine advises on: the period and the one before it, what moved,
// the best sellers, the categories, the dayparts and the hours. Never over 12,000 bytes of UTF-8
// JSON unless the five largest categories, stripped of their slow lists and unsold names, are.

// The period's first and last day, Vietnam time, "yyyy-MM-dd".
QPair<QString, QString> tulixFactsDates(const TulixPeriodRange &range);
// A combo's price had its parts been bought alone; none unless every part names exactly one
// priced dish of `all`.
std::optional<Decimal> comboRetail(const QString &name, const QList<TulixProductMetric> &all);
// The period the facts cover for a question and its classification, at `now`.
TulixPeriodRange tulixFactsRange(const QString &question, const ClassificationResult &classification,
                                 const QDateTime &now);
// The facts object from what was read; `previous` only when the previous period had orders.
JsonObject tulixShopFactsFrom(const TulixRevenueSummary &summary, const TulixProductPerformance &performance,
                              const std::optional<TulixProductPerformance> &previous);
// Reads and builds the facts; none on any failure.
QCoro::Task<std::optional<JsonObject>> tulixShopFacts(std::shared_ptr<const TulixReadOnlyDataService> data,
                                                      QString storeId, QString question,
                                                      ClassificationResult classification);

// What stands in for the model's answer when it gives none.
QString _factsText(const JsonObject &facts);
QString _chainText(const JsonObject &chain);

// The facts of every requested module the user may see, all read at once, each given at most
// 10 seconds; a module the user may not see is denied and never read, one that fails or is late
// is left out. `userId` bounds the attendance facts when the user may see only their own.
QCoro::Task<TulixModuleFacts> tulixReadModuleFacts(std::shared_ptr<const TulixModuleDataService> data, QString storeId,
                                                   QList<TulixModule> modules, TulixPerms perms, TulixPeriodRange range,
                                                   QString userId);
