#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The line icons of the professional stock screens, drawn on a 24-unit grid.
enum class KhoProIcon { Dashboard, Egg, Book, Factory, BarChart, Checklist, SweepBin, Back, Search, Info, Blender };

class KhoProIcons {
public:
    KhoProIcons() = delete;
    static QPixmap pixmap(KhoProIcon icon, const QColor &color, int size);
    static QIcon icon(KhoProIcon icon, const QColor &color, int size = 24);
};
