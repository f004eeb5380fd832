#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/providers/container/provider.h"
#include "modules/qr_order/models/qr_order_model.h"
#include "modules/qr_order/providers/qr_order_providers.h"
#include "modules/qr_order/widgets/qr_order_review_sheet.h"
#include "shared/widgets/sheet_panel.h"

class ProviderContainer;
class ProviderView;
class QLabel;
class QVBoxLayout;

// The store's open guest orders, oldest first, for staff to pick one: the sheet closes with the
// chosen QrRequestModel (QVariant::fromValue), or without a result. It follows the pipeline
// while open; the container is the one it is shown in unless given.
class QrCounterQueueSheet : public SheetPanel {
    Q_OBJECT
public:
    explicit QrCounterQueueSheet(ProviderContainer &container, QWidget *parent = nullptr);
    // Shows `requests` until it finds the container it is shown in.
    explicit QrCounterQueueSheet(QList<QrRequestModel> requests, QWidget *parent = nullptr);
    ~QrCounterQueueSheet() override;

    const QList<QrRequestModel> &requests() const { return m_requests; }
    // "Tại bàn • <title>" or the counter title.
    static QString titleOf(const QrRequestModel &request);
    // "<n> món • <total>[ • chờ <m> phút][ • đang xử lý]" at `now`.
    static QString subtitleOf(const QrRequestModel &request, const QDateTime &now);
    // The sheet takes its share of the window, whatever its wrapped texts would ask for.
    bool hasHeightForWidth() const override { return false; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void watch(ProviderContainer &container);
    void render();

    QList<QrRequestModel> m_requests;
    bool m_failed = false;
    QLabel *m_title = nullptr;
    QLabel *m_note = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    std::unique_ptr<ProviderView> m_view;
};

// The dark-red strip shown while an ordering channel of the store is locked; nothing otherwise.
// A tap opens the channel administration ("/qr_order") for an owner or a manager only.
class QrLockedBanner : public QWidget {
    Q_OBJECT
public:
    explicit QrLockedBanner(QWidget *parent = nullptr);
    explicit QrLockedBanner(ProviderContainer &container, QWidget *parent = nullptr);
    ~QrLockedBanner() override;

    // "Kênh <labels> đã tạm khoá. Đề nghị chủ quán tạo và in mã QR mới."
    static QString lineOf(const QList<QrChannelModel> &channels);
    const QList<QrChannelModel> &channels() const { return m_channels; }

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void build();
    void watch(ProviderContainer &container);
    void render();

    ProviderContainer *m_container = nullptr;
    QList<QrChannelModel> m_channels;
    QLabel *m_line = nullptr;
    std::unique_ptr<ProviderView> m_view;
};

// Whether the signed-in member may open the channel administration: the owner flag or the
// canonical role "owner" or "manager".
bool mayAdministerQrChannels(ProviderContainer &container);
// Opens "/qr_order" from `from` for a member allowed to; anyone else stays where they are and
// sees the red refusal. Answers whether the screen opened.
bool openQrOrderScreen(QWidget *from, ProviderContainer &container);
