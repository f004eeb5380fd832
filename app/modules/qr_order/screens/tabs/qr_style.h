#pragma once

#include <QString>

// The violet of the QR ordering tab's cards and settings.
namespace qr_style {

}  // namespace qr_style
