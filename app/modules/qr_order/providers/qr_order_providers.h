#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "core/providers/container/family_provider.h"
#include "core/providers/container/future_provider.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/stream_provider.h"
#include "modules/qr_order/models/qr_order_model.h"

class QrOrderRepository;

// The staff side's view of the store's guest orders. Each device polls for itself: the open
// requests every 8 s and the locked channels every 10 s, only while the application is in the
// foreground, the QR module is on and a store is chosen.

// One repository for the whole run of a root (its table-name cache is shared); none while the
// back end is not initialised.
extern const Provider<std::shared_ptr<QrOrderRepository>> qrOrderRepoProvider;
// True once the store's module list holds "qr_order" switched on; false while it loads or failed.
extern const Provider<bool> qrModuleEnabledProvider;
// The open-request loop: emits a poll only when it differs from the last one emitted.
extern const StreamProvider<QrFetchResult> qrActivePipelineStreamProvider;
// The open requests of the pipeline's latest value (the last good list after a failure).
extern const Provider<QList<QrRequestModel>> activeQrRequestsProvider;
// The pipeline's latest value when that poll failed, else none.
extern const Provider<std::optional<QrFetchResult>> qrPipelineErrorProvider;
// The open table requests of one dining table, in pipeline order.
extern const FamilyProvider<QList<QrRequestModel>, QString> activeQrRequestsForTableProvider;
// The first open request with that id, or none.
extern const FamilyProvider<std::optional<QrRequestModel>, QString> qrRequestByIdProvider;
// The store's QR settings (the default record when the read fails); kept until invalidated.
extern const FutureProvider<QrOrderSettingsModel> qrOrderSettingsProvider;
// The store's locked channels; no value until a channel is found locked.
extern const StreamProvider<QList<QrChannelModel>> qrLockedChannelsProvider;

// Whether two polls show the same: none is never equal; else the flags, codes, messages and
// each request's map as JSON text.
bool sameQrFetchResult(const std::optional<QrFetchResult> &last, const QrFetchResult &next);

// Test hook: forgets which waiting requests have already alerted.
void resetQrAlertMemoryForTests();
