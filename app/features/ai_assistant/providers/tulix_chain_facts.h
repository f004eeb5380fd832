#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/chain_records.h"
#include "core/utils/canonical_json.h"
#include "features/ai_assistant/services/tulix_read_only_data_service.h"

class SupabaseClient;

// The period a chain question asks about: a count of stores ("3 quán") is not a period; no
// period or one that cannot be served gives this month.
struct TulixChainPeriod {
    TulixPeriodRange range;
    bool unsupported = false;  // the question named a period that cannot be served
};
TulixChainPeriod tulixChainPeriod(const QString &question, const QDateTime &now);

// The chain facts map from the reports; none when the current report has no store.
std::optional<JsonObject> tulixChainFactsFrom(const StoreChain &chain, const QString &currentStoreId,
                                              const TulixChainPeriod &period, const ChainReport &report,
                                              const std::optional<ChainReport> &previous);

// The facts of the chain that holds `storeId`, for a comparison question; none when the store is
// in no chain of the user's, the period is empty or the current report fails. Never fails.
QCoro::Task<std::optional<JsonObject>> tulixChainFacts(SupabaseClient *client, QString storeId, QString question);
