#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/ban_models.h"
#include "modules/qr_order/models/qr_order_model.h"
#include "shared/widgets/sheet_panel.h"

class ProviderContainer;
class ProviderView;
class QLineEdit;
class QVBoxLayout;
class QrOrderRepository;

// A staff member's working sheet for one guest order: it claims the request on opening, shows it,
// lets the claimer change lines (held as unsaved edits until saved with the version read) or the
// table, sends a table order to the kitchen or takes a counter order's payment and sends it, or
// rejects it. A lost answer is settled by reloading the request ("sent_kitchen" is success), never
// by sending again.
class QrOrderReviewSheet : public SheetPanel {
    Q_OBJECT
public:
    // The container is the one the sheet is shown in.
    explicit QrOrderReviewSheet(QrRequestModel request, QWidget *parent = nullptr);
    QrOrderReviewSheet(ProviderContainer &container, QrRequestModel request, std::function<void()> onDone = {},
                       std::function<void()> onRejected = {}, QWidget *parent = nullptr);
    ~QrOrderReviewSheet() override;

    const QrRequestModel &request() const { return m_req; }
    const QList<QrRequestItemModel> &items() const { return m_items; }
    bool hasUnsavedEdits() const { return m_unsaved; }
    bool reloadFirst() const { return m_reloadFirst; }
    bool isBusy() const { return m_busy; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> startError() const { return m_startError; }
    QString paymentMethod() const { return m_paymentMethod; }

    // One step of a line: below 1 the line goes, 1 to 99 takes the new quantity and subtotal,
    // above 99 nothing changes. False when nothing changed.
    static bool stepQuantity(QList<QrRequestItemModel> &items, int index, int delta);
    // A picked product row: raises the plain line of that product (no upper limit on this path),
    // else appends a plain line at the row's price (0 when absent).
    static void addProduct(QList<QrRequestItemModel> &items, const QString &requestId, const QJsonObject &product);
    // The lines as update_qr_order_items_v4 takes them.
    static QJsonArray linesForSave(const QList<QrRequestItemModel> &items);

    // The sheet's own steps, public so the screens' tests can drive them as a tap would.
    void updateItemQuantity(int index, int delta);
    QCoro::Task<> onSavePressed();
    QCoro::Task<> changeTable(QString tableId);
    QCoro::Task<> submit();
    QCoro::Task<> handleReject();
    void setPaymentMethod(const QString &method);

    // The sheet takes its share of the window, whatever its wrapped texts would ask for.
    bool hasHeightForWidth() const override { return false; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void start(ProviderContainer &container);
    QCoro::Task<> init();
    bool editable() const;
    Decimal localTotal() const;
    bool mayTakePayment() const;
    QCoro::Task<> openAddProductPicker();
    QCoro::Task<bool> saveItems();
    QCoro::Task<> handleFailure(QString code, QString message, bool sending = false);
    void finishSuccess();
    QCoro::Task<bool> refresh(bool keepLocalItems = false);
    // Whether the sheet changed.
    bool onRemote(const std::optional<QrRequestModel> &copy);
    void applyRemote(const QrRequestModel &copy);
    void closeSheetOnce();
    void toast(const QString &message, bool error = false);
    void invalidatePipeline();
    void render();
    void fillBody(QVBoxLayout *col);
    QWidget *buildHeader();
    QWidget *buildTableSelector();
    QWidget *buildCounterInfo();
    QWidget *buildTransferQr();
    QWidget *buildItemsList();
    QWidget *buildTotalSection();
    QWidget *buildActions();

    ProviderContainer *m_container = nullptr;
    bool m_started = false;
    std::shared_ptr<QrOrderRepository> m_repo;
    QPointer<QWidget> m_anchor;
    std::function<void()> m_onDone;
    std::function<void()> m_onRejected;
    QrRequestModel m_req;
    QList<QrRequestItemModel> m_items;
    QString m_storeId;
    QString m_paymentMethod = QStringLiteral("cash");
    QList<BanTableModel> m_tables;
    bool m_loading = true;
    std::optional<QString> m_startError;
    bool m_busy = false;
    bool m_closing = false;
    bool m_unsaved = false;
    bool m_reloadFirst = false;
    bool m_changedElsewhere = false;
    bool m_handledElsewhere = false;
    // The active pipeline has listed this request since the sheet opened.
    bool m_listed = false;
    bool m_canCheckout = false;
    std::optional<QrOrderSettingsModel> m_settings;
    QWidget *m_body = nullptr;
    std::unique_ptr<ProviderView> m_view;
};

// The product picker of the review sheet: the store's active products, newest name first, with a
// search by plain substring. Closes with the picked product row (QJsonObject), or without one.
class QrReviewProductPicker : public SheetPanel {
    Q_OBJECT
public:
    QrReviewProductPicker(ProviderContainer &container, QString storeId, QWidget *parent = nullptr);
    ~QrReviewProductPicker() override;
    // Every product whose "name" holds the trimmed search text, ignoring case only.
    static QList<QJsonObject> matching(const QList<QJsonObject> &products, const QString &search);
    bool isLoading() const { return m_loading; }
    bool hasHeightForWidth() const override { return false; }

private:
    QCoro::Task<> loadProducts(ProviderContainer *container, QString storeId);
    void renderList();

    bool m_loading = true;
    QList<QJsonObject> m_products;
    QString m_search;
    QLineEdit *m_field = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_list = nullptr;
};

// Opens the reject dialog over `anchor`: the trimmed reason (possibly empty), or none when it was
// cancelled or dismissed.
QCoro::Task<std::optional<QString>> askRejectReason(QWidget *anchor);
