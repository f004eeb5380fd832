#pragma once

#include <QString>

// The violet of the QR ordering tab's cards and settings.
namespace qr_style {

inline const QString kViolet = QStringLiteral("#8B5CF6");

}  // namespace qr_style
