#pragma once

// Looking things up on the printing screens as a test sees them: a named child, the dialog on
// top, the snack bar's text.
#include <QList>
#include <QString>
#include <QWidget>

#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"

template <class W>
W *named(QWidget *root, const QString &name) {
    return root->findChild<W *>(name);
}

inline QWidget *topDialog(QWidget *anchor) {
    const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(anchor);
    return hosts.isEmpty() ? nullptr : hosts.last()->content();
}

inline QString snackText(QWidget *anchor) {
    SnackBar *bar = SnackBar::current(anchor);
    return bar ? bar->text() : QString();
}
