#pragma once

#include <QString>

// What every store-scoped read or write answers before a store is chosen.
inline const QString kNoStore = QStringLiteral("Chưa chọn quán");
