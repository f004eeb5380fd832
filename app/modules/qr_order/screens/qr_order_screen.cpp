/*
 * Lets a store administer its table and takeaway ordering channels and the settings behind their
 * links. load() reads the store, the settings and both channel rows in turn, and only then copies
 * them into the members. render() picks the loading, error or content page from those members, and
 * renderCards() hands each card its state and callbacks. Switching or renewing a channel marks its
 * type busy, calls the repository, reads the row again and renders. A coroutine here tests its
 * AwaitGuard after a co_await before it touches members, since the screen may be gone by then.
 */
#include "modules/qr_order/screens/qr_order_screen.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "core/providers/container/provider_container.h"
#include "core/services/ordering_address.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/store_auth_service.h"
#include "core/theme/palette.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/qr_order/screens/tabs/qr_channel_card.h"
#include "modules/qr_order/providers/qr_order_providers.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "modules/qr_order/screens/qr_poster_print_screen.h"
#include "modules/qr_order/services/qr_url_builder.h"
#include "modules/qr_order/services/qr_error_code.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/snack_bar.h"

namespace {

using qr_codes::kTable;
const QString kCounter = QStringLiteral("COUNTER_TAKEAWAY");

// The fixed part of a channel's card. The type is the key for the row, the busy set and the
// repository calls; the kind selects the poster that print() opens.
struct CardSpec {
    QString type;
    QString title;
    QString description;
    QString icon;
    QrPosterKind kind;
};

const CardSpec kTableSpec{kTable, QStringLiteral("Tại bàn"),
                          QStringLiteral("Một mã dùng chung cho mọi bàn, khách tự chọn số bàn."), QStringLiteral("🍽"),
                          QrPosterKind::table};
const CardSpec kCounterSpec{kCounter, QStringLiteral("Mang đi"),
                            QStringLiteral("Khách gọi món tại quầy và nhận mã lấy món."), QStringLiteral("🛍"),
                            QrPosterKind::counter};

}  // namespace

// Builds all pages before starting the first load. A QCoro task runs at once up to its first
// suspension, so load() already calls render() on these widgets while the constructor is still
// running.
QrOrderScreen::QrOrderScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_repo(container.read(qrOrderRepoProvider)),
      m_defaultBaseUrl(OrderingAddress::installed()) {
    setObjectName(QStringLiteral("qrOrderScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#qrOrderScreen { background: " THEME_QR_SCREEN_FILL "; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Mã QR gọi món"), this);
    bar->setStyleSheet(QStringLiteral("background: " THEME_VIOLET "; color: white;"));
    bar->addBackButton(this);
    layout->addWidget(bar);

    auto *pages = new QWidget(this);
    m_stack = new QStackedLayout(pages);
    layout->addWidget(pages, 1);

    m_loadingPage = new QWidget(pages);
    auto *loadingLayout = new QVBoxLayout(m_loadingPage);
    auto *spinner = new QProgressBar(m_loadingPage);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    // An empty range turns the bar into an endless busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loadingPage);

    m_errorPage = new QWidget(pages);
    auto *errorLayout = new QVBoxLayout(m_errorPage);
    errorLayout->addStretch(1);
    m_errorText = new QLabel(m_errorPage);
    m_errorText->setObjectName(QStringLiteral("loadError"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorText);
    auto *retry = new QPushButton(QStringLiteral("Thử lại"), m_errorPage);
    retry->setObjectName(QStringLiteral("retryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { detach(load(), QStringLiteral("QrOrderScreen")); });
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    m_stack->addWidget(m_errorPage);

    auto *scroll = new QScrollArea(pages);
    scroll->setObjectName(QStringLiteral("qrOrderScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_contentPage = new QWidget(scroll);
    m_contentPage->setObjectName(QStringLiteral("qrOrderContent"));
    m_contentPage->setStyleSheet(QStringLiteral("#qrOrderContent { background: " THEME_QR_SCREEN_FILL "; }"));
    m_content = new QVBoxLayout(m_contentPage);
    m_content->setContentsMargins(16, 16, 16, 24);
    m_content->setSpacing(14);
    m_tableCard = new QrChannelCard(m_contentPage);
    m_tableCard->setProperty("channelType", kTable);
    m_counterCard = new QrChannelCard(m_contentPage);
    m_counterCard->setProperty("channelType", kCounter);
    m_content->addWidget(m_tableCard);
    m_content->addWidget(m_counterCard);
    // The stretch has to stay last: load() inserts the settings sections or the owner-only note
    // from index 2, which is just after the two cards and before this stretch.
    m_content->addStretch(1);
    scroll->setWidget(m_contentPage);
    // This is the third page, index 2. render() selects it by that number, because the stack's
    // child is the scroll area and not m_contentPage, so a page added before it would shift the
    // number.
    m_stack->addWidget(scroll);

    detach(load(), QStringLiteral("QrOrderScreen"));
}

// Every type other than kTable means the counter channel, here as in card() and setChannel(). A
// third channel type would need its own branch in all three, or it would read and overwrite the
// counter's row.
std::optional<QrChannelModel> QrOrderScreen::channel(const QString &type) const {
    return type == kTable ? m_table : m_counter;
}

QrChannelCard *QrOrderScreen::card(const QString &type) const { return type == kTable ? m_tableCard : m_counterCard; }

void QrOrderScreen::setChannel(const QString &type, std::optional<QrChannelModel> channel) {
    (type == kTable ? m_table : m_counter) = std::move(channel);
}

// The first obstacle found is the one reported, so the order ranks them: a channel that is both
// locked and switched off is called locked, because renewing the code is what helps then. The
// saved domain is looked at last, once the channel itself has nothing wrong. No value means that
// no obstacle was found.
std::optional<QString> QrOrderScreen::reasonFor(const std::optional<QrChannelModel> &channel) const {
    if (!channel) return QStringLiteral("Kênh chưa được bật. Gạt công tắc để tạo mã QR.");
    if (channel->lockedAt) return QStringLiteral("Kênh đang bị khoá. Hãy bấm \"Tạo mã QR mới\".");
    if (!channel->isActive) return QStringLiteral("Kênh đang tắt nên không có mã QR để in.");
    if (channel->channelCode.isEmpty()) return QStringLiteral("Kênh chưa có mã. Hãy tắt rồi bật lại.");
    if (!QrUrlBuilder::resolveBaseUrl(m_settings.customBaseUrl, m_defaultBaseUrl))
        return QStringLiteral("Tên miền đã lưu không hợp lệ. Sửa trong mục Nâng cao.");
    return std::nullopt;
}

// A missing or inactive channel has no link even if its row still holds a code. Otherwise the
// builder works from the code, the saved custom domain and the default address, so a saved domain
// change alters the link at the next render.
std::optional<QString> QrOrderScreen::urlFor(const std::optional<QrChannelModel> &channel) const {
    if (!channel || !channel->isActive) return std::nullopt;
    return QrUrlBuilder::build(channel->channelCode, m_settings.customBaseUrl, m_defaultBaseUrl);
}

void QrOrderScreen::toast(const QString &message, bool error) {
    SnackBar::show(this, message, error ? SnackBar::Kind::Error : SnackBar::Kind::Normal);
}

// Runs from the constructor and again from the retry button. The reads go one after the other into
// locals, and the members are assigned together after the last one, so a load that fails halfway
// leaves the earlier settings and channels unmixed with new ones.
QCoro::Task<> QrOrderScreen::load() {
    QPointer<QrOrderScreen> self(this);
    const AwaitGuard guard(this);
    m_loading = true;
    m_loadError.reset();
    render();
    try {
        QCoro::Task<StoreInfo> infoTask = StoreAuthService::getStoreInfo(appServices(m_container).preferencesPtr());
        const StoreInfo info = co_await infoTask;
        if (!guard) co_return;
        const QString storeId = info.storeId.value_or(QString()).trimmed();
        // The id was trimmed above, so one made of blanks counts as missing too. A missing
        // repository ends on the same error page, which keeps m_repo from being dereferenced
        // below.
        if (storeId.isEmpty() || !m_repo) {
            m_loading = false;
            m_loadError = QStringLiteral("Chưa xác định được cửa hàng. Vui lòng đăng nhập lại.");
            render();
            co_return;
        }
        QCoro::Task<QrOrderSettingsModel> settingsTask = m_repo->getSettings();
        const QrOrderSettingsModel settings = co_await settingsTask;
        if (!guard) co_return;
        QCoro::Task<std::optional<QrChannelModel>> tableTask = m_repo->getChannelByType(storeId, kTable);
        const std::optional<QrChannelModel> table = co_await tableTask;
        if (!guard) co_return;
        QCoro::Task<std::optional<QrChannelModel>> counterTask = m_repo->getChannelByType(storeId, kCounter);
        const std::optional<QrChannelModel> counter = co_await counterTask;
        if (!guard) co_return;
        m_storeId = storeId;
        // Only an absent name takes the default; a name that is present but empty is kept as it
        // is.
        m_storeName = info.storeName.value_or(QStringLiteral("Melvora"));
        m_settings = settings;
        m_table = table;
        m_counter = counter;
        m_loading = false;
        // The sections keep what the owner types; a new load starts them afresh.
        delete std::exchange(m_transfer, nullptr);
        delete std::exchange(m_advanced, nullptr);
        // A QPointer clears itself when its label is deleted, so it needs no exchange as the two
        // raw pointers do. Those must be null before the early return below, since render() and
        // the public getters go on using them.
        delete m_ownerOnly;
        // The transfer account and the domain are the owner's to save; a manager who runs the
        // channels is told so instead of being offered a save the server refuses.
        const std::optional<SessionData> session = m_container.read(sessionProvider);
        // Having no session counts as not being the owner. This branch returns before the sections
        // are made, so for such a user transferSection() and advancedSection() stay null and
        // render() has to check for that.
        if (!session || !session->isOwner) {
            m_ownerOnly = new QLabel(kSettingsOwnerOnly, m_contentPage);
            m_ownerOnly->setObjectName(QStringLiteral("qrSettingsOwnerOnly"));
            m_ownerOnly->setWordWrap(true);
            m_ownerOnly->setStyleSheet(QStringLiteral("color: " THEME_QR_OWNER_ONLY_TEXT "; background: " THEME_HOT_TINT "; border-radius: 10px; padding: 12px 14px;"));
            m_content->insertWidget(2, m_ownerOnly);
            m_ownerOnly->show();
            render();
            co_return;
        }
        // The sections save through this callback and never hold the screen itself. The QPointer
        // makes a call that arrives after the screen is destroyed answer false, the same result as
        // a save that failed.
        const QrSettingsUpdate update = [self](QrSettingsChange change) -> QCoro::Task<bool> {
            if (!self) return []() -> QCoro::Task<bool> { co_return false; }();
            return self->updateSettings(std::move(change));
        };
        m_transfer = new QrTransferSection(m_settings, update, m_contentPage);
        m_advanced = new QrAdvancedSection(m_settings, m_defaultBaseUrl, update,
                                           [self](const QString &link) {
                                               if (self) self->open(link);
                                           },
                                           m_contentPage);
        // With the cards at 0 and 1, the content column becomes table, counter, transfer,
        // advanced, stretch. Inserting these two in the other order with the same indexes would
        // place them wrongly.
        m_content->insertWidget(2, m_transfer);
        m_content->insertWidget(3, m_advanced);
        m_transfer->show();
        m_advanced->show();
        render();
    } catch (const std::exception &) {
        // The exception can surface after a suspension, so the guard is tested here as well before
        // the members are written.
        if (!guard) co_return;
        m_loading = false;
        m_loadError = QStringLiteral("Không tải được cấu hình QR. Vui lòng thử lại.");
        render();
    }
}

// Loading wins over an error, and an error over the content, so a retry shows the spinner at once.
// The signal goes out for all three pages, so a listener has to ask isLoading() and loadError()
// before it relies on the channels.
void QrOrderScreen::render() {
    if (m_loading) {
        m_stack->setCurrentWidget(m_loadingPage);
    } else if (m_loadError) {
        m_errorText->setText(*m_loadError);
        m_stack->setCurrentWidget(m_errorPage);
    } else {
        renderCards();
        // The advanced section is absent for anyone but the owner and before the first successful
        // load.
        if (m_advanced) m_advanced->setSettings(m_settings);
        m_stack->setCurrentIndex(2);
    }
    Q_EMIT changed();
}

// Gives both cards a complete new set of inputs each time instead of patching single fields, so
// whatever changed in the members or in m_busy shows after one call.
void QrOrderScreen::renderCards() {
    QPointer<QrOrderScreen> self(this);
    for (const CardSpec &spec : {kTableSpec, kCounterSpec}) {
        const std::optional<QrChannelModel> row = channel(spec.type);
        QrChannelCardInputs in;
        in.title = spec.title;
        in.description = spec.description;
        in.icon = spec.icon;
        in.hasChannel = row.has_value();
        in.active = row && row->isActive;
        in.busy = m_busy.contains(spec.type);
        in.locked = row && row->lockedAt.has_value();
        in.link = urlFor(row);
        in.reason = reasonFor(row);
        // The callbacks run long after this loop, when the spec they came from no longer exists,
        // so they capture their own copies of the type and the kind.
        const QString type = spec.type;
        const QrPosterKind kind = spec.kind;
        in.onRenew = [self, type] {
            if (self) detach(self->rotateChannel(type), QStringLiteral("QrOrderScreen"));
        };
        in.onToggle = [self, type](bool on) {
            if (self) detach(self->toggleChannel(type, on), QStringLiteral("QrOrderScreen"));
        };
        in.onCopy = [self](const QString &link) {
            if (self) self->copy(link);
        };
        in.onOpen = [self](const QString &link) {
            if (self) self->open(link);
        };
        in.onPrint = [self, kind](const QString &link) {
            if (self) self->print(kind, link);
        };
        card(spec.type)->setInputs(std::move(in));
    }
}

// The type is taken by value because the coroutine outlives the call that started it. A refusal by
// the server is shown as a message, and the row is still read again, so the card returns to what
// is stored and not to what was tapped.
QCoro::Task<> QrOrderScreen::toggleChannel(QString type, bool on) {
    if (m_storeId.isEmpty()) {
        toast(QStringLiteral("Chưa xác định được cửa hàng, không thể lưu."), true);
        co_return;
    }
    // A second tap on the same channel while a call is running is dropped without a message. The
    // other channel has its own entry in m_busy and can be changed meanwhile.
    if (m_busy.contains(type) || !m_repo) co_return;
    const AwaitGuard guard(this);
    // The local copies keep the repository alive and the store id fixed across the awaits,
    // whatever happens to the screen in between.
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    const QString storeId = m_storeId;
    m_busy.insert(type);
    render();
    const std::optional<QrChannelModel> before = channel(type);
    // Switching must not alter how the channel takes payment, so the current mode is sent back
    // with the call. Only a channel without a row yet starts with CASHIER_CONFIRM.
    const QString mode = before ? before->paymentMode : QStringLiteral("CASHIER_CONFIRM");
    QCoro::Task<QrRpcResponse<QrChannelModel>> call = repo->manageQrChannel(storeId, type, on, mode);
    const QrRpcResponse<QrChannelModel> answer = co_await call;
    if (!guard) co_return;
    if (!answer.success)
        toast(QrErrorCode::toUserMessage(answer.errorCode.value_or(QString()), answer.message), true);
    QCoro::Task<std::optional<QrChannelModel>> reread = repo->getChannelByType(storeId, type);
    const std::optional<QrChannelModel> read = co_await reread;
    if (!guard) co_return;
    // The row read back wins. If it is missing, the answer's own row serves, provided the call
    // succeeded and the row has an id; failing that, the card keeps its previous state.
    if (read)
        setChannel(type, read);
    else if (answer.success && answer.data && !answer.data->id.isEmpty())
        setChannel(type, answer.data);
    m_busy.remove(type);
    render();
}

// Asks before the old code is given up and completes when the host finishes.
QCoro::Task<bool> QrOrderScreen::confirmRotate() {
    auto *panel = new DialogPanel(QStringLiteral("Tạo mã QR mới?"));
    panel->setObjectName(QStringLiteral("rotateDialog"));
    panel->addParagraph(QStringLiteral("Mã QR cũ (đang dán ở quán và có thể đang nằm trong tay người phá) sẽ KHÔNG còn dùng "
                                       "được. Các đơn khách đang chờ từ mã cũ sẽ hết hạn.\n\nSau khi tạo, hãy in mã mới và "
                                       "dán thay mã cũ."));
    QPushButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    cancel->setObjectName(QStringLiteral("rotateCancel"));
    QPushButton *confirm = panel->addAction(QStringLiteral("Tạo mã mới"), DialogPanel::ActionStyle::Filled);
    confirm->setObjectName(QStringLiteral("rotateConfirm"));
    connect(cancel, &QPushButton::clicked, panel, [panel] {
        if (auto *host = BottomSheetHost::of(panel)) host->finish(false);
    });
    connect(confirm, &QPushButton::clicked, panel, [panel] {
        if (auto *host = BottomSheetHost::of(panel)) host->finish(true);
    });
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 420;
    BottomSheetHost *host = BottomSheetHost::open(this, panel, options);
    auto result = host->result();
    const QVariant answer = co_await result;
    // An invalid answer, with neither button's value in it, counts as a no, so only the confirm
    // button leads to a renewal.
    co_return answer.isValid() && answer.toBool();
}

// Follows the same path as toggleChannel(), with a question first. The channel is not marked busy
// while the dialog is open, so cancelling leaves nothing to undo.
QCoro::Task<> QrOrderScreen::rotateChannel(QString type) {
    if (m_storeId.isEmpty() || m_busy.contains(type) || !m_repo) co_return;
    const AwaitGuard guard(this);
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    const QString storeId = m_storeId;
    QCoro::Task<bool> asked = confirmRotate();
    const bool yes = co_await asked;
    if (!guard || !yes) co_return;
    // Checked a second time because the channel could be switched, or another renewal begun, while
    // the dialog was waiting for its answer.
    if (m_busy.contains(type)) co_return;
    m_busy.insert(type);
    render();
    QCoro::Task<QrRpcResponse<QrChannelModel>> call = repo->rotateQrChannel(storeId, type);
    const QrRpcResponse<QrChannelModel> answer = co_await call;
    if (!guard) co_return;
    if (answer.success)
        toast(QStringLiteral("Đã tạo mã QR mới. Hãy in lại và dán thay mã cũ."));
    else
        toast(QrErrorCode::toUserMessage(answer.errorCode.value_or(QString()), answer.message), true);
    QCoro::Task<std::optional<QrChannelModel>> reread = repo->getChannelByType(storeId, type);
    const std::optional<QrChannelModel> read = co_await reread;
    if (!guard) co_return;
    if (read)
        setChannel(type, read);
    else if (answer.success && answer.data && !answer.data->id.isEmpty())
        setChannel(type, answer.data);
    // Done after a refusal as well as a success, so that users of the locked-channel list do not
    // keep relying on a value from before the attempt.
    m_container.invalidate(qrLockedChannelsProvider);
    m_busy.remove(type);
    render();
}

// The change is a function from the stored settings to the new ones. A change that sets one field
// therefore carries the others over as they are stored now, even if they were altered elsewhere
// since this screen loaded.
QCoro::Task<bool> QrOrderScreen::updateSettings(QrSettingsChange change) {
    if (m_loading || m_loadError || !m_repo) co_return false;
    const AwaitGuard guard(this);
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    try {
        // The stored copy, not the screen's; a failed read must not let defaults overwrite it.
        QCoro::Task<std::optional<QrOrderSettingsModel>> readTask = repo->readSettings();
        const std::optional<QrOrderSettingsModel> stored = co_await readTask;
        // No stored value means the read failed, and nothing is written then.
        if (!guard || !stored) co_return false;
        const QrOrderSettingsModel next = change(*stored);
        QCoro::Task<bool> saveTask = repo->saveSettings(next);
        const bool saved = co_await saveTask;
        if (!guard || !saved) co_return false;
        m_container.invalidate(qrOrderSettingsProvider);
        // The screen takes the new settings only after the save has succeeded. The render that
        // follows works out both cards' links and reasons again, which matters when the domain
        // changed.
        m_settings = next;
        render();
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

void QrOrderScreen::copy(const QString &link) {
    QGuiApplication::clipboard()->setText(link);
    toast(QStringLiteral("Đã sao chép link."));
}

void QrOrderScreen::open(const QString &link) {
    const QUrl url(link, QUrl::StrictMode);
    // A text such as "shop/menu" parses as a valid relative URL with an empty scheme, so validity
    // alone is not enough. Such a link is ignored quietly; the message below is for a proper link
    // the desktop could not open.
    if (!url.isValid() || url.scheme().isEmpty()) return;
    bool opened = false;
    try {
        opened = QDesktopServices::openUrl(url);
    } catch (...) {
        opened = false;
    }
    if (!opened) toast(QStringLiteral("Không mở được link."), true);
}

void QrOrderScreen::print(QrPosterKind kind, const QString &link) {
    auto *poster = new QrPosterPrintScreen(kind, link, m_storeName);
    if (AppNavigator *nav = AppNavigator::of(this)) {
        nav->pushPage(poster, QStringLiteral("/qr_poster"));
    } else {
        // Without a navigator the poster is a parentless top-level window, so it has to delete
        // itself when closed.
        poster->setAttribute(Qt::WA_DeleteOnClose);
        poster->resize(480, 760);
        poster->show();
    }
}
