#pragma once

#include <QString>

// The refusals of the sale and settlement functions, said by a screen before the member starts
// what the server would refuse.
inline const QString kNoCheckoutRightText = QStringLiteral("Bạn không có quyền thanh toán.");
inline const QString kNoDiscountRightText = QStringLiteral("Bạn không có quyền áp dụng giảm giá.");
