#pragma once

#include <QList>

#include "core/models/shift_config.h"
#include "core/providers/container/future_provider.h"
#include "core/services/staff_member.h"

// The current store's members as the staff directory gives them; dropped when nothing watches
// it, so each opening of the staff screen reads afresh. No store: an empty list.
extern const FutureProvider<QList<StaffMember>> staffListProvider;
// The current store's active shifts (seeded on the first read); no store: an empty list.
extern const FutureProvider<QList<ShiftConfig>> shiftConfigsProvider;
