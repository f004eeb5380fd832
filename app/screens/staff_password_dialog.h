#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// The local checks in order: length in UTF-16 units, outer blanks, the confirmation.
std::optional<QString> passwordError(const QString &password, const QString &confirmation);

// The owner's new password for a member: true when one was set. Modal; a tap outside does not
// close it.
QCoro::Task<bool> showStaffPasswordDialog(QPointer<QWidget> anchor, SupabaseClient *client, QString displayName,
                                          QString storeId, QString userId);
