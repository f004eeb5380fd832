#pragma once

#include <QString>

// The cash book's colours that its screen and its entry sheet share.
namespace finance_style {

}  // namespace finance_style
