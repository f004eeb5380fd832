#pragma once

#include <QString>
#include <QWidget>

// Opens `page` as a full page over `from`: on the application's navigator when there is one,
// else over the whole window. The page asks to leave with closePage(page); it is then destroyed.
void openKhoPage(QWidget *from, QWidget *page, const QString &routeName);
void closePage(QWidget *page);
