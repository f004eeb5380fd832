/*
 * Serves card shadows from function-local statics, so the returned references outlive the call.
 */
#include "core/theme/kho_theme.h"

namespace KhoTheme {

const QList<Shadow> &cardShadow() {
    static const QList<Shadow> shadow{{QColor(0, 0, 0, 13), QPointF(0, 3), 10}};
    return shadow;
}

const QList<Shadow> &subtleShadow() {
    // Alpha 8 of 255 is about 3%.
    static const QList<Shadow> shadow{{QColor(0, 0, 0, 8), QPointF(0, 2), 6}};
    return shadow;
}

}  // namespace KhoTheme
