#include "core/models/color_text.h"

quint32 colorFromText(const QString &text, quint32 fallback) {
    QString hex = text;
    hex.remove(u'#');
    bool ok = false;
    const qulonglong value = (QStringLiteral("FF") + hex).toULongLong(&ok, 16);
    // Wider values keep their low 32 bits, as a colour built from a larger number does.
    return ok ? quint32(value & 0xFFFFFFFFull) : fallback;
}
