#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// The owner's rename of a member: the new name, or none when cancelled or unchanged. Modal; a
// tap outside does not close it.
QCoro::Task<std::optional<QString>> showStaffNameDialog(QPointer<QWidget> anchor, SupabaseClient *client,
                                                        QString currentName, QString storeId, QString userId);
// The owner's new password for a member: true when one was set.
QCoro::Task<bool> showStaffPasswordDialog(QPointer<QWidget> anchor, SupabaseClient *client, QString displayName,
                                          QString storeId, QString userId);
