#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/qr_order/models/qr_order_model.h"
#include "modules/qr_order/services/qr_pdf_service.h"
#include "modules/qr_order/screens/tabs/qr_settings_tab.h"

class ProviderContainer;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class QrAdvancedSection;
class QrChannelCard;
class QrOrderRepository;
class QrTransferSection;

// "Mã QR gọi món": the owner's administration of the store's two ordering channels (switch,
// renewal of a locked code, link, poster), the counter's transfer account and the ordering
// domain. The route is open to owners and managers only (mayAdministerQrChannels).
class QrOrderScreen : public QWidget {
    Q_OBJECT
public:
    explicit QrOrderScreen(ProviderContainer &container, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    std::optional<QString> loadError() const { return m_loadError; }
    const QrOrderSettingsModel &settings() const { return m_settings; }
    std::optional<QrChannelModel> channel(const QString &type) const;
    bool isBusy(const QString &type) const { return m_busy.contains(type); }
    QrChannelCard *card(const QString &type) const;
    QrTransferSection *transferSection() const { return m_transfer; }
    QrAdvancedSection *advancedSection() const { return m_advanced; }
    // Shown instead of the two settings sections to whoever is not the owner.
    QLabel *ownerOnlyNote() const { return m_ownerOnly; }
    static inline const QString kSettingsOwnerOnly =
        QStringLiteral("Chỉ Chủ quán mới đổi được tài khoản chuyển khoản và tên miền gọi món.");

    // Why a channel has no printable code, or none.
    std::optional<QString> reasonFor(const std::optional<QrChannelModel> &channel) const;
    // The ordering link of an active channel, or none.
    std::optional<QString> urlFor(const std::optional<QrChannelModel> &channel) const;

    QCoro::Task<> load();
    QCoro::Task<> toggleChannel(QString type, bool on);
    QCoro::Task<> rotateChannel(QString type);
    // Applies `change` to the settings as stored now and saves them; false when nothing was saved.
    QCoro::Task<bool> updateSettings(QrSettingsChange change);

Q_SIGNALS:
    // After every redraw: a load, a channel change or a saved setting.
    void changed();

private:
    QCoro::Task<bool> confirmRotate();
    void copy(const QString &link);
    void open(const QString &link);
    void print(QrPosterKind kind, const QString &link);
    void toast(const QString &message, bool error = false);
    void render();
    void renderCards();
    void setChannel(const QString &type, std::optional<QrChannelModel> channel);

    ProviderContainer &m_container;
    std::shared_ptr<QrOrderRepository> m_repo;
    QString m_defaultBaseUrl;
    QString m_storeId;
    QString m_storeName = QStringLiteral("Melvora");
    QrOrderSettingsModel m_settings;
    std::optional<QrChannelModel> m_table;
    std::optional<QrChannelModel> m_counter;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    QSet<QString> m_busy;

    QStackedLayout *m_stack;
    QWidget *m_loadingPage;
    QWidget *m_errorPage;
    QLabel *m_errorText;
    QWidget *m_contentPage;
    QVBoxLayout *m_content;
    QrChannelCard *m_tableCard;
    QrChannelCard *m_counterCard;
    QrTransferSection *m_transfer = nullptr;
    QPointer<QLabel> m_ownerOnly;
    QrAdvancedSection *m_advanced = nullptr;
};
