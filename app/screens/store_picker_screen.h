#pragma once

#include <QList>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/store_membership.h"

class ProviderContainer;
class QLabel;
class ProviderView;

// The route "/store_picker": a signed-in account without a current store picks one of the
// stores passed to it, joins or creates one, or signs out. It keeps no state of its own; the
// greeting follows the session.
class StorePickerScreen : public QWidget {
    Q_OBJECT
public:
    // The route's argument map: "stores" (QList<StoreMembership>), "post_login_selection"
    // (only when given), "userId", "name".
    static QVariantMap arguments(const QList<StoreMembership> &stores, std::optional<bool> postLoginSelection,
                                 const QString &userId, const QString &name);
    // The stores to offer; the empty list when the key or the map is missing.
    static QList<StoreMembership> storesOf(const QVariantMap &arguments);
    // True only when "post_login_selection" is exactly true.
    static bool postLoginSelectionOf(const QVariantMap &arguments);

    explicit StorePickerScreen(ProviderContainer &container, const QVariantMap &arguments = {},
                               QWidget *parent = nullptr);
    ~StorePickerScreen() override;

    const QList<StoreMembership> &stores() const { return m_stores; }
    QString greeting() const;
    // The card of a store (object name "storeCard:" + store id); tapping it chooses the store.
    QWidget *cardFor(const QString &storeId) const;

    // The password dialog: the confirmed text, trimmed, or nullopt.
    static QCoro::Task<std::optional<QString>> promptPassword(QWidget *context, QString storeName);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderContainer &m_container;
    QCoro::Task<> choose(StoreMembership membership);
    QCoro::Task<> signOut();
    void goHome();

    QList<StoreMembership> m_stores;
    bool m_postLogin = false;
    QLabel *m_greeting = nullptr;
    std::unique_ptr<ProviderView> m_sessionView;
};
