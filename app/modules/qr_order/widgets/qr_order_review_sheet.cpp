/*
 * Shows one customer order to staff, who may edit its lines, move its table, then send it to the
 * kitchen or reject it. Showing the sheet starts init(), which claims the request; after that
 * m_req holds the server's copy and m_items the editable lines, with m_unsaved marking a
 * difference between them. Actions set m_busy, await the repository, check that the sheet still
 * exists and is shown, then call render(), which rebuilds the whole body from the fields. Refusals
 * run through handleFailure(), and changes from other devices arrive through onRemote(). The
 * product picker and the reject dialog deliver their answers through the sheet host's awaited
 * result.
 */
#include "modules/qr_order/widgets/qr_order_review_sheet.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/providers/container/provider_view.h"
#include "core/repositories/ban_repository.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/services/store_auth_service.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/qr_order/screens/customer_qr_order_screen.h"
#include "modules/qr_order/providers/qr_order_providers.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "modules/qr_order/services/qr_sound_service.h"
#include "modules/qr_order/services/qr_error_code.h"
#include "core/services/vietqr_service.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/button_spinner.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

using qr_codes::kNetworkError;
using qr_codes::kTable;

QLabel *text(const QString &value, const QString &style, QWidget *parent = nullptr) {
    auto *l = new QLabel(value, parent);
    // Customer notes and product names pass through here; plain text keeps any markup in them
    // shown as typed, where Qt's automatic detection could render it.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

QPushButton *flatButton(const QString &label, const QString &style, const QString &name) {
    auto *b = new QPushButton(label);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

QFrame *divider() {
    auto *rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color:" THEME_CARD_BORDER_LIGHT ";"));
    return rule;
}

QString money(Decimal amount) { return CustomerQrOrderScreen::money(amount); }

QString modifiersText(const QList<QJsonObject> &mods) {
    QStringList parts;
    // A modifier without a usable name prints as "Topping" and one without a quantity counts once:
    // a named one with quantity 2 followed by an empty object gives "name (x2), Topping (x1)".
    for (const QJsonObject &m : mods) {
        const QString name = m.value("name").isString() && !m.value("name").toString().isEmpty() ? m.value("name").toString()
                                                                                               : QStringLiteral("Topping");
        const qint64 quantity = m.contains("quantity") ? QrValue::asInt(m.value("quantity")) : 1;
        parts << QStringLiteral("%1 (x%2)").arg(name).arg(quantity);
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// Construction -----------------------------------------------------------------------------------

QrOrderReviewSheet::QrOrderReviewSheet(QrRequestModel request, QWidget *parent)
    : SheetPanel(parent), m_req(std::move(request)), m_items(m_req.items) {
    // Without a container the sheet draws from the request alone; showEvent() looks for a provider
    // scope later. m_items is copied from m_req in the initialiser list, so m_req has to be
    // declared first.
    setObjectName(QStringLiteral("qrOrderReviewSheet"));
    setDraggable(0.88, 0.5, 0.95);
    render();
}

QrOrderReviewSheet::QrOrderReviewSheet(ProviderContainer &container, QrRequestModel request,
                                       std::function<void()> onDone, std::function<void()> onRejected, QWidget *parent)
    : SheetPanel(parent), m_onDone(std::move(onDone)), m_onRejected(std::move(onRejected)), m_req(std::move(request)),
      m_items(m_req.items) {
    // The container is wired up at once, but claiming the request still waits for the first show
    // event.
    setObjectName(QStringLiteral("qrOrderReviewSheet"));
    setDraggable(0.88, 0.5, 0.95);
    start(container);
}

QrOrderReviewSheet::~QrOrderReviewSheet() = default;

void QrOrderReviewSheet::showEvent(QShowEvent *event) {
    SheetPanel::showEvent(event);
    if (!m_container)
        if (ProviderContainer *container = ProviderScope::find(this)) start(*container);
    // Start-up waits for the host: every step after a wait asks whether the sheet is still shown.
    if (m_container && !m_started) {
        // Show events come again, for instance after the window is restored. The flag keeps init()
        // from claiming the request a second time.
        m_started = true;
        detach(init(), QStringLiteral("QrReview"));
    }
}

void QrOrderReviewSheet::start(ProviderContainer &container) {
    m_container = &container;
    m_repo = container.read(qrOrderRepoProvider);
    const QString id = m_req.id;
    // Captured by value in a mutable lambda, so the copy inside the lambda is the one that changes
    // from run to run.
    bool first = true;
    m_view = std::make_unique<ProviderView>(
        [this, id, first](Ref &ref) mutable {
            // The old values are kept so that a change in permission or settings redraws the sheet
            // even when the order itself has not changed.
            const bool couldCheckout = m_canCheckout;
            const std::optional<QrOrderSettingsModel> hadSettings = m_settings;
            m_canCheckout = PermissionRef(ref).canDo(QStringLiteral("pos.checkout"));
            const AsyncValue<QrOrderSettingsModel> &settings = ref.watch(qrOrderSettingsProvider);
            // No value yet means nullopt, which buildTransferQr() shows as a spinner.
            m_settings = settings.hasValue() ? std::optional(settings.value()) : std::nullopt;
            const bool shownChanged = couldCheckout != m_canCheckout || hadSettings != m_settings;
            const std::optional<QrRequestModel> copy = ref.watch(qrRequestByIdProvider(id));
            // Set once and never reset: onRemote() may read a later absence as "handled elsewhere"
            // only after the request has been seen in the list.
            if (copy) m_listed = true;
            // The first run only records starting values and registers what is watched; start()
            // renders by itself once the view exists.
            if (first) {
                first = false;
                return;
            }
            // A reaction can close the sheet, which must not happen inside the provider's build.
            QMetaObject::invokeMethod(this, [this, copy, shownChanged] {
                // onRemote() stands first because it has effects of its own: with the operands
                // swapped, a settings change would skip it. The queued call is dropped by Qt if
                // the sheet is destroyed before it runs.
                if (onRemote(copy) || shownChanged) render();
            }, Qt::QueuedConnection);
        },
        container);
    render();
}

// Rules ------------------------------------------------------------------------------------------

bool QrOrderReviewSheet::stepQuantity(QList<QrRequestItemModel> &items, int index, int delta) {
    // Returns whether the list changed. The index comes from a button made at an earlier render,
    // so it is checked before use.
    if (index < 0 || index >= items.size()) return false;
    const qint64 quantity = items[index].quantity + delta;
    // Minus on a quantity of 1 removes the line, so no line with quantity 0 remains.
    if (quantity < 1) {
        items.removeAt(index);
        return true;
    }
    // 99 is the highest quantity a step can reach; a step from 99 to 100 leaves the line as it
    // was.
    if (quantity > 99) return false;
    // The line amount is recomputed together with the quantity, so the two must be changed in the
    // same copyWith().
    items[index] = items[index].copyWith(quantity, QrValue::lineAmount(items[index].unitPrice, quantity));
    return true;
}

// Adds one piece to an existing line of the same product when that line has no modifiers,
// otherwise appends a new line. An order holding only tea with a topping thus gets a second, plain
// tea line. A merged line keeps the unit price it already had; the product's sell price is used
// just for a new line.
void QrOrderReviewSheet::addProduct(QList<QrRequestItemModel> &items, const QString &requestId, const QJsonObject &product) {
    const QString productId = QrValue::asStr(product.value("id")).value_or(QString());
    for (QrRequestItemModel &line : items) {
        if (line.productId == productId && line.modifiersJson.isEmpty()) {
            line = line.copyWith(line.quantity + 1, QrValue::lineAmount(line.unitPrice, line.quantity + 1));
            return;
        }
    }
    QrRequestItemModel line;
    line.requestId = requestId;
    line.productId = productId;
    line.productName = product.value("name").isString() ? product.value("name").toString() : QString();
    line.unitPrice = Decimal::fromJson(product.value("sell_price")).value_or(Decimal());
    line.quantity = 1;
    line.subtotal = line.unitPrice;
    items.append(line);
}

// No price or line amount is sent, only what was ordered. The sums after a save come from the
// server when saveItems() reloads the request.
QJsonArray QrOrderReviewSheet::linesForSave(const QList<QrRequestItemModel> &items) {
    QJsonArray out;
    for (const QrRequestItemModel &line : items) {
        QJsonArray mods;
        for (const QJsonObject &m : line.modifiersJson) mods.append(m);
        out.append(QJsonObject{{"product_id", line.productId},
                               {"quantity", line.quantity},
                               {"modifiers_json", mods},
                               {"note", line.note}});
    }
    return out;
}

// Lines, table and the send button depend on this: the request must be claimed, and the sheet must
// not be on its way out. m_busy is separate and tested by the callers.
bool QrOrderReviewSheet::editable() const { return m_req.status == QStringLiteral("claimed") && !m_closing; }

// A provisional sum for the time edits are unsaved; buildTotalSection() goes back to the server's
// total after that.
Decimal QrOrderReviewSheet::localTotal() const {
    Decimal total;
    for (const QrRequestItemModel &line : m_items) total += QrValue::lineAmount(line.unitPrice, line.quantity);
    return total;
}

// A table order goes to the kitchen without payment, so it needs no permission here. Any other
// type takes money as it is sent and needs the checkout permission.
bool QrOrderReviewSheet::mayTakePayment() const { return m_req.type == kTable || m_canCheckout; }

// Start-up ---------------------------------------------------------------------------------------

QCoro::Task<> QrOrderReviewSheet::init() {
    // Also run by the retry button, hence the reset of the loading flag and the old error. After
    // each wait the guard is tested before any member is touched, because the sheet may have been
    // destroyed meanwhile.
    const AwaitGuard guard(this);
    m_loading = true;
    m_startError.reset();
    render();
    // The local shared pointer keeps the preferences alive during the wait.
    std::shared_ptr<const Preferences> preferences = appServices(*m_container).preferencesPtr();
    const StoreInfo info = co_await StoreAuthService::getStoreInfo(preferences);
    if (!guard) co_return;
    // If the device has no store id, the one carried by the request is used; when both are empty,
    // start-up stops with an error page.
    m_storeId = info.storeId.value_or(m_req.storeId);
    if (m_storeId.isEmpty() || !m_repo) {
        m_startError = QStringLiteral("Không xác định được quán. Vui lòng thử lại.");
        m_loading = false;
        render();
        co_return;
    }
    // The table list only serves the move to another table. A failed load leaves it empty,
    // buildTableSelector() then omits the combo box, and the claim goes ahead.
    if (m_req.type == kTable) {
        std::shared_ptr<BanRepository> tables = m_container->read(banRepositoryProvider);
        try {
            QList<BanTableModel> loaded = co_await tables->getAllTables();
            if (!guard) co_return;
            m_tables = loaded;
        } catch (...) {
            if (!guard) co_return;
            m_tables.clear();
        }
    }
    // A request that is already claimed is claimed again: the server's answer tells whether it
    // belongs to this user or to somebody else. Other statuses skip the claim and are shown
    // read-only.
    if (m_req.status == QStringLiteral("submitted") || m_req.status == QStringLiteral("claimed")) {
        std::shared_ptr<QrOrderRepository> repo = m_repo;
        const QrRpcResponse<QrRequestModel> claim = co_await repo->claimRequest(m_req.id, m_storeId);
        if (!guard || !stillShown()) co_return;
        if (claim.success && claim.data) {
            // The claimed copy replaces the one the sheet was opened with, including its version,
            // which later saves and sends must quote.
            m_req = *claim.data;
            m_items = m_req.items;
            m_loading = false;
            invalidatePipeline();
            render();
            co_return;
        }
        const QString code = claim.errorCode.value_or(QString());
        // Somebody else holds the order, so there is nothing to do here: the sheet says so, has
        // the list refreshed and closes.
        if (!claim.success && (code == QStringLiteral("ALREADY_CLAIMED") || code == QStringLiteral("NOT_CLAIMER"))) {
            toast(QrErrorCode::toUserMessage(code), true);
            invalidatePipeline();
            closeSheetOnce();
            co_return;
        }
        m_loading = false;
        // A network error shows the message that came with it; other codes go through the common
        // translation. Both end on the error page with its retry button.
        m_startError = code == kNetworkError ? claim.message.value_or(QString())
                                             : QrErrorCode::toUserMessage(code, claim.message);
        render();
        co_return;
    }
    m_loading = false;
    render();
}

// Lines ------------------------------------------------------------------------------------------

void QrOrderReviewSheet::updateItemQuantity(int index, int delta) {
    // Edits are local until saved; m_unsaved then switches the total to the local sum and hides
    // the transfer QR.
    if (!editable() || m_busy) return;
    stepQuantity(m_items, index, delta);
    m_unsaved = true;
    render();
}

QCoro::Task<> QrOrderReviewSheet::openAddProductPicker() {
    // The container is needed for the picker's product query, so a sheet without one ignores the
    // tap.
    if (!editable() || m_busy || !m_container) co_return;
    const AwaitGuard guard(this);
    auto *picker = new QrReviewProductPicker(*m_container, m_storeId);
    BottomSheetHost *host = BottomSheetHost::open(window(), picker);
    const QVariant picked = co_await host->result();
    // The picker can stay open for long, and the order may have been closed under it in the
    // meantime.
    if (!guard || !stillShown()) co_return;
    const QJsonObject product = picked.toJsonObject();
    // A picker closed without a choice gives an invalid variant, and a product without an id could
    // not be saved as a line.
    if (!picked.isValid() || !product.contains("id") || product.value("id").isNull()) co_return;
    addProduct(m_items, m_req.id, product);
    m_unsaved = true;
    render();
}

QCoro::Task<bool> QrOrderReviewSheet::saveItems() {
    // True means "nothing stands in the way of sending", so an order without edits passes without
    // a server call.
    if (!m_unsaved) co_return true;
    const AwaitGuard guard(this);
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    const QJsonArray lines = linesForSave(m_items);
    // The version tells the server which state the edits are based on; if the order has moved on,
    // it can answer VERSION_CONFLICT instead of overwriting.
    const QrOrderRepository::MapResponse saved = co_await repo->updateOrderItems(m_req.id, m_storeId, m_req.version, lines);
    if (!guard || !stillShown()) co_return false;
    // handleFailure() does the reporting, so callers that get false must not show a message of
    // their own.
    if (!saved.success) {
        auto code = saved.errorCode.value_or(QString());
        auto message2 = saved.message.value_or(QString());
        co_await handleFailure(std::move(code), std::move(message2));
        co_return false;
    }
    // Local lines are discarded on purpose: they have just been saved, and the reload brings the
    // new version and total.
    const bool reloaded = co_await refresh(false);
    if (!guard) co_return false;
    if (!reloaded) {
        // The save succeeded but the reload did not. Taking the version from the save's reply
        // keeps the next call from quoting the old one, and m_reloadFirst makes submit() fetch the
        // order before sending. A reply without a numeric version leaves the old version in place.
        const QJsonValue version = saved.data ? saved.data->value("version") : QJsonValue();
        if (version.isDouble()) m_req = m_req.copyWith(qint64(version.toDouble()));
        m_unsaved = false;
        m_reloadFirst = true;
    }
    co_return true;
}

QCoro::Task<> QrOrderReviewSheet::onSavePressed() {
    if (m_busy || m_closing || !m_unsaved) co_return;
    const AwaitGuard guard(this);
    // Set before the first wait, so a second tap returns at the test above. It is cleared on
    // success and failure alike, since saveItems() has already reported any refusal.
    m_busy = true;
    render();
    co_await saveItems();
    if (!guard || !stillShown()) co_return;
    m_busy = false;
    render();
}

QCoro::Task<> QrOrderReviewSheet::changeTable(QString tableId) {
    // Picking the table the order already has sends nothing; a missing table id compares as empty
    // text.
    if (m_busy || !editable() || tableId == m_req.tableId.value_or(QString())) co_return;
    const AwaitGuard guard(this);
    m_busy = true;
    render();
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    const QrOrderRepository::MapResponse moved = co_await repo->setOrderTable(m_req.id, m_storeId, tableId);
    if (!guard || !stillShown()) co_return;
    if (moved.success) {
        // Takes the moved order's new data from the server but keeps line edits not yet saved.
        co_await refresh(m_unsaved);
        if (!guard) co_return;
        invalidatePipeline();
    } else {
        auto code = moved.errorCode.value_or(QString());
        auto message2 = moved.message.value_or(QString());
        co_await handleFailure(std::move(code), std::move(message2));
    }
    // handleFailure() may have closed the sheet, in which case there is nothing left to redraw.
    if (!guard || !stillShown()) co_return;
    m_busy = false;
    render();
}

// Sending ----------------------------------------------------------------------------------------

void QrOrderReviewSheet::setPaymentMethod(const QString &method) {
    if (m_busy) return;
    // Any value other than "transfer" becomes "cash", so the two known methods are the only ones
    // that reach the payment call.
    m_paymentMethod = method == QStringLiteral("transfer") ? method : QStringLiteral("cash");
    render();
}

// Runs in a fixed order: local checks, a reload if an earlier call left the state unknown, saving
// the edits, then the send. Each stage can end the run, and one that leaves the sheet open has to
// release m_busy.
QCoro::Task<> QrOrderReviewSheet::submit() {
    if (m_busy || m_closing) co_return;
    if (m_items.isEmpty()) {
        toast(QStringLiteral("Đơn không có món nào để gửi bếp."), true);
        co_return;
    }
    // A table order without a table has no place to be served, so it is stopped before any server
    // call.
    if (m_req.type == kTable && m_req.tableId.value_or(QString()).isEmpty()) {
        toast(QStringLiteral("Vui lòng chọn bàn trước khi gửi bếp."), true);
        co_return;
    }
    const AwaitGuard guard(this);
    m_busy = true;
    render();
    // An earlier request lost its answer or its reload. The server may already have acted on it,
    // so its present state is fetched before anything is sent again.
    if (m_reloadFirst) {
        const bool reloaded = co_await refresh(m_unsaved);
        if (!guard || !stillShown()) co_return;
        if (!reloaded) {
            m_busy = false;
            render();
            toast(QStringLiteral("Chưa kết nối được máy chủ. Vui lòng thử lại."), true);
            co_return;
        }
    }
    // The earlier send did arrive. Finishing here avoids sending the order, and for takeaway
    // taking the payment, a second time.
    if (m_req.status == QStringLiteral("sent_kitchen")) {
        finishSuccess();
        co_return;
    }
    // The send below names the request and its version but carries no lines, so edits have to be
    // on the server first. saveItems() also brings the new version that the send quotes.
    const bool saved = co_await saveItems();
    if (!guard || !stillShown()) co_return;
    if (!saved) {
        m_busy = false;
        render();
        co_return;
    }
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    QrOrderRepository::MapResponse sent;
    if (m_req.type == kTable) {
        sent = co_await repo->approveAndSendTable(m_req.id, m_storeId, m_req.version);
    } else {
        if (!guard) co_return;
        // For a takeaway order payment and kitchen go in one call, with the method chosen on the
        // sheet.
        sent = co_await repo->payAndSendCounter(m_req.id, m_storeId, m_req.version, m_paymentMethod);
    }
    if (!guard || !stillShown()) co_return;
    if (sent.success) {
        finishSuccess();
        co_return;
    }
    auto code = sent.errorCode.value_or(QString());
    auto message2 = sent.message.value_or(QString());
    // `true` marks this as a send, which lets an answer that the order is already in the kitchen
    // count as success.
    co_await handleFailure(std::move(code), std::move(message2), true);
    // m_closing is tested as well because handleFailure() can end in finishSuccess(); the buttons
    // must then stay disabled.
    if (!guard || !stillShown() || m_closing) co_return;
    m_busy = false;
    render();
}

// Chooses the follow-up by code: reload, close, finish or just a message. It leaves m_busy to the
// caller, except where finishSuccess() sets it for good. `sending` is true when submit() failed at
// the send itself.
QCoro::Task<> QrOrderReviewSheet::handleFailure(QString code, QString message, bool sending) {
    const AwaitGuard guard(this);
    if (code == QStringLiteral("VERSION_CONFLICT")) {
        // Edits based on an outdated version are dropped in favour of the server's lines. For
        // example, edits made on version 4 are replaced once version 5 is loaded, and staff have
        // to repeat them.
        co_await refresh(false);
        if (!guard) co_return;
        toast(QrErrorCode::toUserMessage(code), true);
        render();
        co_return;
    }
    if (code == QStringLiteral("ALREADY_CLAIMED") || code == QStringLiteral("NOT_CLAIMER")) {
        invalidatePipeline();
        toast(QrErrorCode::toUserMessage(code), true);
        closeSheetOnce();
        co_return;
    }
    // After a lost connection it is unknown whether the server acted, so its state is read back.
    // Unsaved lines are kept, since the failed call may have been the one that was to save them.
    if (code == kNetworkError) {
        const bool reloaded = co_await refresh(m_unsaved);
        if (!guard || !stillShown()) co_return;
        // The call did get through and only its answer was lost, so the order finishes as if the
        // answer had come.
        if (reloaded && m_req.status == QStringLiteral("sent_kitchen")) {
            finishSuccess();
        } else if (reloaded) {
            toast(QStringLiteral("Mạng không ổn định. Đã tải lại đơn, vui lòng kiểm tra rồi bấm lại."), true);
        } else {
            // The state is still unknown: submit() reloads before its next attempt, and the send
            // button reads "THỬ LẠI" until a reload succeeds.
            m_reloadFirst = true;
            toast(QStringLiteral("Mất kết nối. Vui lòng kiểm tra mạng rồi thử lại."), true);
        }
        render();
        co_return;
    }
    if (code == QStringLiteral("ALREADY_SENT") || code == QStringLiteral("INVALID_STATE") ||
        code == QStringLiteral("REQUEST_EXPIRED")) {
        // These codes say the request has left the state the sheet assumed, so local lines no
        // longer matter and the server's copy replaces them.
        co_await refresh(false);
        if (!guard || !stillShown()) co_return;
        // During a send, an order already in the kitchen is the wanted result. During a save, a
        // table move or a rejection it is not, and the message is shown instead.
        if (m_req.status == QStringLiteral("sent_kitchen") && sending) {
            finishSuccess();
            co_return;
        }
        toast(QrErrorCode::toUserMessage(code, message), true);
        // An order that is no longer open cannot be worked on, so the sheet closes; otherwise it
        // shows the reloaded state.
        if (!m_req.isOpen()) closeSheetOnce();
        else render();
        co_return;
    }
    toast(QrErrorCode::toUserMessage(code, message), true);
    render();
}

// Final step for every way in which an order turns out to be sent. Both flags stay set, so no
// button can act again while the sheet goes away.
void QrOrderReviewSheet::finishSuccess() {
    m_busy = true;
    // Set before the pipeline is invalidated and onDone runs: onRemote() then ignores the order
    // leaving the list and does not report it as handled on another device.
    m_closing = true;
    // Detached, so the sound neither delays the closing nor has to finish first.
    detach(QrSoundService::playNotificationSound(), QStringLiteral("QrSound"));
    invalidatePipeline();
    if (m_onDone) m_onDone();
    if (m_req.type == kTable) {
        // A missing or empty name is replaced by the plain word for table, so the optional is read
        // only when it holds text.
        const QString name = m_req.tableName.value_or(QString()).isEmpty() ? QStringLiteral("bàn") : *m_req.tableName;
        toast(QStringLiteral("Đã gửi bếp đơn ") + name + QLatin1Char('.'));
    } else {
        toast(QStringLiteral("Đã thu tiền và gửi bếp đơn mang đi ") + m_req.displayPickupCode() + QLatin1Char('.'));
    }
    // onDone may already have closed the sheet.
    if (stillShown()) closeSheet();
}

// Replaces m_req with the server's copy and returns true only if that worked; on failure no field
// changes. With keepLocalItems the edited lines and m_unsaved stay, while version, status and
// total are the new ones: edits begun on version 4 are then saved against version 5.
QCoro::Task<bool> QrOrderReviewSheet::refresh(bool keepLocalItems) {
    const AwaitGuard guard(this);
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    if (!repo) co_return false;
    const QrRpcResponse<QrRequestModel> detail = co_await repo->getRequestDetail(m_req.id, m_storeId);
    if (!guard || !stillShown() || !detail.success || !detail.data) co_return false;
    m_req = *detail.data;
    if (!keepLocalItems) {
        m_items = m_req.items;
        m_unsaved = false;
    }
    // A good reload answers both open questions: what state the server is in, and what another
    // device changed.
    m_reloadFirst = false;
    m_changedElsewhere = false;
    render();
    co_return true;
}

// Takes the list's current copy of this order, or nothing if the list lacks it. Returns true when
// the sheet has to be redrawn.
bool QrOrderReviewSheet::onRemote(const std::optional<QrRequestModel> &copy) {
    // While the sheet is waiting for its own call, the reply to that call brings the new state.
    // Reacting here as well could report its own change as somebody else's.
    if (m_busy || m_closing || m_loading || m_startError || !m_container) return false;
    if (!copy) {
        // Only a list that once held the request tells, by leaving it out, that it was handled:
        // the pipeline's answer while the module list is off or unread holds nothing at all.
        if (!m_listed) return false;
        const AsyncValue<QrFetchResult> &pipeline = m_container->read(qrActivePipelineStreamProvider);
        const QrFetchResult *latest = pipeline.valueOrNull();
        // A failed fetch also yields no request, so only a successful one proves that the order is
        // gone. m_handledElsewhere limits the message to one.
        if (!latest || !latest->ok || m_handledElsewhere) return false;
        m_handledElsewhere = true;
        toast(QStringLiteral("Đơn này đã được xử lý ở thiết bị khác."), true);
        closeSheetOnce();
        return false;
    }
    // With version 5 on the sheet, a copy at 4 or 5 is old news from a slower list and is ignored;
    // 6 is taken.
    if (copy->version <= m_req.version) return false;
    // Unsaved edits are not overwritten. The sheet shows a notice instead, and the next save
    // settles which version wins.
    if (m_unsaved) m_changedElsewhere = true;
    else applyRemote(*copy);
    return true;
}

// Called only while no edits are unsaved, so replacing the lines loses nothing and m_unsaved needs
// no reset.
void QrOrderReviewSheet::applyRemote(const QrRequestModel &copy) {
    m_req = copy;
    m_items = copy.items;
    m_changedElsewhere = false;
}

QCoro::Task<> QrOrderReviewSheet::handleReject() {
    if (m_busy || m_closing) co_return;
    const AwaitGuard guard(this);
    auto anchor = window();
    const std::optional<QString> reason = co_await askRejectReason(std::move(anchor));
    // A dismissed dialog gives no reason and cancels the rejection. An empty reason is still an
    // answer and goes on to the server.
    if (!reason || !guard || !stillShown()) co_return;
    m_busy = true;
    render();
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    // Only the order's id, the store and the reason are sent: unsaved line edits do not have to be
    // saved first.
    const QrOrderRepository::MapResponse cancelled = co_await repo->cancelOrder(m_req.id, m_storeId, *reason);
    if (!guard || !stillShown()) co_return;
    if (cancelled.success) {
        invalidatePipeline();
        if (m_onRejected) m_onRejected();
        toast(QStringLiteral("Đã từ chối đơn."));
        closeSheetOnce();
        co_return;
    }
    auto code = cancelled.errorCode.value_or(QString());
    auto message2 = cancelled.message.value_or(QString());
    co_await handleFailure(std::move(code), std::move(message2));
    // handleFailure() may have closed the sheet; the buttons are released only if it is staying
    // open.
    if (!guard || !stillShown() || m_closing) co_return;
    m_busy = false;
    render();
}

void QrOrderReviewSheet::closeSheetOnce() {
    // Several paths can decide to close the same sheet; once it is no longer shown, further calls
    // do nothing. m_closing is set first so that editing and remote updates stop before the
    // closing begins.
    if (!stillShown()) return;
    m_closing = true;
    closeSheet();
}

void QrOrderReviewSheet::toast(const QString &message, bool error) {
    // The window remembered by render() is preferred, because a message often comes together with
    // the closing of the sheet and has to remain visible after it.
    QWidget *anchor = m_anchor ? m_anchor.data() : window();
    if (!anchor) return;
    if (error) {
        SnackBar::show(anchor, message, SnackBar::Kind::Error);
        return;
    }
    SnackBar::Appearance green;
    green.background = Palette::success;
    SnackBar::show(anchor, message, green, SnackBar::kDefaultDuration);
}

void QrOrderReviewSheet::invalidatePipeline() {
    // Called after the server's list of active orders has changed or proved out of date. A sheet
    // without a container has no provider to refresh.
    if (m_container) m_container->invalidate(qrActivePipelineStreamProvider);
}

// View -------------------------------------------------------------------------------------------

void QrOrderReviewSheet::render() {
    // Remembered only once there is a parent: for a widget without one, window() returns the
    // widget itself, which would tie messages to the sheet.
    if (!m_anchor && parentWidget()) m_anchor = window();
    if (m_body) {
        // Off the screen at once; deleted once the event that led here has run.
        m_body->hide();
        column()->removeWidget(m_body);
        m_body->deleteLater();
    }
    // The body is built anew from the fields each time, so no pointer to one of its widgets may be
    // kept across a render(), and state that must survive belongs in a member.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("qrReviewBody"));
    auto *col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    column()->addWidget(m_body, 1);
    fillBody(col);
    // Shown once filled: children laid into a shown widget would appear only a turn later.
    m_body->show();
}

void QrOrderReviewSheet::fillBody(QVBoxLayout *col) {
    // Three views exclude each other: loading, failed start-up, and the order itself. init() must
    // clear m_loading when it stops, or the spinner hides whatever came of it.
    if (m_loading) {
        auto *wait = new ClockSpinner(32, Palette::success, nullptr, 3);
        wait->setObjectName(QStringLiteral("qrReviewLoading"));
        col->addWidget(wait, 1, Qt::AlignCenter);
        return;
    }
    if (m_startError) {
        col->addStretch(1);
        auto *icon = new MaterialIconView(QStringLiteral("cloud_off"), Palette::disabledText, 40);
        icon->setObjectName(QStringLiteral("qrReviewStartErrorIcon"));
        col->addWidget(icon, 0, Qt::AlignHCenter);
        auto *error = text(*m_startError, QStringLiteral(THEME_FONT(BODY_LARGE) "color:#444;"));
        error->setObjectName(QStringLiteral("qrReviewStartError"));
        error->setAlignment(Qt::AlignCenter);
        col->addWidget(error);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *close = flatButton(QStringLiteral("Đóng"), QString(), QStringLiteral("qrReviewErrorClose"));
        connect(close, &QPushButton::clicked, this, [this] { closeSheet(); });
        auto *retry = flatButton(QStringLiteral("Thử lại"), QString(), QStringLiteral("qrReviewRetry"));
        // init() renders at once and so discards this very button during its click, which works
        // because render() deletes the old body later.
        connect(retry, &QPushButton::clicked, this, [this] { detach(init(), QStringLiteral("QrReview")); });
        row->addWidget(close);
        row->addWidget(retry);
        row->addStretch(1);
        col->addLayout(row);
        col->addStretch(2);
        return;
    }
    col->addWidget(buildHeader());
    col->addWidget(divider());
    col->addWidget(m_req.type == kTable ? buildTableSelector() : buildCounterInfo());
    if (m_changedElsewhere)
        col->addWidget(text(QStringLiteral("Đơn vừa được cập nhật ở thiết bị khác. Lưu hoặc tải lại để đồng bộ."),
                            QStringLiteral("color:" THEME_WARNING ";font-weight:600;")));
    if (!m_req.customerNote.isEmpty())
        col->addWidget(text(QStringLiteral("Khách ghi chú: ") + m_req.customerNote, QStringLiteral("color:" THEME_WARNING_BRIGHT ";")));
    auto *listHead = new QHBoxLayout;
    listHead->addWidget(text(QStringLiteral("Danh sách món (%1):").arg(m_items.size()), QStringLiteral("font-weight:700;")), 1);
    auto *add = flatButton(QStringLiteral("+ Thêm món"),
                           QStringLiteral("QPushButton{border:none;background:transparent;color:" THEME_INFO ";font-weight:700;}"
                                          "QPushButton:disabled{color:" THEME_SIDEBAR_GREY ";}"),
                           QStringLiteral("qrReviewAdd"));
    // Disabled, not hidden, so the list does not shift while a call is running.
    add->setEnabled(editable() && !m_busy);
    connect(add, &QPushButton::clicked, this, [this] { detach(openAddProductPicker(), QStringLiteral("QrReview")); });
    listHead->addWidget(add);
    col->addLayout(listHead);
    col->addWidget(buildItemsList(), 1);
    col->addWidget(divider());
    col->addWidget(buildTotalSection());
    col->addWidget(buildActions());
}

QWidget *QrOrderReviewSheet::buildHeader() {
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    auto *kind = new MaterialIconView(m_req.type == kTable ? QStringLiteral("table_restaurant") : QStringLiteral("shopping_bag"), Palette::qrInk, 28);
    kind->setObjectName(QStringLiteral("qrReviewKindIcon"));
    h->addWidget(kind);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(m_req.type == kTable ? QStringLiteral("ĐƠN GỌI MÓN TẠI BÀN") : QStringLiteral("ĐƠN MANG ĐI"),
                          QStringLiteral(THEME_FONT_WEIGHTED(CAPTION, STRONG) "color:" THEME_DISABLED_TEXT ";letter-spacing:1px;")));
    auto *title = text(m_req.displayTitle(), QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_SMALL, HEAVY) "color:" THEME_QR_INK ";"));
    title->setObjectName(QStringLiteral("qrReviewTitle"));
    texts->addWidget(title);
    // Whole minutes, rounded down: 150 seconds show as 2. The figure is worked out at each render
    // and does not tick in between.
    if (m_req.createdAt)
        texts->addWidget(text(QStringLiteral("Chờ %1 phút").arg(m_req.createdAt->secsTo(Clock::now()) / 60),
                              QStringLiteral(THEME_FONT(SMALL) "color:" THEME_GREY_TEXT_QR ";")));
    h->addLayout(texts, 1);
    auto *close = flatButton(QString(),
                             QStringLiteral("QPushButton{min-height:36px;max-height:36px;min-width:36px;border:none;"
                                            "background:transparent;}"),
                             QStringLiteral("qrReviewClose"));
    setIconOnly(close, QStringLiteral("close"), Palette::sheetClose, 22);
    // Unlike the other buttons this one stays usable while a call is running; the awaiting code
    // checks stillShown() afterwards for that reason.
    close->setEnabled(!m_closing);
    connect(close, &QPushButton::clicked, this, [this] { closeSheet(); });
    h->addWidget(close, 0, Qt::AlignTop);
    return w;
}

QWidget *QrOrderReviewSheet::buildTableSelector() {
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(text(QStringLiteral("Bàn khách chọn: ") + (m_req.tableName ? *m_req.tableName : QStringLiteral("chưa có")),
                        QStringLiteral("font-weight:700;")));
    // No list, because loading failed or no table exists: the customer's choice is shown without a
    // way to change it.
    if (m_tables.isEmpty()) return w;
    col->addWidget(text(QStringLiteral("Đổi sang bàn khác (nếu khách chọn sai)"), QStringLiteral(THEME_FONT(SMALL) "color:" THEME_GREY_TEXT_QR ";")));
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("qrReviewTable"));
    // The blank entry stands for "no table" and stays selected when the order has none or its
    // table is not in the list.
    box->addItem(QString(), QString());
    int current = 0;
    for (const BanTableModel &t : m_tables) {
        box->addItem(t.name, t.id);
        // The entry just added is the last one, so count() - 1 is its index, with the blank one at
        // 0.
        if (m_req.tableId && t.id == *m_req.tableId) current = box->count() - 1;
    }
    box->setCurrentIndex(current);
    box->setEnabled(editable() && !m_busy);
    // activated() fires for a choice made by the user, not for setCurrentIndex(), so rebuilding
    // the box never moves the order. Choosing the blank entry does nothing.
    connect(box, &QComboBox::activated, this, [this, box](int index) {
        const QString id = box->itemData(index).toString();
        if (!id.isEmpty()) detach(changeTable(id), QStringLiteral("QrReview"));
    });
    col->addWidget(box);
    return w;
}

QWidget *QrOrderReviewSheet::buildCounterInfo() {
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    const QString code = m_req.displayPickupCode();
    col->addWidget(text(code.isEmpty() ? QStringLiteral("Đơn mang đi") : QStringLiteral("Mã lấy món: ") + code,
                        QStringLiteral("font-weight:800;" THEME_FONT(SUBTITLE))));
    col->addWidget(m_req.isPaid() ? text(QStringLiteral("ĐÃ THANH TOÁN"), QStringLiteral("color:" THEME_SUCCESS ";font-weight:700;"))
                                  : text(QStringLiteral("CHƯA THANH TOÁN"), QStringLiteral("color:" THEME_ORANGE_DEEP ";font-weight:700;")));
    // Without the checkout permission the method choice is replaced by this notice, and
    // buildActions() leaves out the send button by the same rule.
    if (!m_canCheckout) {
        auto *notice = text(QStringLiteral("Chuyển thu ngân: tài khoản của bạn không có quyền thu tiền. Hãy nhờ thu ngân mở "
                                           "đơn này để thu tiền và gửi bếp."),
                            QStringLiteral("color:" THEME_ERROR_DARK ";background:" THEME_ERROR_TINT ";padding:8px;border-radius:8px;"));
        notice->setObjectName(QStringLiteral("qrReviewNoCheckout"));
        col->addWidget(notice);
        return w;
    }
    // Nothing is left to collect, so neither the method choice nor the QR is offered.
    if (m_req.isPaid()) return w;
    auto *choice = new QHBoxLayout;
    auto *group = new QButtonGroup(w);
    for (const auto &[value, label] : {std::pair{QStringLiteral("cash"), QStringLiteral("Tiền mặt")},
                                       std::pair{QStringLiteral("transfer"), QStringLiteral("Chuyển khoản")}}) {
        auto *option = new QRadioButton(label);
        option->setObjectName(QStringLiteral("qrReviewPay_") + value);
        // Set before the signal is connected, so building the buttons does not count as a choice.
        option->setChecked(m_paymentMethod == value);
        option->setEnabled(!m_busy);
        group->addButton(option);
        connect(option, &QRadioButton::toggled, this, [this, value](bool on) {
            // Queued because setPaymentMethod() rebuilds the body, and with it the radio button
            // whose signal is still being delivered. The comparison skips a value that is already
            // in force.
            if (on && m_paymentMethod != value) QMetaObject::invokeMethod(this, [this, value] { setPaymentMethod(value); }, Qt::QueuedConnection);
        });
        choice->addWidget(option);
    }
    choice->addStretch(1);
    col->addLayout(choice);
    if (m_paymentMethod == QStringLiteral("transfer")) col->addWidget(buildTransferQr());
    return w;
}

// The checks go from what is missing most basically to what is merely pending: settings, account
// number, unsaved edits. The QR is drawn only after all three pass.
QWidget *QrOrderReviewSheet::buildTransferQr() {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("qrReviewTransfer"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    if (!m_settings) {
        auto *wait = new ClockSpinner(20, Palette::success, nullptr, 2);
        wait->setObjectName(QStringLiteral("qrReviewTransferLoading"));
        col->addWidget(wait, 0, Qt::AlignCenter);
        return w;
    }
    const QString account = m_settings->transferAccountNo.trimmed();
    if (account.isEmpty()) {
        col->addWidget(text(QStringLiteral("Chưa cấu hình tài khoản VietQR trong mục Thiết lập của module QR."),
                            QStringLiteral("color:" THEME_ERROR ";")));
        return w;
    }
    // The QR carries the server's total, which does not include edits made on this sheet. Showing
    // it now would ask the customer for the wrong amount, so the edits have to be saved first.
    if (m_unsaved) {
        col->addWidget(text(QStringLiteral("Món đã thay đổi. Lưu thay đổi để tính lại tiền và hiện mã QR."),
                            QStringLiteral("color:" THEME_WARNING ";")));
        auto *save = flatButton(QStringLiteral("Lưu món"), QString(), QStringLiteral("qrReviewTransferSave"));
        save->setEnabled(!m_busy);
        connect(save, &QPushButton::clicked, this, [this] { detach(onSavePressed(), QStringLiteral("QrReview")); });
        col->addWidget(save, 0, Qt::AlignLeft);
        return w;
    }
    const QString pickup = m_req.displayPickupCode();
    // Pickup code 27 gives the note "QR 27", which lets the transfer be matched to the order;
    // without a code it is just "QR".
    const QString note = pickup.isEmpty() ? QStringLiteral("QR") : QStringLiteral("QR ") + pickup;
    const QString url = VietQrService::generateUrl(appServices(*m_container).settings().vietQrImageBaseUrl(),
                                                   m_settings->transferAccountName.trimmed(), account, note,
                                                   m_req.totalAmount.toDouble(), m_settings->transferBankBin);
    auto *image = new NetworkImage;
    image->setObjectName(QStringLiteral("qrReviewTransferImage"));
    image->setFixedSize(170, 170);
    image->setRadius(8);
    // Each render creates a new image and loads it again.
    image->load(std::make_shared<QtHttpClient>(), url);
    col->addWidget(image, 0, Qt::AlignHCenter);
    // A bank code that is not found still shows the account number, under a general word for bank.
    const std::optional<VietQrBank> bank = VietQrService::findByBin(m_settings->transferBankBin);
    auto *bankLine = text((bank ? bank->name : QStringLiteral("Ngân hàng")) + QStringLiteral(" • ") + account,
                          QStringLiteral("font-weight:700;"));
    bankLine->setAlignment(Qt::AlignCenter);
    col->addWidget(bankLine);
    auto *amount = text(money(m_req.totalAmount), QStringLiteral("font-weight:800;color:" THEME_WARNING ";" THEME_FONT(SUBTITLE)));
    amount->setAlignment(Qt::AlignCenter);
    col->addWidget(amount);
    col->addWidget(text(QStringLiteral("VietQR chỉ hỗ trợ chuyển khoản. Hãy kiểm tra tiền đã vào trước khi xác nhận."),
                        QStringLiteral(THEME_FONT(SMALL) "color:" THEME_GREY_TEXT_QR ";")));
    return w;
}

QWidget *QrOrderReviewSheet::buildItemsList() {
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    if (m_items.isEmpty()) {
        col->addWidget(text(QStringLiteral("Đơn đang trống. Bấm \"Thêm món\" ở trên."), QStringLiteral("color:" THEME_DISABLED_TEXT ";")));
    }
    // Computed once for all rows, since a render reflects one moment of the sheet's state.
    const bool enabled = editable() && !m_busy;
    for (int i = 0; i < m_items.size(); ++i) {
        const QrRequestItemModel &line = m_items[i];
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("qrReviewLine"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(text(line.productName, QStringLiteral("font-weight:700;")));
        if (!line.modifiersJson.isEmpty())
            texts->addWidget(text(QStringLiteral("+ ") + modifiersText(line.modifiersJson), QStringLiteral(THEME_FONT(SMALL) "color:" THEME_GREY_TEXT_QR ";")));
        texts->addWidget(text(money(line.unitPrice), QStringLiteral(THEME_FONT(SMALL) "color:" THEME_WARNING ";")));
        if (!line.note.isEmpty())
            texts->addWidget(text(QStringLiteral("Ghi chú: ") + line.note, QStringLiteral(THEME_FONT(SMALL) "color:" THEME_WARNING_BRIGHT ";")));
        h->addLayout(texts, 1);
        // While a call is running on a claimed order the steppers stay in place but disabled; for
        // any other status the quantity is plain text, such as "x2".
        if (enabled || m_req.status == QStringLiteral("claimed")) {
            const QString stepStyle = QStringLiteral("QPushButton{min-height:32px;max-height:32px;min-width:32px;max-width:32px;"
                                                     "border-radius:16px;border:none;" THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) "color:white;"
                                                     "background:%1;}QPushButton:disabled{background:" THEME_INACTIVE_MARK ";}");
            auto *minus = flatButton(QStringLiteral("−"), stepStyle.arg(QStringLiteral(THEME_DESTRUCTIVE)), QStringLiteral("qrReviewMinus"));
            minus->setEnabled(enabled);
            // The index is captured, not the line, because the reference dies with the loop. It
            // stays right because each change of the list is followed by render(), which makes new
            // buttons with new indexes.
            connect(minus, &QPushButton::clicked, this, [this, i] { updateItemQuantity(i, -1); });
            auto *quantity = text(QString::number(line.quantity), QStringLiteral("font-weight:800;min-width:24px;"));
            quantity->setObjectName(QStringLiteral("qrReviewQuantity"));
            quantity->setAlignment(Qt::AlignCenter);
            auto *plus = flatButton(QStringLiteral("+"), stepStyle.arg(QStringLiteral(THEME_GREEN_ADD)), QStringLiteral("qrReviewPlus"));
            plus->setEnabled(enabled);
            connect(plus, &QPushButton::clicked, this, [this, i] { updateItemQuantity(i, +1); });
            h->addWidget(minus);
            h->addWidget(quantity);
            h->addWidget(plus);
        } else {
            h->addWidget(text(QStringLiteral("x%1").arg(line.quantity), QStringLiteral("font-weight:800;")));
        }
        col->addWidget(row);
    }
    col->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

QWidget *QrOrderReviewSheet::buildTotalSection() {
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    auto *left = new QVBoxLayout;
    // The label and the amount below switch together: a provisional sum with a link to save, or
    // the server's total.
    if (m_unsaved) {
        left->addWidget(text(QStringLiteral("Tạm tính:"), QStringLiteral("font-weight:700;")));
        auto *save = flatButton(QStringLiteral("Chưa lưu thay đổi món - bấm để lưu"),
                                QStringLiteral("QPushButton{border:none;background:transparent;color:" THEME_INFO ";"
                                               "text-decoration:underline;text-align:left;padding:0;min-height:20px;}"),
                                QStringLiteral("qrReviewSave"));
        save->setEnabled(!m_busy);
        connect(save, &QPushButton::clicked, this, [this] { detach(onSavePressed(), QStringLiteral("QrReview")); });
        left->addWidget(save);
    } else {
        left->addWidget(text(QStringLiteral("Tổng tiền đơn:"), QStringLiteral("font-weight:700;")));
    }
    h->addLayout(left, 1);
    // The server's total is used whenever the lines match it, so the sheet shows the same figure
    // that the transfer QR asks for.
    auto *amount = text(money(m_unsaved ? localTotal() : m_req.totalAmount),
                        QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_SMALL, BLACK) "color:" THEME_WARNING ";"));
    amount->setObjectName(QStringLiteral("qrReviewTotal"));
    h->addWidget(amount);
    return w;
}

QWidget *QrOrderReviewSheet::buildActions() {
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto *reject = flatButton(QStringLiteral("Từ chối"),
                              QStringLiteral("QPushButton{border:2px solid " THEME_DESTRUCTIVE ";color:" THEME_DESTRUCTIVE ";background:white;"
                                             "border-radius:10px;font-weight:700;min-height:42px;}"
                                             "QPushButton:disabled{color:" THEME_SIDEBAR_GREY ";border-color:" THEME_INACTIVE_MARK ";}"),
                              QStringLiteral("qrReviewReject"));
    // Does not ask editable(), so an order that was never claimed by this sheet can still be
    // rejected.
    reject->setEnabled(!m_busy && !m_closing);
    connect(reject, &QPushButton::clicked, this, [this] { detach(handleReject(), QStringLiteral("QrReview")); });
    h->addWidget(reject, 1);
    // Without the right to take payment only the reject button is returned.
    if (!mayTakePayment()) return w;
    QString label = m_req.type == kTable ? QStringLiteral("DUYỆT & GỬI BẾP") : QStringLiteral("ĐÃ THU TIỀN & GỬI BẾP");
    // The next tap reloads the order first and may find it already sent, so the label speaks of
    // trying again instead of sending.
    if (m_reloadFirst) label = QStringLiteral("THỬ LẠI");
    // "&&": a single "&" would mark a shortcut and vanish from the label.
    auto *send = flatButton((m_busy ? QString() : QStringLiteral("✓ ")) + QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")),
                            QStringLiteral("QPushButton{background:" THEME_SUCCESS ";color:white;border:none;border-radius:10px;"
                                           "font-weight:800;min-height:46px;}QPushButton:disabled{background:" THEME_SUCCESS_LIGHT ";}"),
                            QStringLiteral("qrReviewSend"));
    // Needs a claimed order, so a request in another status can be viewed but not sent from here.
    send->setEnabled(editable() && !m_busy);
    // The check mark is left out of the label while busy because the spinner takes the icon's
    // place.
    ButtonSpinner::setBusy(send, m_busy, Palette::white, 16, ButtonSpinner::Place::Icon);
    connect(send, &QPushButton::clicked, this, [this] { detach(submit(), QStringLiteral("QrReview")); });
    h->addWidget(send, 2);
    return w;
}

// Product picker ---------------------------------------------------------------------------------

QrReviewProductPicker::QrReviewProductPicker(ProviderContainer &container, QString storeId, QWidget *parent)
    : SheetPanel(parent) {
    // The list is laid out empty with its spinner first; the products arrive later from
    // loadProducts(), which finds the finished widgets in place.
    setObjectName(QStringLiteral("qrReviewPicker"));
    setDraggable(0.7, 0.5, 0.95);
    auto *head = new QHBoxLayout;
    head->addWidget(text(QStringLiteral("Chọn Món Thêm Vào Đơn"), QStringLiteral(THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY))), 1);
    auto *close = flatButton(QString(),
                             QStringLiteral("QPushButton{min-height:36px;max-height:36px;min-width:36px;border:none;"
                                            "background:transparent;}"),
                             QStringLiteral("qrPickerClose"));
    setIconOnly(close, QStringLiteral("close"), Palette::onSurface, 22);
    connect(close, &QPushButton::clicked, this, [this] { closeSheet(); });
    head->addWidget(close);
    column()->addLayout(head);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("qrPickerSearch"));
    m_field->setPlaceholderText(QStringLiteral("Tìm món..."));
    // Filters the products already loaded at every keystroke and sends no query. Text typed during
    // loading is kept and applied once the products are there.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &value) {
        m_search = value.trimmed();
        renderList();
    });
    column()->addWidget(m_field);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(m_list);
    column()->addWidget(scroll, 1);
    renderList();
    // Started last, since its result is written into m_rows. The search field can be used while it
    // runs.
    detach(loadProducts(&container, std::move(storeId)), QStringLiteral("QrReview"));
}

QrReviewProductPicker::~QrReviewProductPicker() = default;

QList<QJsonObject> QrReviewProductPicker::matching(const QList<QJsonObject> &products, const QString &search) {
    // An empty search matches everything. Case is ignored but accents are not: "pho" does not find
    // "Phở", while "PHỞ" does.
    const QString needle = search.trimmed().toLower();
    QList<QJsonObject> out;
    for (const QJsonObject &p : products) {
        const QString name = p.value("name").isString() ? p.value("name").toString() : QString();
        if (needle.isEmpty() || name.toLower().contains(needle)) out.append(p);
    }
    return out;
}

QCoro::Task<> QrReviewProductPicker::loadProducts(ProviderContainer *container, QString storeId) {
    const AwaitGuard guard(this);
    // The container is used only here, before the first wait, so it need not be touched once the
    // query is running.
    SupabaseClient *client = appServices(*container).client();
    QList<QJsonObject> rows;
    bool ok = false;
    if (client) {
        try {
            // Restricted to this store's products that are active and not deleted, so one taken
            // off the menu cannot be added to an order.
            const PostgrestQuery query = client->from(QStringLiteral("products"))
                                             .select()
                                             .eq("store_id", storeId)
                                             .eq("is_active", true)
                                             .eq("is_deleted", false)
                                             .order(QStringLiteral("name"), false, false);
            const PostgrestResponse response = co_await query.execute();
            for (const QJsonValue &row : response.data.toArray())
                if (row.isObject()) rows.append(row.toObject());
            ok = true;
        } catch (...) {
            // A failed query is not reported separately: m_products keeps what it had and the
            // spinner gives way to that list.
            ok = false;
        }
    }
    // Rows were collected in a local list, so nothing of the picker is touched if it was closed
    // during the query.
    if (!guard || !stillShown()) co_return;
    if (ok) m_products = rows;
    m_loading = false;
    renderList();
}

void QrReviewProductPicker::renderList() {
    // Old rows are deleted later, not at once, because this can run while one of the widgets is
    // still handling an event.
    clearLayout(m_rows, ClearedWidgets::deletedLater);
    if (m_loading) {
        auto *wait = new ClockSpinner(32, Palette::success, nullptr, 3);
        wait->setObjectName(QStringLiteral("qrPickerLoading"));
        m_rows->addWidget(wait, 0, Qt::AlignCenter);
        m_rows->addStretch(1);
        return;
    }
    for (const QJsonObject &product : matching(m_products, m_search)) {
        auto *row = new QPushButton(m_list);
        row->setObjectName(QStringLiteral("qrPickerRow"));
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("#qrPickerRow{background:white;border:none;border-bottom:1px solid " THEME_QUIET_FILL ";"
                                          "min-height:52px;text-align:left;}"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 4, 8, 4);
        auto *icon = new MaterialIconView(QStringLiteral("restaurant_menu"), Palette::disabledText, 20);
        icon->setObjectName(QStringLiteral("qrPickerRowIcon"));
        // The icons and labels lie on top of the button; letting the mouse through makes a click
        // anywhere on the row reach it.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *name = text(product.value("name").toString(), QStringLiteral("font-weight:700;"));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
        auto *price = text(money(Decimal::fromJson(product.value("sell_price")).value_or(Decimal())), QStringLiteral("color:" THEME_WARNING ";" THEME_FONT(SMALL)));
        price->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(price);
        h->addLayout(texts, 1);
        auto *add = new MaterialIconView(QStringLiteral("add_circle"), Palette::greenAdd, 24);
        add->setObjectName(QStringLiteral("qrPickerRowAdd"));
        add->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(add);
        // The product is copied into the handler, as the loop's list is temporary. It becomes the
        // sheet's result, which openAddProductPicker() is waiting for.
        connect(row, &QPushButton::clicked, this, [this, product] { closeSheet(QVariant(product)); });
        m_rows->addWidget(row);
    }
    // Keeps a short list at the top instead of spreading its rows over the height.
    m_rows->addStretch(1);
}

// Reject dialog ----------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> askRejectReason(QWidget *anchor) {
    // Returns the trimmed reason, or nullopt if the dialog went away without confirmation. The
    // caller needs that difference: only nullopt means "do not reject".
    auto *panel = new DialogPanel(QStringLiteral("Từ chối đơn gọi món"));
    panel->setObjectName(QStringLiteral("qrRejectDialog"));
    panel->titleLabel()->setStyleSheet(QStringLiteral("font-weight:800;" THEME_FONT(TITLE)));
    panel->body()->addWidget(text(QStringLiteral("Lý do (khách sẽ thấy)"), QStringLiteral(THEME_FONT(SMALL) "color:" THEME_GREY_TEXT_QR ";")));
    // Filled in beforehand, so the usual case needs a single tap on the confirm button.
    auto *field = new QLineEdit(QStringLiteral("Hết món"));
    field->setObjectName(QStringLiteral("qrRejectReason"));
    panel->body()->addWidget(field);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy bỏ"));
    cancel->setObjectName(QStringLiteral("qrRejectCancel"));
    QPushButton *confirm = panel->addAction(QStringLiteral("Từ chối đơn"), DialogPanel::ActionStyle::Filled);
    confirm->setObjectName(QStringLiteral("qrRejectConfirm"));
    confirm->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_DESTRUCTIVE ";color:white;border:none;border-radius:8px;"
                                          "font-weight:700;padding:0 16px;}"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(anchor, panel, options);
    // The host can disappear in other ways than through these two buttons; the guarded pointer
    // turns a late click into nothing.
    QPointer<BottomSheetHost> guard(host);
    QObject::connect(cancel, &QPushButton::clicked, host, [guard] {
        if (guard) guard->dismiss();
    });
    QObject::connect(confirm, &QPushButton::clicked, host, [guard, field] {
        // The field belongs to the panel, so it is read only while the host is known to exist, and
        // before finish() ends the dialog.
        if (guard) guard->finish(field->text().trimmed());
    });
    const QVariant answer = co_await host->result();
    // An empty text is still a valid answer and is returned as such; only a missing one counts as
    // cancelled.
    if (!answer.isValid()) co_return std::nullopt;
    co_return answer.toString();
}
