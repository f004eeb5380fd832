#pragma once

#include <QString>

#include "core/repositories/ban_models.h"

namespace ban_voids {

// The kitchen has started the line or finished it: cancelling it now throws food away.
inline bool isCooked(const QString &state) { return state == kitchen_state::dangLam || state == kitchen_state::xong; }

}  // namespace ban_voids
