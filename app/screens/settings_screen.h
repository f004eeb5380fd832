#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/store_membership.h"

class ProviderContainer;
class BottomSheetHost;
class ChangePasswordTile;
class NoStoreCard;
class PasswordRecoveryTile;
class ProviderView;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QuickPinTile;
class SettingsTile;
class ShopInfoCard;
class StoreCodeCard;
struct SessionData;

// The settings tab of the main shell: which store the device works for, the shop's name, the
// store's joining code, switching stores, the own account (name, quick PIN, password, recovery),
// feedback and sign-out. It keeps no data: it shows the session and the shop name and sends
// every change through the account services, the session notifier and the store settings.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    // "Phiên bản <version> • Build <build>" from the application's package information, or
    // "Phiên bản 1.0.0" when it cannot be read.
    static QString versionString();

    // The shop name in use: the stored one, the last one read while it is read again, else
    // "Melvora".
    QString shopName() const { return m_shopName; }

    ShopInfoCard *shopCard() const { return m_shopCard; }
    StoreCodeCard *storeCodeCard() const { return m_codeCard; }  // nullptr without a store code
    NoStoreCard *noStoreCard() const { return m_noStore; }       // hidden with a store code
    SettingsTile *displayNameTile() const { return m_displayName; }
    QuickPinTile *quickPinTile() const { return m_quickPin; }
    ChangePasswordTile *changePasswordTile() const { return m_changePassword; }
    PasswordRecoveryTile *passwordRecoveryTile() const { return m_recovery; }
    SettingsTile *feedbackTile() const { return m_feedback; }
    SettingsTile *accountRow() const { return m_account; }
    SettingsTile *logoutRow() const { return m_logout; }
    QString footerText() const;

private:
    ProviderContainer &m_container;
    void apply(const std::optional<SessionData> &session);
    void openEditShop(const QString &currentName);
    QCoro::Task<> showStorePicker();
    QCoro::Task<> runSwitcher(BottomSheetHost *host, QList<StoreMembership> stores, QString currentStoreId);
    QCoro::Task<> editDisplayName(QString currentName);
    QCoro::Task<> confirmLogout();
    void openBugReport();
    QWidget *buildFooter();

    QString m_shopName;
    // The store whose name m_shopName is: another store's name is never shown or saved.
    std::optional<QString> m_shopNameStore;
    QVBoxLayout *m_cards = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_headerTitle = nullptr;
    QScrollArea *m_scroll = nullptr;
    ShopInfoCard *m_shopCard = nullptr;
    QPointer<StoreCodeCard> m_codeCard;
    NoStoreCard *m_noStore = nullptr;
    SettingsTile *m_displayName = nullptr;
    QuickPinTile *m_quickPin = nullptr;
    ChangePasswordTile *m_changePassword = nullptr;
    PasswordRecoveryTile *m_recovery = nullptr;
    SettingsTile *m_feedback = nullptr;
    SettingsTile *m_account = nullptr;
    SettingsTile *m_logout = nullptr;
    QLabel *m_footer = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
