#pragma once

#include <QString>

// The cash book's colours that its screen and its entry sheet share.
namespace finance_style {

inline const QString kPrimary = QStringLiteral("#1E1C5E");

}  // namespace finance_style
