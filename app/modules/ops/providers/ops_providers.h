#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "core/models/shift_config.h"
#include "core/providers/container/family_provider.h"
#include "core/providers/container/future_provider.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/stream_provider.h"
#include "modules/ops/models/ops_models.h"

class OpsRepository;
class SupabaseClient;

// The checklist module's shared state. All but the repository are dropped when no screen
// watches them; screens invalidate the one holding what they changed.
extern const Provider<std::shared_ptr<OpsRepository>> opsRepositoryProvider;
// Signed out: ends without a value.
extern const StreamProvider<QList<OpsDailyLogModel>> opsMyLogsProvider;
// The templates that apply to the signed-in member, by the role, shift and weekday of the moment
// it started.
extern const StreamProvider<QList<OpsTaskTemplateModel>> opsMyTemplatesProvider;
extern const StreamProvider<QList<OpsTaskTemplateModel>> opsTemplatesProvider;
extern const FutureProvider<QList<OpsRoleModel>> opsStoreRolesProvider;
// Any failure is none.
extern const FutureProvider<std::optional<OpsShiftHandoverModel>> opsLatestHandoverProvider;
// By day key; none is today.
extern const FutureFamilyProvider<OpsReportData, std::optional<QString>> opsReportProvider;
extern const FutureProvider<QList<ShiftConfig>> opsShiftConfigsProvider;
extern const StreamProvider<QList<OpsDailyLogModel>> opsLiveTodayLogsProvider;
