#pragma once

#include <QList>

#include "core/services/store_membership.h"
#include "screens/settings_widgets.h"
#include "shared/widgets/sheet_panel.h"

class QPushButton;

// The sheet of the store switcher: the account's stores in the service's order, the current
// one highlighted. Its host closes with the index of the tapped store (int), with
// kCreateResult for "Tạo cửa hàng mới", or without a result.
class StoreSwitcherSheet : public SheetPanel {
    Q_OBJECT
public:
    static inline const QString kCreateResult = QStringLiteral("create");

    StoreSwitcherSheet(QList<StoreMembership> stores, QString currentStoreId, QWidget *parent = nullptr);

    // The entry of a store (object name "switchStore:" + store id).
    QAbstractButton *entryFor(const QString &storeId) const;
    QPushButton *createButton() const { return m_create; }  // nullptr unless an owner is listed
    QAbstractButton *closeButton() const { return m_close; }

    // "Mã quán: " + code + " • Chủ quán" / " • " + role / nothing.
    static QString subtitleFor(const StoreMembership &membership);

private:
    QList<StoreMembership> m_stores;
    QPushButton *m_create = nullptr;
    QAbstractButton *m_close;
};
