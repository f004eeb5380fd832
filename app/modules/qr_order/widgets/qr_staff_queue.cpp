/*
 * Shows staff the open guest orders to pick from, and warns them while an ordering channel is
 * locked. The sheet and the banner work alike: build() makes the fixed widgets once, watch()
 * copies provider values into members, and render() redraws from those members. build() has to
 * come first, because render() writes through the pointers it sets. Picking a row closes the sheet
 * with that request as its result. A tap on the banner goes to openQrOrderScreen(), which checks
 * the member's role before it pushes the route.
 */
#include "modules/qr_order/widgets/qr_staff_queue.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/ref.h"
#include "core/providers/container/provider_scope.h"
#include "core/providers/container/provider_view.h"
#include "core/services/staff_service.h"
#include "core/providers/session_provider.h"
#include "modules/qr_order/screens/customer_qr_order_screen.h"
#include "modules/qr_order/services/qr_error_code.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

// Plain text keeps a title that contains something like "<b>" from being read as markup. Letting
// the mouse through means a press on the label lands on the button or banner beneath it, so the
// whole surface reacts as one.
QLabel *clickThroughText(const QString &value, const QString &style, QWidget *parent) {
    auto *l = new QLabel(value, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

}  // namespace

// Queue sheet ------------------------------------------------------------------------------------

QrCounterQueueSheet::QrCounterQueueSheet(ProviderContainer &container, QWidget *parent) : SheetPanel(parent) {
    build();
    watch(container);
}

// The given list is drawn at once. If showEvent() later finds a container, watch() takes over and
// the provider's list replaces this one.
QrCounterQueueSheet::QrCounterQueueSheet(QList<QrRequestModel> requests, QWidget *parent)
    : SheetPanel(parent), m_requests(std::move(requests)) {
    build();
    render();
}

// Defined here because the header only forward-declares ProviderView, and the unique_ptr needs the
// complete type to delete it.
QrCounterQueueSheet::~QrCounterQueueSheet() = default;

void QrCounterQueueSheet::build() {
    setObjectName(QStringLiteral("qrCounterQueueSheet"));
    setDraggable(0.75, 0.4, 0.95);
    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("qrQueueTitle"));
    m_title->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_SMALL, BLACK) "color:" THEME_QR_INK ";"));
    header->addWidget(m_title, 1);
    auto *close = new QPushButton(this);
    close->setObjectName(QStringLiteral("qrQueueClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QPushButton{min-height:36px;max-height:36px;min-width:36px;border:none;background:transparent;}"));
    setIconOnly(close, QStringLiteral("close"), Palette::sheetClose, 22);
    connect(close, &QPushButton::clicked, this, [this] { closeSheet(); });
    header->addWidget(close);
    column()->addLayout(header);
    m_note = new QLabel(QStringLiteral("Mất kết nối - danh sách có thể chưa mới nhất."), this);
    m_note->setObjectName(QStringLiteral("qrQueueConnectionNote"));
    m_note->setWordWrap(true);
    m_note->setStyleSheet(QStringLiteral("background:" THEME_SECONDARY_TINT ";color:" THEME_WARNING ";font-weight:700;padding:10px;border-radius:8px;"));
    column()->addWidget(m_note);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color:" THEME_CARD_BORDER_LIGHT ";"));
    column()->addWidget(rule);
    auto *scroll = new QScrollArea(this);
    // The list widget is stretched to fill the viewport, which gives the stretches added in
    // render() spare height to share out.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    scroll->setWidget(m_list);
    column()->addWidget(scroll, 1);
}

void QrCounterQueueSheet::showEvent(QShowEvent *event) {
    SheetPanel::showEvent(event);
    // m_view doubles as the mark that watching has begun, so a sheet that was given its container,
    // or is shown a second time, keeps the view it has. When no container is found nothing is
    // stored, and the next show looks again.
    if (!m_view)
        if (ProviderContainer *container = ProviderScope::find(this)) watch(*container);
}

void QrCounterQueueSheet::watch(ProviderContainer &container) {
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            m_requests = ref.watch(activeQrRequestsProvider);
            // Only the presence of an error is kept, not its text: it switches the connection note
            // and leaves the rows to the request list.
            m_failed = ref.watch(qrPipelineErrorProvider).has_value();
            render();
        },
        container);
}

// Any type other than "TABLE_SHARED" falls through to the bare display title.
QString QrCounterQueueSheet::titleOf(const QrRequestModel &request) {
    if (request.type == QStringLiteral("TABLE_SHARED")) return QStringLiteral("Tại bàn • ") + request.displayTitle();
    return request.displayTitle();
}

// Counts units, not lines, and whole minutes, with the remainder cut off. Two lines of 2 and 3,
// created 150 seconds before `now` and already taken, give "5 món • <total> • chờ 2 phút • đang xử
// lý"; after 59 seconds the wait still reads 0. Without a creation time the wait is left out.
QString QrCounterQueueSheet::subtitleOf(const QrRequestModel &request, const QDateTime &now) {
    qint64 quantity = 0;
    for (const QrRequestItemModel &item : request.items) quantity += item.quantity;
    QString out = QString::number(quantity) + QStringLiteral(" món • ") + CustomerQrOrderScreen::money(request.totalAmount);
    if (request.createdAt) out += QStringLiteral(" • chờ ") + QString::number(request.createdAt->secsTo(now) / 60) + QStringLiteral(" phút");
    if (request.status != QStringLiteral("submitted")) out += QStringLiteral(" • đang xử lý");
    return out;
}

void QrCounterQueueSheet::render() {
    m_title->setText(QStringLiteral("Đơn gọi món QR (") + QString::number(m_requests.size()) + QLatin1Char(')'));
    m_note->setVisible(m_failed);
    // The old rows must go first, since the code below appends to the same layout and would
    // otherwise list the requests twice.
    clearLayout(m_rows, ClearedWidgets::deletedLater);
    if (m_requests.isEmpty()) {
        auto *empty = clickThroughText(QStringLiteral("Chưa có đơn QR nào đang chờ"), QStringLiteral("color:" THEME_DISABLED_TEXT ";" THEME_FONT(BODY_LARGE)), m_list);
        empty->setObjectName(QStringLiteral("qrQueueEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        // Stretches of 1 above and 2 below put the text about a third of the way down the free
        // space.
        m_rows->addStretch(1);
        m_rows->addWidget(empty);
        m_rows->addStretch(2);
        return;
    }
    // Read once so that the waits in one drawing are measured from the same instant. They are
    // fixed texts and move on when render() runs again.
    const QDateTime now = Clock::now();
    for (const QrRequestModel &request : m_requests) {
        const bool waiting = request.status == QStringLiteral("submitted");
        auto *row = new QPushButton(m_list);
        row->setObjectName(QStringLiteral("qrQueueRow"));
        row->setCursor(Qt::PointingHandCursor);
        // The rules are tied to the row's object name because a bare style would also reach the
        // labels inside it and give them the border and minimum height.
        row->setStyleSheet(QStringLiteral("#qrQueueRow{background:white;border:1px solid " THEME_CARD_BORDER_LIGHT ";border-radius:12px;"
                                          "min-height:64px;text-align:left;}#qrQueueRow:hover{background:" THEME_FIELD_FILL_WARM ";}"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(12, 8, 12, 8);
        h->setSpacing(12);
        // A dining table or a shopping bag, orange while nobody has taken the request, blue after.
        auto *icon = clickThroughText(QString(), QStringLiteral("border-radius:20px;background:%1;")
                                                     .arg(waiting ? QStringLiteral(THEME_QR_WAITING_FILL) : QStringLiteral(THEME_QR_DONE_FILL)),
                                      row);
        // The name is stored as a property and read back for the pixmap, so what the property says
        // and what is drawn cannot drift apart.
        icon->setProperty("iconName", request.type == QStringLiteral("TABLE_SHARED") ? QStringLiteral("table_restaurant")
                                                                                      : QStringLiteral("shopping_bag"));
        icon->setPixmap(MaterialIconView::pixmap(icon->property("iconName").toString(),
                                                 waiting ? Palette::orangeDeep : Palette::assistantBlue, 22,
                                                 icon->devicePixelRatioF()));
        icon->setObjectName(waiting ? QStringLiteral("qrQueueIconWaiting") : QStringLiteral("qrQueueIconClaimed"));
        // A 40 pixel square with the 20 pixel radius set above makes a circle; the two numbers
        // have to change together.
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(clickThroughText(titleOf(request), QStringLiteral("font-weight:700;" THEME_FONT(BODY_LARGE) "color:" THEME_QR_INK ";"), row));
        texts->addWidget(clickThroughText(subtitleOf(request, now), QStringLiteral(THEME_FONT(SMALL) "color:" THEME_GREY_TEXT_QR ";"), row));
        h->addLayout(texts, 1);
        h->addWidget(clickThroughText(QStringLiteral("›"), QStringLiteral(THEME_FONT(HEADLINE) "color:" THEME_DISABLED_TEXT ";"), row));
        // The request is captured by value: m_requests may be replaced while this row is on
        // screen, and the sheet still closes with the request the row was drawn from.
        connect(row, &QPushButton::clicked, this, [this, request] { closeSheet(QVariant::fromValue(request)); });
        m_rows->addWidget(row);
    }
    // Takes up the space left over, so that a short list stays at the top instead of spreading
    // out.
    m_rows->addStretch(1);
}

// Locked banner ----------------------------------------------------------------------------------

QrLockedBanner::QrLockedBanner(QWidget *parent) : QWidget(parent) { build(); }

QrLockedBanner::QrLockedBanner(ProviderContainer &container, QWidget *parent) : QWidget(parent) {
    build();
    watch(container);
}

// Out of line for the same reason as the sheet's destructor: ProviderView is complete here.
QrLockedBanner::~QrLockedBanner() = default;

void QrLockedBanner::build() {
    setObjectName(QStringLiteral("qrLockedBanner"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the red strip would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("#qrLockedBanner{background:" THEME_ERROR_DARK ";}"));
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(16, 10, 16, 10);
    h->setSpacing(12);
    auto *icon = new MaterialIconView(QStringLiteral("gpp_maybe"), Qt::white, 26, this);
    icon->setObjectName(QStringLiteral("qrLockedIcon"));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = clickThroughText(QStringLiteral("Có người đang cố tình quét mã QR gọi món để phá quán"),
                       QStringLiteral("color:white;font-weight:700;" THEME_FONT(BODY)), this);
    title->setWordWrap(true);
    texts->addWidget(title);
    m_line = clickThroughText(QString(), QStringLiteral("color:" THEME_ALPHA(THEME_ON_PRIMARY, 0.85) ";" THEME_FONT(SMALL)), this);
    m_line->setObjectName(QStringLiteral("qrLockedLine"));
    m_line->setWordWrap(true);
    texts->addWidget(m_line);
    h->addLayout(texts, 1);
    auto *pill = clickThroughText(QStringLiteral("Xử lý"),
                      QStringLiteral("background:white;color:" THEME_ERROR_DARK ";font-weight:700;border-radius:14px;padding:6px 14px;"),
                      this);
    h->addWidget(pill, 0, Qt::AlignVCenter);
    // m_channels is still empty at this point, so this call leaves the banner hidden.
    render();
}

void QrLockedBanner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_view)
        if (ProviderContainer *container = ProviderScope::find(this)) watch(*container);
}

void QrLockedBanner::watch(ProviderContainer &container) {
    // Kept for mousePressEvent(), which needs a container for the role check.
    m_container = &container;
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            // With no value to read, the list becomes empty and the banner hides, rather than
            // going on showing the channels of an earlier pass.
            const QList<QrChannelModel> *latest = ref.watch(qrLockedChannelsProvider).valueOrNull();
            m_channels = latest ? *latest : QList<QrChannelModel>();
            render();
        },
        container);
}

// Labels follow the order of the list, and any type other than "TABLE_SHARED" counts as takeaway.
// One channel of each kind gives "Kênh Tại bàn + Mang đi đã tạm khoá. ...". The text built for an
// empty list is not seen, because render() hides the banner then.
QString QrLockedBanner::lineOf(const QList<QrChannelModel> &channels) {
    QStringList labels;
    for (const QrChannelModel &c : channels)
        labels << (c.type == QStringLiteral("TABLE_SHARED") ? QStringLiteral("Tại bàn") : QStringLiteral("Mang đi"));
    return QStringLiteral("Kênh ") + labels.join(QStringLiteral(" + ")) +
           QStringLiteral(" đã tạm khoá. Đề nghị chủ quán tạo và in mã QR mới.");
}

void QrLockedBanner::render() {
    m_line->setText(lineOf(m_channels));
    // A banner with nothing locked takes no space; setVisible keeps the parent's layout honest.
    setVisible(!m_channels.isEmpty());
}

void QrLockedBanner::mousePressEvent(QMouseEvent *event) {
    // Other buttons, and presses while nothing is locked, keep the default QWidget handling.
    if (event->button() != Qt::LeftButton || m_channels.isEmpty()) return QWidget::mousePressEvent(event);
    ProviderContainer *container = m_container ? m_container : ProviderScope::find(this);
    if (container) openQrOrderScreen(this, *container);
}

// The administration's role gate ------------------------------------------------------------------

bool mayAdministerQrChannels(ProviderContainer &container) {
    const std::optional<SessionData> &session = container.read(sessionProvider);
    // Nobody signed in means no access. After that the owner flag decides on its own, whatever the
    // role text says.
    if (!session) return false;
    if (session->isOwner) return true;
    // The role is brought to its canonical form first, so the comparison below needs just the two
    // canonical names.
    const QString role = StaffService::canonicalRole(session->role);
    return role == QStringLiteral("owner") || role == QStringLiteral("manager");
}

// The role is checked here rather than in the callers, so the banner can pass a tap straight on.
// False can mean a refusal, which shows a message, or a missing navigator or a failed push, for
// which nothing is shown here.
bool openQrOrderScreen(QWidget *from, ProviderContainer &container) {
    if (!mayAdministerQrChannels(container)) {
        SnackBar::show(from, QrErrorCode::toUserMessage(QStringLiteral("PERMISSION_DENIED")), SnackBar::Kind::Error);
        return false;
    }
    AppNavigator *navigator = AppNavigator::of(from);
    return navigator && navigator->pushNamed(QStringLiteral("/qr_order"));
}
