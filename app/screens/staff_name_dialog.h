#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// Trimmed, blank runs collapsed to one blank.
QString collapseName(const QString &typed);
// "BAD_NAME" when the collapsed name has fewer than 2 or more than 50 code points.
std::optional<QString> nameError(const QString &collapsed);

// The owner's rename of a member: the new name, or none when cancelled or unchanged. Modal; a
// tap outside does not close it.
QCoro::Task<std::optional<QString>> showStaffNameDialog(QPointer<QWidget> anchor, SupabaseClient *client,
                                                        QString currentName, QString storeId, QString userId);
