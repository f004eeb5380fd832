#pragma once

#include <QString>
#include <QUuid>

namespace bill_ids {

// A fresh version-4 UUID, without braces.
inline QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace bill_ids
