/*
 * Runs a guest's QR order from the menu to its final status on one page. The state lives in
 * members and render() rebuilds the visible widgets from it, so handlers change state first and
 * render afterwards. start() builds the frame on the first show, resumes a saved tracking token
 * and loads the menu. Taps fill the cart, openCart() leads to submitOrder(), and the token it
 * receives switches the page to tracking, where pollOnce() repeats until isTerminal() holds.
 * Coroutines keep their own copy of the repository and test an AwaitGuard after waiting, since the
 * page may be gone by then.
 */
#include "modules/qr_order/screens/customer_qr_order_screen.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

#include "core/providers/container/provider_scope.h"
#include "core/services/installation_settings.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/storage/preferences.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/qr_order/screens/guest_category_style.h"
#include "modules/qr_order/models/qr_order_payload.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "core/clock/clock.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/cart_animation_helper.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/clamped_label.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/clock_spinner.h"
#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

// A price of the menu's rows: a JSON number, 0 otherwise.
Decimal priceOf(const QJsonValue &v) { return Decimal::fromJson(v).value_or(Decimal()); }

// The pseudo category that lets all dishes pass. loadMenu() puts it first in m_categories and
// buildProductList() compares the chosen chip with it, so both must use this one constant.
const QString kAll = QStringLiteral("Tất cả");
const QString kMenuFallback = QStringLiteral("Không thể tải thực đơn. Vui lòng kiểm tra kết nối và thử lại.");
const QString kUncertainText = QStringLiteral(
    "Chưa rõ đơn đã được gửi hay chưa do mất kết nối. Bạn có thể bấm gửi lại — hệ thống sẽ không tạo đơn trùng.");

// A text that is not blank after trimming (returned untrimmed), else none.
std::optional<QString> str(const QJsonValue &v) {
    // Trimming only decides whether the text counts as blank. "  " gives none, while " Trà " comes
    // back with its spaces, so a caller that needs a clean text trims it itself.
    if (!v.isString() || v.toString().trimmed().isEmpty()) return std::nullopt;
    return v.toString();
}

// The least a dish or topping row must have: a non-blank id, a non-blank name and a numeric
// sell_price. loadMenu() drops rows that fail, which is why later code reads these three fields
// without checking them again. A price sent as a string fails the test.
bool menuRow(const QJsonValue &v) {
    if (!v.isObject()) return false;
    const QJsonObject o = v.toObject();
    return str(o.value("id")) && str(o.value("name")) && o.value("sell_price").isDouble();
}

// Word wrap is on for each label made here; the header's pill, the cart bar and other one-line
// texts therefore use a plain QLabel or ElidedLabel instead.
QLabel *label(const QString &text, const QString &style, QWidget *parent = nullptr) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

// A small round button; it sets its own height, the window's button style would raise it.
// `size` is the whole button, its 2 px border included.
// `icon`: a Material icon by name ("add", "remove", "close").
QPushButton *roundButton(const QString &icon, const QColor &color, QWidget *parent = nullptr, int size = 38) {
    // The style sheet sizes the inside of the button without its border, so 4 px come off for the
    // 2 px border on both sides. With the default 38 the inside is 34, the radius 19 and the icon
    // 19 px, which makes a full circle.
    auto *b = new QPushButton(parent);
    setIconOnly(b, icon, color, size / 2);
    b->setFixedSize(size, size);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{min-height:%2px;max-height:%2px;min-width:%2px;padding:0;"
                                    "border-radius:%3px;background:white;border:2px solid %1;color:%1;"
                                    "" THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) "}")
                         .arg(color.name())
                         .arg(size - 4)
                         .arg(size / 2));
    return b;
}

QPushButton *filledButton(const QString &text, const QColor &color, QWidget *parent = nullptr) {
    // "&&": a single "&" would mark a shortcut and vanish from the label.
    auto *b = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:10px;"
                                    "padding:10px 16px;font-weight:700;" THEME_FONT(BODY) "}")
                         .arg(color.name()));
    return b;
}

// A guest's phone fetches what the store's catalogue names: only https or this machine, at most
// 2 MB, decoded no wider than a card is ever drawn.
constexpr PictureLimits kCardPictureLimits{2 * 1024 * 1024, 1024};

// The strip behind the name is darker over a picture, alpha 107 of 255 (about 42 %) against 46
// (about 18 %) on the plain category colour, so the text stays legible on a bright photo.
QString cardStripStyle(bool onPicture) {
    return QStringLiteral("background:%1;border-radius:8px;").arg(cssRgbaByte(Palette::shade, onPicture ? 107 : 46));
}

QString cardPriceStyle(bool onPicture) {
    return QStringLiteral(THEME_FONT_WEIGHTED(LABEL, HEAVY) "background:transparent;color:%1;")
        .arg(onPicture ? QStringLiteral(THEME_HIGHLIGHT_AMBER) : QStringLiteral("white"));
}

// A card that reports where a press began, so the fly effect starts under the finger.
class PressCard : public QFrame {
public:
    using QFrame::QFrame;
    // Receives the release point in window coordinates, the system flyToCart() expects for its
    // start.
    std::function<void(QPointF)> onTap;
    std::function<void()> onLongPress;
    // strip and price belong to the card's layout and are set by buildProductCard() after it has
    // made them. They stay null until then, so setPicture() tests both before restyling.
    QFrame *strip = nullptr;
    QLabel *price = nullptr;
    QString icon;  // the category's, drawn when there is no picture
    double ratio = 1.0;  // width to height

    // Height follows from the width: at ratio 0.9 a card 180 px wide is 200 px high, at 1.05 a
    // card 210 px wide is 200 px high.
    int heightForWidth(int width) const override { return qRound(width / ratio); }

    // Covers the card, cut to fit, under a dark fade so the name stays readable.
    void setPicture(const QPixmap &picture) {
        // Besides storing the picture this moves the strip and the price to their over-picture
        // styles. It serves both a picture already held when the card is built and one that
        // arrives while the card is on screen.
        m_picture = picture;
        setProperty("pictureShown", !picture.isNull());
        if (strip) strip->setStyleSheet(cardStripStyle(true));
        if (price) price->setStyleSheet(cardPriceStyle(true));
        update();
    }
    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    // The grid gives the width; the height follows it (a scroll area asks no height for a width).
    void resizeEvent(QResizeEvent *e) override {
        QFrame::resizeEvent(e);
        const int h = heightForWidth(width());
        // setFixedHeight() causes another resize event. The test ends that loop, because on the
        // second pass the minimum and maximum already equal h.
        if (minimumHeight() != h || maximumHeight() != h) setFixedHeight(h);
    }
    void paintEvent(QPaintEvent *e) override {
        // The frame's own painting comes first because it draws the style sheet's gradient and
        // border; the icon or the picture goes on top of it.
        QFrame::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_picture.isNull()) {
            if (icon.isEmpty()) return;
            // The category's icon is a 44 px box centred across the card and around 40 % of its
            // height, which keeps it above the name strip at the bottom.
            const QRectF box(width() / 2.0 - 22, height() * 0.4 - 22, 44, 44);
            MaterialIcons::paint(p, icon, box, Palette::translucent(Palette::onDark, 71));
            return;
        }
        QPainterPath clip;
        // Inset by 1 px with radius 13, so the picture stays inside the card's border, whose own
        // radius is 14.
        clip.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 13, 13);
        p.setClipPath(clip);
        // Expanding keeps the proportions and lets the longer side overflow. A 400x200 picture in
        // a 200x200 card stays 400x200 and is drawn from x = -100, so both sides are cut equally
        // by the clip.
        const QSize scaled = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRect((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height()),
                     m_picture);
        QLinearGradient fade(0, 0, 0, height());
        // The upper 35 % of the picture stays untouched; from there the shade grows to alpha 140
        // at the bottom edge, where the strip with name and price lies.
        fade.setColorAt(0.35, Palette::translucent(Palette::shade, 0));
        fade.setColorAt(1.0, Palette::translucent(Palette::shade, 140));
        p.fillRect(rect(), fade);
    }

    void mousePressEvent(QMouseEvent *e) override {
        m_pressAt = Clock::nowMs();
        QFrame::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        // Letting go outside the card cancels the press, so a guest can slide off a dish without
        // adding it.
        if (!rect().contains(e->position().toPoint())) return;
        const QPointF at = mapTo(window(), e->position().toPoint());
        // Tap and long press are told apart at the release, not while the finger is down: 500 ms
        // or more calls onLongPress, anything shorter calls onTap. If onLongPress is not set, a
        // long hold counts as a tap.
        if (Clock::nowMs() - m_pressAt >= 500 && onLongPress) onLongPress();
        else if (onTap) onTap(at);
    }

private:
    qint64 m_pressAt = 0;
    QPixmap m_picture;
};

QString sheetStyle() {
    return QStringLiteral("#guestSheet{background:white;border-top-left-radius:18px;border-top-right-radius:18px;}");
}

// The shared object name lets one style rule round the top corners without reaching the children,
// and the "sheet" property tells the sheets apart. The frame has no parent here; it is handed to
// BottomSheetHost::open().
QFrame *sheetFrame(const QString &name) {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("guestSheet"));
    frame->setProperty("sheet", name);
    frame->setStyleSheet(sheetStyle());
    return frame;
}

}  // namespace

// Builds nothing yet. Without a client given, start() looks one up through the provider container
// on the first show.
CustomerQrOrderScreen::CustomerQrOrderScreen(const QString &code, QWidget *parent) : QWidget(parent), m_code(code) {
    setObjectName(QStringLiteral("customerQrOrderScreen"));
}

// For a caller that brings its own client and preferences: start() then finds m_client set and
// skips the container. Both are kept as pointers, so they have to outlive the page.
CustomerQrOrderScreen::CustomerQrOrderScreen(const QString &code, SupabaseClient &client, Preferences &preferences,
                                             QWidget *parent)
    : CustomerQrOrderScreen(code, parent) {
    m_client = &client;
    m_prefs = &preferences;
}

// The poll timer must not go on ticking for a page that is gone.
CustomerQrOrderScreen::~CustomerQrOrderScreen() { stopPolling(); }

QString CustomerQrOrderScreen::computeCanonicalPayloadHash(const QString &channelCode, const QJsonArray &items,
                                                           const std::optional<QString> &tableId) {
    return QrOrderPayload::computeCanonicalPayloadHash(channelCode, items, tableId);
}

// Builds the identity of a cart line from dish, toppings and note, so equal choices merge into one
// line. Dish p1 with two of topping t1 and the note " ít đá " gives ["p1",[["t1",2]],"ít đá"].
// Counts below 1 are left out. The order of the toppings is part of the key, so callers must pass
// them in a fixed order; openProductCustomizer() takes the menu's.
QString CustomerQrOrderScreen::lineKey(const QString &productId, const QList<QPair<QString, qint64>> &toppings,
                                       const QString &note) {
    QJsonArray mods;
    for (const auto &[id, count] : toppings) {
        if (count >= 1) mods.append(QJsonArray{id, count});
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray{productId, mods, note.trimmed()}).toJson(QJsonDocument::Compact));
}

// Picks the text a guest sees for a failed call. Lost or broken calls give the caller's fallback,
// known codes give the fixed text below, and otherwise the server's own message is used if it is
// at most 160 characters long and does not contain "Exception". Anything else ends at the
// fallback, so technical output does not reach the guest.
QString CustomerQrOrderScreen::errText(const std::optional<QString> &code, const std::optional<QString> &message,
                                       const QString &fallback) {
    const QString c = code.value_or(QString());
    if (c == QLatin1String("NETWORK_ERROR") || c == QLatin1String("RPC_ERROR")) return fallback;
    static const QHash<QString, QString> texts{
        {"RATE_LIMITED", "Bạn thao tác quá nhanh. Vui lòng đợi một lát rồi thử lại."},
        {"TABLE_REQUIRED", "Vui lòng chọn bàn trước khi gửi đơn."},
        {"TABLE_NOT_FOUND", "Bàn đã chọn không còn hợp lệ. Vui lòng chọn lại bàn."},
        {"CHANNEL_DISABLED", "Quán tạm ngưng nhận đơn qua QR. Vui lòng gọi nhân viên."},
        {"CHANNEL_LOCKED", "Quán tạm ngừng nhận đơn qua mã QR này do có lượt quét bất thường. Vui lòng gọi nhân viên "
                           "để được hỗ trợ."},
        {"TICKET_INVALID", "Cần xác minh bạn là người thật. Vui lòng tải lại trang rồi thử gửi lại."},
        {"PRODUCT_NOT_AVAILABLE", "Có món đã hết hoặc ngừng bán. Vui lòng kiểm tra lại giỏ hàng."},
    };
    if (texts.contains(c)) return texts.value(c);
    const QString m = message.value_or(QString()).trimmed();
    if (!m.isEmpty() && m.size() <= 160 && !m.contains(QLatin1String("Exception"))) return m;
    return fallback;
}

// Rounds to whole đồng and groups in the Vietnamese way: 45000 becomes "45.000 đ". The space
// before the sign is a non-breaking one, so a wrapping label cannot separate the two.
QString CustomerQrOrderScreen::money(Decimal amount) {
    return QLocale(QLocale::Vietnamese, QLocale::Vietnam).toString(amount.roundToWhole()) +
           QStringLiteral("\u00A0đ");
}

// Opening ----------------------------------------------------------------------------------------

void CustomerQrOrderScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Runs once, on the first show; later shows find m_started set. Calling start() from the first
    // constructor would be too early, because the second one stores its client only after
    // delegating to it.
    if (!m_started) start();
}

// Builds the fixed frame (menu page, tracking page and submit barrier) and then starts the
// loading. All three must exist before the first render(), which uses them without testing each
// one.
void CustomerQrOrderScreen::start() {
    m_started = true;
    if (!m_client) {
        if (ProviderContainer *container = ProviderScope::find(this)) {
            try {
                AppServices &services = appServices(*container);
                m_client = services.client();
                m_prefs = &services.preferences();
            } catch (const std::exception &) {
                // m_client is assigned before the preferences are fetched, so a throw in between
                // would leave a client without preferences. Clearing it sends the page to the
                // error state below instead.
                m_client = nullptr;
            }
        }
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_menuPage = buildMenuPage();
    m_stack->addWidget(m_menuPage);
    m_trackingPage = new QWidget;
    m_trackingPage->setObjectName(QStringLiteral("trackingPage"));
    new QVBoxLayout(m_trackingPage);
    m_trackingPage->layout()->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_trackingPage);
    // A child of the page and not of the stack, so it can cover both pages while an order is being
    // sent. render() sizes, shows and raises it.
    m_barrier = new QWidget(this);
    m_barrier->setObjectName(QStringLiteral("submitBarrier"));
    m_barrier->setStyleSheet(QStringLiteral("#submitBarrier{background:" THEME_ALPHA(THEME_SHADE, 97) ";}"));
    auto *barrierLayout = new QVBoxLayout(m_barrier);
    barrierLayout->addWidget(label(QStringLiteral("Đang gửi đơn..."), "color:white;" THEME_FONT_WEIGHTED(SUBTITLE, EMPHASIS)),
                             0, Qt::AlignCenter);
    m_barrier->hide();
    // Without a client there is no repository, so the page ends here with the error text and
    // neither loads nor polls.
    if (!m_client) {
        m_loading = false;
        m_error = kMenuFallback;
        render();
        return;
    }
    // Shared ownership, because each coroutine that waits on a call holds a copy and the
    // repository must live until that call has returned, even if the page has been closed.
    m_repo = std::make_shared<QrOrderRepository>(*m_client);
    render();
    // The session goes first. restoreSession() contains no wait, so a saved token is already in
    // place when loadMenu() runs, and the table sheet is then not opened over a tracked order.
    detach(restoreSession(), QStringLiteral("QrGuest"));
    detach(loadMenu(), QStringLiteral("QrGuest"));
}

// Reads a stored value and treats missing preferences or a failing store as "nothing saved".
// Ordering goes on without memory of the last table or order.
std::optional<QString> CustomerQrOrderScreen::prefGet(const QString &key) const {
    if (!m_prefs) return std::nullopt;
    try {
        return m_prefs->getString(key);
    } catch (...) {
        return std::nullopt;
    }
}

// A value is stored, none removes the key. Failures are swallowed on purpose: losing the saved
// table or token must not interrupt an order.
void CustomerQrOrderScreen::prefSet(const QString &key, const std::optional<QString> &value) {
    if (!m_prefs) return;
    try {
        if (value) m_prefs->setString(key, *value);
        else m_prefs->remove(key);
    } catch (...) {
    }
}

void CustomerQrOrderScreen::snack(const QString &text) { SnackBar::show(this, text, SnackBar::Kind::Error); }

// Takes up tracking of an order sent in an earlier visit. A token already in m_trackingToken wins
// over the saved one, and an empty saved text counts as none.
QCoro::Task<> CustomerQrOrderScreen::restoreSession() {
    const std::optional<QString> token = prefGet(tokenKey());
    if (token && !token->isEmpty() && !m_trackingToken) {
        m_trackingToken = token;
        render();
        startPolling();
    }
    co_return;
}

// Loads the menu and replaces the page's whole catalogue with it. It runs on start and again from
// the retry button. On failure it sets m_error, which makes render() show the error state; on
// success it restores the saved table and may open the table sheet once.
QCoro::Task<> CustomerQrOrderScreen::loadMenu() {
    const AwaitGuard guard(this);
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    const QString code = m_code;
    m_loading = true;
    m_error.clear();
    render();
    QrRpcResponse<QJsonObject> menu = co_await repo->fetchQrMenu(code);
    if (!guard) co_return;
    std::optional<QString> failCode = menu.errorCode, failMessage = menu.message;
    // A disabled channel may in fact be locked, and the channel info tells the two apart. Only a
    // CHANNEL_LOCKED answer replaces the first code, so the guest gets the more exact text; if
    // this second call fails for another reason the first error stands.
    if (!menu.success && menu.errorCode == QStringLiteral("CHANNEL_DISABLED")) {
        const QrRpcResponse<QrChannelModel> info = co_await repo->fetchChannelInfo(code);
        if (!guard) co_return;
        if (!info.success && info.errorCode == QStringLiteral("CHANNEL_LOCKED")) {
            failCode = info.errorCode;
            failMessage = info.message;
        }
    }
    if (!menu.success || !menu.data) {
        m_error = errText(failCode, failMessage, kMenuFallback);
        m_loading = false;
        render();
        co_return;
    }
    // This answer only decides whether sending needs a ticket. If the call fails, the two members
    // keep their values and the menu is still shown.
    const QrRpcResponse<QrChannelModel> info = co_await repo->fetchChannelInfo(code);
    if (!guard) co_return;
    if (info.success && info.data) {
        m_requireTicket = info.data->requireTicket;
        m_turnstileSiteKey = info.data->turnstileSiteKey;
    }
    // Nothing is awaited from here on, so the members below change together and no render() can
    // see a half-replaced menu.
    const QJsonObject data = *menu.data;
    QList<QJsonObject> products, toppings, links;
    QStringList categories{kAll};
    for (const QJsonValue &v : data.value("products").toArray()) {
        // A row that fails the test is skipped without failing the menu, so one bad dish does not
        // hide the others.
        if (!menuRow(v)) continue;
        products.append(v.toObject());
        const QJsonValue cat = v.toObject().value("category");
        const QString name = cat.isString() ? cat.toString().trimmed() : QString();
        // Categories are listed in the order in which their first dish appears, after the "all"
        // entry. Dishes without a category add no chip.
        if (!name.isEmpty() && !categories.contains(name)) categories.append(name);
    }
    for (const QJsonValue &v : data.value("toppings").toArray()) {
        if (menuRow(v)) toppings.append(v.toObject());
    }
    for (const QJsonValue &v : data.value("topping_links").toArray()) {
        const QJsonObject o = v.toObject();
        if (v.isObject() && str(o.value("product_id")) && str(o.value("topping_id"))) links.append(o);
    }
    QList<TableEntry> tables;
    for (const QJsonValue &v : data.value("tables").toArray()) {
        if (!v.isObject()) continue;
        const QJsonObject o = v.toObject();
        const QString id = QrValue::asStr(o.value("id")).value_or(QString());
        const auto name = str(o.value("name"));
        if (id.isEmpty() || !name) continue;
        // A table without a zone goes to "Khác", so the table sheet has a heading for it.
        tables.append({id, *name, str(o.value("zone_name")).value_or(QStringLiteral("Khác"))});
    }
    // Two kinds only: any other or missing value counts as a shared table, and the guest is then
    // asked for a table.
    const QString channelType = data.value("channel_type").toString() == QLatin1String("COUNTER_TAKEAWAY")
                                    ? QStringLiteral("COUNTER_TAKEAWAY")
                                    : QStringLiteral("TABLE_SHARED");
    const std::optional<QString> savedTable =
        channelType == QLatin1String("TABLE_SHARED") ? prefGet(tableKey()) : std::nullopt;
    if (const auto name = str(data.value("store_name"))) m_storeName = *name;
    m_channelType = channelType;
    m_products = products;
    m_toppings = toppings;
    m_toppingLinks = links;
    m_categories = categories;
    m_tables = tables;
    // The saved table is taken only if this menu still lists it and none has been chosen yet. The
    // name also comes from the list, so a table renamed since the last visit shows its present
    // name.
    if (!m_tableId && savedTable) {
        for (const TableEntry &t : std::as_const(m_tables)) {
            if (t.id == *savedTable) {
                m_tableId = t.id;
                m_tableName = t.name;
            }
        }
    }
    m_loading = false;
    render();
    if (!isCounter() && !m_tableId && !m_tables.isEmpty() && !m_trackingToken && !m_autoPickShown) {
        // Set before the sheet opens, so a menu loaded again through the retry button does not ask
        // a second time.
        m_autoPickShown = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The call is queued, so a table may have been chosen or an order resumed
                // meanwhile, hence the second test. The page is passed as a parameter because a
                // coroutine copies its parameters into its frame, whereas a lambda's captures
                // would vanish with the temporary lambda.
                if (!m_tableId && !m_trackingToken) detach([](CustomerQrOrderScreen *page) -> QCoro::Task<> {
                    co_await page->pickTable();
                }(this), QStringLiteral("QrGuest"));
            },
            Qt::QueuedConnection);
    }
}

// Table ------------------------------------------------------------------------------------------

QCoro::Task<bool> CustomerQrOrderScreen::pickTable() {
    if (m_tables.isEmpty()) co_return false;
    const AwaitGuard guard(this);
    QFrame *sheet = sheetFrame(QStringLiteral("table"));
    // Three quarters of the page, but at least 320 px: a page 800 px high gives 600, one of 400 px
    // gives 320 rather than 300. The fixed share keeps the sheet from shrinking as the search
    // narrows the list.
    sheet->setMinimumHeight(std::max(320, height() * 3 / 4));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(18, 16, 18, 16);
    auto *head = new QHBoxLayout;
    head->addWidget(label(QStringLiteral("BẠN ĐANG NGỒI BÀN NÀO?"), THEME_FONT_WEIGHTED(SUBTITLE, HEAVY) "color:#222;"), 1);
    QPushButton *close = roundButton(QStringLiteral("close"), Palette::greyText);
    close->setObjectName(QStringLiteral("closeSheet"));
    head->addWidget(close);
    layout->addLayout(head);
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("tableSearch"));
    search->setPlaceholderText(QStringLiteral("Tìm bàn..."));
    layout->addWidget(search);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    // The chips report an index, so the list is copied once for both the sheet and the lookup
    // after the wait. A menu reloaded while the sheet is open could otherwise make the index point
    // at another table.
    const QList<TableEntry> tables = m_tables;
    const std::optional<QString> current = m_tableId;
    const auto fill = [scroll, search, host, tables, current] {
        auto *list = new QWidget;
        auto *v = new QVBoxLayout(list);
        v->setContentsMargins(0, 4, 0, 4);
        // Both sides are lower-cased and the match may start anywhere: typing " A1 " finds "Bàn
        // A12". An empty search lets all tables through.
        const QString q = search->text().trimmed().toLower();
        QStringList zones;
        QHash<QString, QList<int>> byZone;
        for (int i = 0; i < tables.size(); ++i) {
            if (!q.isEmpty() && !tables[i].name.toLower().contains(q)) continue;
            // The list keeps zones in the order they first appear, because QHash has no order of
            // its own. Zones whose tables are all filtered out are not added and so get no
            // heading.
            if (!zones.contains(tables[i].zone)) zones.append(tables[i].zone);
            byZone[tables[i].zone].append(i);
        }
        if (zones.isEmpty()) v->addWidget(label(QStringLiteral("Không tìm thấy bàn phù hợp"), "color:#777;" THEME_FONT(BODY)));
        for (const QString &zone : zones) {
            v->addWidget(label(zone.toUpper(), "color:#888;" THEME_FONT_WEIGHTED(SMALL, STRONG) "margin-top:6px;"));
            auto *chips = new QWidget;
            auto *flow = new FlowLayout(chips, 8);
            for (int i : byZone.value(zone)) {
                auto *chip = new QPushButton(tables[i].name);
                chip->setObjectName(QStringLiteral("tableChip"));
                chip->setProperty("tableId", tables[i].id);
                const bool chosen = current && *current == tables[i].id;
                chip->setStyleSheet(QStringLiteral("QPushButton{border-radius:10px;padding:8px 14px;font-weight:600;%1}")
                                        .arg(chosen ? "background:" THEME_QR_INDIGO ";color:white;border:none;"
                                                    : "background:" THEME_DISABLED_ON_FILL ";color:#333;border:1px solid #DDD;"));
                QObject::connect(chip, &QPushButton::clicked, host, [host, i] { host->finish(i); });
                flow->addWidget(chip);
            }
            v->addWidget(chips);
        }
        v->addStretch(1);
        // QScrollArea deletes the widget it held before, so each refill replaces the whole list
        // and nothing has to be cleared by hand.
        scroll->setWidget(list);
    };
    fill();
    connect(search, &QLineEdit::textChanged, sheet, [fill] { fill(); });
    connect(close, &QPushButton::clicked, host, [host] { host->dismiss(); });
    const QVariant chosen = co_await host->result();
    // A dismissed sheet gives an invalid QVariant. Validity has to be tested before toInt(), since
    // index 0 is a real table and an invalid value would also read as 0.
    if (!guard || !chosen.isValid()) co_return false;
    const TableEntry entry = tables.value(chosen.toInt());
    m_tableId = entry.id;
    m_tableName = entry.name;
    // Saved so that loadMenu() can preselect the table on the next visit.
    prefSet(tableKey(), entry.id);
    render();
    co_return true;
}

// Cart -------------------------------------------------------------------------------------------

QList<QJsonObject> CustomerQrOrderScreen::toppingsFor(const QString &productId) const {
    QSet<QString> ids;
    for (const QJsonObject &l : m_toppingLinks) {
        if (l.value("product_id").toString() == productId) ids.insert(l.value("topping_id").toString());
    }
    QList<QJsonObject> out;
    if (ids.isEmpty()) return out;
    for (const QJsonObject &t : m_toppings) {
        if (ids.contains(t.value("id").toString())) out.append(t);
    }
    return out;
}

// Counts the dish over all its lines. One plain and two with a topping give 3, which is what the
// badge on its card shows.
qint64 CustomerQrOrderScreen::qtyInCart(const QString &productId) const {
    qint64 n = 0;
    for (const CartLine &line : m_cart) {
        if (line.productId == productId) n += line.quantity;
    }
    return n;
}

// Gives the lines in the order they were added. m_cartOrder holds the same keys as m_cart, so code
// that adds or removes a line has to change both.
QList<CustomerQrOrderScreen::CartLine> CustomerQrOrderScreen::cartLines() const {
    QList<CartLine> out;
    for (const QString &key : m_cartOrder) out.append(m_cart.value(key));
    return out;
}

// unitPrice already includes the toppings of one piece, so the modifiers must not be added again
// here.
Decimal CustomerQrOrderScreen::cartTotal() const {
    Decimal total;
    for (const CartLine &line : m_cart) total += QrValue::lineAmount(line.unitPrice, line.quantity);
    return total;
}

qint64 CustomerQrOrderScreen::cartItemCount() const {
    qint64 n = 0;
    for (const CartLine &line : m_cart) n += line.quantity;
    return n;
}

// Adds one piece without the option sheet. Further taps raise the quantity of the same line, and
// that line keeps the price it was first added with. `from` is in window coordinates.
void CustomerQrOrderScreen::quickAdd(const QJsonObject &product, QPointF from) {
    const QString id = product.value("id").toString();
    const QString key = plainKey(id);
    if (m_cart.contains(key)) {
        m_cart[key].quantity += 1;
    } else {
        m_cart.insert(key, {id, product.value("name").toString(), priceOf(product.value("sell_price")), 1, std::nullopt, {}});
        m_cartOrder.append(key);
    }
    render();
    flyToCart(from);
}

// Takes one piece off the line quickAdd() fills and drops the line at zero. Lines of the same dish
// with toppings or a note have other keys and are not touched.
void CustomerQrOrderScreen::quickRemove(const QString &productId) {
    const QString key = plainKey(productId);
    if (!m_cart.contains(key)) return;
    if (--m_cart[key].quantity <= 0) {
        m_cart.remove(key);
        m_cartOrder.removeAll(key);
    }
    render();
}

// Adds what the option sheet produced. unitPrice is for one piece with its toppings. A line with
// the same dish, toppings and note only grows by `quantity`; otherwise a new line is made.
void CustomerQrOrderScreen::addCustomLine(const QJsonObject &product, const QList<QPair<QString, qint64>> &counts,
                                          const QString &note, qint64 quantity, Decimal unitPrice) {
    const QString id = product.value("id").toString();
    const QString key = lineKey(id, counts, note);
    if (m_cart.contains(key)) {
        m_cart[key].quantity += quantity;
    } else {
        QJsonArray mods;
        const QList<QJsonObject> toppings = toppingsFor(id);
        for (const auto &[toppingId, count] : counts) {
            if (count < 1) continue;
            for (const QJsonObject &t : toppings) {
                // Only toppings linked to the dish get into the line, with name and price copied
                // from the menu. The cart sheet reads the names from this copy and needs no second
                // lookup.
                if (t.value("id").toString() != toppingId) continue;
                mods.append(QJsonObject{{"id", toppingId},
                                        {"type", "topping"},
                                        {"name", t.value("name")},
                                        {"price", t.value("sell_price")},
                                        {"quantity", count}});
            }
        }
        const QString trimmed = note.trimmed();
        m_cart.insert(key, {id, product.value("name").toString(), unitPrice, quantity,
                            trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed), mods});
        m_cartOrder.append(key);
    }
    render();
}

void CustomerQrOrderScreen::flyToCart(QPointF from) {
    // Fallback target near the bottom left, where the cart bar normally lies: on a page of 400x800
    // it is the point (80, 752), mapped to the window below. It is used when no cart bar is on
    // screen.
    QPointF target(width() * 0.2, height() - 48);
    if (m_cartBar && m_cartBar->isVisible()) {
        target = QPointF(m_cartBar->mapTo(window(), QPoint(48, m_cartBar->height() / 2)));
    } else if (window()) {
        target = QPointF(mapTo(window(), target.toPoint()));
    }
    // The animation ends later, when the page may be gone, so its callbacks hold a QPointer
    // instead of this.
    QPointer<CustomerQrOrderScreen> self(this);
    CartAnimationHelper::runFlyAnimation(this, from, target, Palette::warningBright, [self] {
        if (!self) return;
        self->m_cartBump = true;
        Clock::singleShot(std::chrono::milliseconds(180), [self] {
            if (self) self->m_cartBump = false;
        });
    });
}

// The lines as they are sent. They follow m_cartOrder, so an unchanged cart gives the same array
// on a second try, which submitOrder() needs to keep its key. A line without a note sends null.
QJsonArray CustomerQrOrderScreen::itemsPayload() const {
    QJsonArray items;
    for (const QString &key : m_cartOrder) {
        const CartLine &line = m_cart[key];
        items.append(QJsonObject{{"product_id", line.productId},
                                 {"quantity", line.quantity},
                                 {"modifiers_json", line.modifiers},
                                 {"note", line.note ? QJsonValue(*line.note) : QJsonValue()}});
    }
    return items;
}

// Option sheet -----------------------------------------------------------------------------------

QCoro::Task<> CustomerQrOrderScreen::openProductCustomizer(QJsonObject product) {
    const AwaitGuard guard(this);
    const QList<QJsonObject> toppings = toppingsFor(product.value("id").toString());
    const Decimal base = priceOf(product.value("sell_price"));
    // Shared by the sheet's handlers and this coroutine, which still reads it after the sheet has
    // closed. counts holds no zeros: a topping taken off is removed.
    struct SheetState {
        qint64 quantity = 1;
        QHash<QString, qint64> counts;
    };
    auto state = std::make_shared<SheetState>();
    QFrame *sheet = sheetFrame(QStringLiteral("options"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(18, 16, 18, 16);
    auto *head = new QHBoxLayout;
    head->addWidget(label(product.value("name").toString(), THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY) "color:#222;"), 1);
    QPushButton *close = roundButton(QStringLiteral("close"), Palette::greyText);
    close->setObjectName(QStringLiteral("closeSheet"));
    head->addWidget(close);
    layout->addLayout(head);
    layout->addWidget(label(money(base), "color:" THEME_WARNING ";" THEME_FONT_WEIGHTED(BODY_LARGE, STRONG)));
    auto *divider = new QFrame;
    divider->setObjectName(QStringLiteral("optionsDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("#optionsDivider{background:" THEME_INACTIVE_MARK ";border:none;}"));
    layout->addWidget(divider);
    auto *toppingBox = new QWidget;
    auto *toppingLayout = new QVBoxLayout(toppingBox);
    toppingLayout->setContentsMargins(0, 0, 0, 0);
    if (!toppings.isEmpty()) layout->addWidget(label(QStringLiteral("CHỌN TOPPING THÊM"), "font-weight:800;color:#555;margin-top:8px;"));
    layout->addWidget(toppingBox);
    auto *note = new QPlainTextEdit;
    note->setObjectName(QStringLiteral("lineNote"));
    note->setPlaceholderText(QStringLiteral("Ghi chú cho món này (VD: ít đá, không đường...)"));
    note->setFixedHeight(64);
    layout->addWidget(note);
    auto *bottom = new QHBoxLayout;
    QPushButton *minus = roundButton(QStringLiteral("remove"), Palette::qrIndigo);
    minus->setObjectName(QStringLiteral("qtyMinus"));
    auto *qty = label(QStringLiteral("1"), THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY) "min-width:28px;qproperty-alignment:AlignCenter;");
    qty->setObjectName(QStringLiteral("qtyLabel"));
    QPushButton *plus = roundButton(QStringLiteral("add"), Palette::qrIndigo);
    plus->setObjectName(QStringLiteral("qtyPlus"));
    QPushButton *add = filledButton(QString(), Palette::warningBright);
    add->setObjectName(QStringLiteral("addToCart"));
    bottom->addWidget(minus);
    bottom->addWidget(qty);
    bottom->addWidget(plus);
    bottom->addWidget(add, 1);
    layout->addLayout(bottom);
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);

    // Base price plus the chosen toppings, worked out from the state at the moment of the call.
    // The live text on the button and the price put into the cart therefore come from the same
    // code.
    const auto unitPrice = [state, toppings, base] {
        Decimal unit = base;
        for (const QJsonObject &t : toppings)
            unit += QrValue::lineAmount(priceOf(t.value("sell_price")), state->counts.value(t.value("id").toString()));
        return unit;
    };
    auto redraw = std::make_shared<std::function<void()>>();
    *redraw = [=] {
        // Rows are rebuilt on each change, since the minus button and the count exist only for a
        // chosen topping and the border colour depends on it.
        clearLayout(toppingLayout, ClearedWidgets::detachedThenDeleted);
        for (const QJsonObject &t : toppings) {
            const QString id = t.value("id").toString();
            const qint64 count = state->counts.value(id);
            auto *row = new QFrame;
            row->setObjectName(QStringLiteral("toppingRow"));
            row->setProperty("toppingId", id);
            row->setStyleSheet(QStringLiteral("#toppingRow{border-radius:10px;border:1px solid %1;}")
                                   .arg(count >= 1 ? THEME_WARNING_BRIGHT : THEME_INACTIVE_MARK));
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(10, 4, 6, 4);
            h->addWidget(label(t.value("name").toString(), THEME_FONT(BODY) "color:#222;"), 1);
            h->addWidget(label(QStringLiteral("+") + money(priceOf(t.value("sell_price"))), "color:" THEME_WARNING ";" THEME_FONT(LABEL)));
            if (count >= 1) {
                QPushButton *less = roundButton(QStringLiteral("remove"), Palette::errorBright);
                less->setObjectName(QStringLiteral("toppingMinus"));
                QObject::connect(less, &QPushButton::clicked, row, [state, id, redraw] {
                    if (state->counts.value(id) <= 1) state->counts.remove(id);
                    else state->counts[id] -= 1;
                    // Queued, because redraw clears the rows, this button's own among them. Run
                    // directly it would remove the button while its click is still being handled.
                    QMetaObject::invokeMethod(QCoreApplication::instance(), *redraw, Qt::QueuedConnection);
                });
                h->addWidget(less);
                h->addWidget(label(QString::number(count), "font-weight:700;"));
            }
            QPushButton *more = roundButton(QStringLiteral("add"), Palette::warningBright);
            more->setObjectName(QStringLiteral("toppingPlus"));
            QObject::connect(more, &QPushButton::clicked, row, [state, id, redraw] {
                state->counts[id] += 1;
                QMetaObject::invokeMethod(QCoreApplication::instance(), *redraw, Qt::QueuedConnection);
            });
            h->addWidget(more);
            toppingLayout->addWidget(row);
        }
        qty->setText(QString::number(state->quantity));
        add->setText(QStringLiteral("Thêm vào giỏ • ") + money(QrValue::lineAmount(unitPrice(), state->quantity)));
        host->relayout();
    };
    (*redraw)();
    // These two buttons lie outside toppingBox, so redraw does not remove them and can be called
    // directly. The quantity stops at 1; a guest who wants none closes the sheet.
    connect(minus, &QPushButton::clicked, host, [state, redraw] {
        if (state->quantity > 1) state->quantity -= 1;
        (*redraw)();
    });
    connect(plus, &QPushButton::clicked, host, [state, redraw] {
        state->quantity += 1;
        (*redraw)();
    });
    connect(note, &QPlainTextEdit::textChanged, note, [note] {
        // Caps the note at 300 characters, pasted text included. setPlainText() raises textChanged
        // again, but then the size is exactly 300 and the test fails, so it ends after one extra
        // round.
        if (note->toPlainText().size() > 300) note->setPlainText(note->toPlainText().left(300));
    });
    connect(close, &QPushButton::clicked, host, [host] { host->dismiss(); });
    // The result carries the note, while quantity and toppings are read from the shared state. An
    // empty note is still a valid QVariant, so adding without a note is not mistaken for closing.
    connect(add, &QPushButton::clicked, host, [host, note] { host->finish(note->toPlainText().trimmed()); });
    const QVariant result = co_await host->result();
    if (!guard || !result.isValid()) co_return;
    QList<QPair<QString, qint64>> counts;
    // Walks the menu's topping list and not the hash, so the same choice gives the same order and
    // thus the same lineKey(), whatever order the guest tapped in.
    for (const QJsonObject &t : toppings) {
        const QString id = t.value("id").toString();
        if (state->counts.value(id) >= 1) counts.append({id, state->counts.value(id)});
    }
    addCustomLine(product, counts, result.toString(), state->quantity, unitPrice());
    // The sheet is closed, so the effect starts about where its add button was: on a page of
    // 400x800 at (260, 730).
    flyToCart(QPointF(mapTo(window(), QPoint(width() * 65 / 100, height() - 70))));
}

// Cart sheet -------------------------------------------------------------------------------------

QCoro::Task<> CustomerQrOrderScreen::openCart() {
    const AwaitGuard guard(this);
    QFrame *sheet = sheetFrame(QStringLiteral("cart"));
    sheet->setMinimumHeight(std::max(360, height() * 3 / 4));
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(18, 16, 18, 16);
    auto *head = new QHBoxLayout;
    head->addWidget(label(QStringLiteral("GIỎ HÀNG GỌI MÓN"), THEME_FONT_WEIGHTED(TITLE, HEAVY) "color:#222;"), 1);
    QPushButton *close = roundButton(QStringLiteral("close"), Palette::greyText);
    close->setObjectName(QStringLiteral("closeSheet"));
    head->addWidget(close);
    outer->addLayout(head);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto *footer = new QWidget;
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(footer);
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    m_cartSheetContent = sheet;
    // 0: closed by the guest, 1: send.
    m_refreshCartSheet = [this, scroll, footerLayout, host] {
        // Removing the last line closes the sheet, as there is nothing left to send. The result is
        // then invalid, reads as 0 below and sends nothing.
        if (m_cart.isEmpty()) {
            host->dismiss();
            return;
        }
        auto *body = new QWidget;
        auto *v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        // The table box is only for table orders; a counter order carries no table.
        if (!isCounter()) {
            auto *box = new QPushButton(m_tableName ? QStringLiteral("Bàn: ") + *m_tableName + QStringLiteral("   —   Đổi")
                                                    : QStringLiteral("Chưa chọn bàn — bấm để chọn bàn của bạn"));
            box->setObjectName(QStringLiteral("cartTableBox"));
            box->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:10px;border-radius:10px;font-weight:700;%1}")
                                   .arg(m_tableName ? "background:" THEME_PRIMARY_TINT ";color:" THEME_INDIGO_DARK ";border:1px solid " THEME_ON_PRIMARY_MUTED ";"
                                                    : "background:" THEME_SECONDARY_TINT ";color:" THEME_WARNING ";border:1px solid " THEME_WARNING_LIGHT ";"));
            connect(box, &QPushButton::clicked, box, [this] {
                detach([](CustomerQrOrderScreen *page) -> QCoro::Task<> {
                    // The page can be destroyed while the table sheet is open, and the cart sheet
                    // may have closed meanwhile. The first is caught by the QPointer, the second
                    // by the emptied m_refreshCartSheet.
                    QPointer<CustomerQrOrderScreen> guard(page);
                    co_await page->pickTable();
                    if (guard && guard->m_refreshCartSheet) guard->m_refreshCartSheet();
                }(this), QStringLiteral("QrGuest"));
            });
            v->addWidget(box);
        }
        if (m_sendUncertain) v->addWidget(buildUnknownBanner());
        v->addWidget(label(QStringLiteral("Các món đã chọn (%1):").arg(cartItemCount()), "font-weight:700;color:#444;margin-top:6px;"));
        for (const QString &key : std::as_const(m_cartOrder)) {
            const CartLine line = m_cart.value(key);
            auto *card = new QFrame;
            card->setObjectName(QStringLiteral("cartLine"));
            card->setStyleSheet(QStringLiteral("#cartLine{border:1px solid #EEE;border-radius:10px;background:" THEME_STONE_FILL_LIGHT ";}"));
            auto *h = new QHBoxLayout(card);
            auto *text = new QVBoxLayout;
            text->addWidget(label(line.productName, "font-weight:700;color:#222;"));
            QStringList mods;
            for (const QJsonValue &m : line.modifiers)
                mods << QStringLiteral("%1 (x%2)").arg(m.toObject().value("name").toString()).arg(m.toObject().value("quantity").toInteger());
            if (!mods.isEmpty()) text->addWidget(label(QStringLiteral("+ ") + mods.join(QStringLiteral(", ")), "color:#666;" THEME_FONT(SMALL)));
            if (line.note) text->addWidget(label(QStringLiteral("Ghi chú: ") + *line.note, "color:#888;font-style:italic;" THEME_FONT(SMALL)));
            text->addWidget(label(money(QrValue::lineAmount(line.unitPrice, line.quantity)), "color:" THEME_WARNING ";font-weight:700;"));
            h->addLayout(text, 1);
            QPushButton *less = roundButton(QStringLiteral("remove"), Palette::qrIndigo);
            less->setObjectName(QStringLiteral("cartMinus"));
            QPushButton *more = roundButton(QStringLiteral("add"), Palette::qrIndigo);
            more->setObjectName(QStringLiteral("cartPlus"));
            h->addWidget(less);
            h->addWidget(label(QString::number(line.quantity), "font-weight:800;min-width:22px;qproperty-alignment:AlignCenter;"));
            h->addWidget(more);
            connect(less, &QPushButton::clicked, less, [this, key] {
                // The sheet is redrawn only afterwards, so a fast second click can still reach a
                // button whose line is already gone.
                if (!m_cart.contains(key)) return;
                if (m_cart[key].quantity <= 1) {
                    m_cart.remove(key);
                    m_cartOrder.removeAll(key);
                } else {
                    m_cart[key].quantity -= 1;
                }
                render();
                // Queued, because the refresh gives the scroll area a new body and the old one,
                // with the button now handling its click, is deleted. By the time it runs the
                // sheet may have closed, hence the test.
                QMetaObject::invokeMethod(this, [this] { if (m_refreshCartSheet) m_refreshCartSheet(); }, Qt::QueuedConnection);
            });
            connect(more, &QPushButton::clicked, more, [this, key] {
                if (m_cart.contains(key)) m_cart[key].quantity += 1;
                render();
                QMetaObject::invokeMethod(this, [this] { if (m_refreshCartSheet) m_refreshCartSheet(); }, Qt::QueuedConnection);
            });
            v->addWidget(card);
        }
        v->addStretch(1);
        scroll->setWidget(body);
        clearLayout(footerLayout, ClearedWidgets::detachedThenDeleted);
        auto *total = new QHBoxLayout;
        total->addWidget(label(QStringLiteral("Tổng cộng:"), THEME_FONT_WEIGHTED(BODY_LARGE, STRONG)), 1);
        auto *sum = label(money(cartTotal()), THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY) "color:" THEME_WARNING ";");
        sum->setObjectName(QStringLiteral("cartSheetTotal"));
        total->addWidget(sum);
        footerLayout->addLayout(total);
        // Fixed at the time of drawing, for the button's text as well as its action. After a table
        // is picked the refresh builds a new button, which then sends.
        const bool needsTable = !isCounter() && !m_tableId;
        QPushButton *send = filledButton(needsTable ? QStringLiteral("CHỌN BÀN ĐỂ GỬI ĐƠN")
                                         : m_sendUncertain ? QStringLiteral("GỬI LẠI ĐƠN HÀNG")
                                                           : QStringLiteral("XÁC NHẬN & GỬI ĐƠN HÀNG"),
                                         needsTable ? Palette::warningBright : Palette::qrIndigo);
        send->setObjectName(QStringLiteral("sendOrder"));
        send->setFixedHeight(48);
        send->setStyleSheet(send->styleSheet() + QStringLiteral("QPushButton{min-height:48px;max-height:48px;}"));
        connect(send, &QPushButton::clicked, send, [this, host, needsTable] {
            if (needsTable) {
                detach([](CustomerQrOrderScreen *page) -> QCoro::Task<> {
                    QPointer<CustomerQrOrderScreen> guard(page);
                    co_await page->pickTable();
                    if (guard && guard->m_refreshCartSheet) guard->m_refreshCartSheet();
                }(this), QStringLiteral("QrGuest"));
                return;
            }
            host->finish(1);
        });
        footerLayout->addWidget(send);
        host->relayout();
    };
    m_refreshCartSheet();
    // Closing gives an invalid result and only the send button finishes with 1, so the test after
    // the wait needs no further case.
    connect(close, &QPushButton::clicked, host, [host] { host->dismiss(); });
    const QVariant result = co_await host->result();
    if (!guard) co_return;
    // The function holds raw pointers into the sheet, which has just closed. Emptying it turns
    // refreshes still queued into no-ops, and it must happen before submitOrder() starts to wait.
    m_refreshCartSheet = nullptr;
    if (result.toInt() == 1) co_await submitOrder();
}

// Submission -------------------------------------------------------------------------------------

QCoro::Task<> CustomerQrOrderScreen::submitOrder() {
    // m_submitting keeps a second call out while the first one waits; the barrier shown by
    // render() covers the page for the same time.
    if (m_cart.isEmpty() || m_submitting) co_return;
    if (!isCounter() && !m_tableId) {
        snack(QStringLiteral("Vui lòng chọn bàn trước khi gửi đơn."));
        co_return;
    }
    const AwaitGuard guard(this);
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    // A counter order sends no table, even if m_tableId still holds one.
    const std::optional<QString> table = isCounter() ? std::nullopt : m_tableId;
    const QJsonArray items = itemsPayload();
    const QString hash = computeCanonicalPayloadHash(m_code, items, table);
    // The page's hash joins values unescaped, so two different carts can share it: the key is
    // kept only while the exact lines and table it was made for are unchanged.
    const QString content = QString::fromUtf8(QJsonDocument(QJsonObject{{"items", items}, {"table", table ? QJsonValue(*table) : QJsonValue()}})
                                                  .toJson(QJsonDocument::Compact));
    // Example: a send is lost and the guest presses again with the same cart, so the key stays. If
    // one more dish is added first, items and hash differ and a new key is made, because it is now
    // another order.
    if (!m_idempotencyKey || m_payloadHash != hash || m_keyContent != content) {
        m_idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_payloadHash = hash;
        m_keyContent = content;
    }
    // Copies are used after the waits, so ticket and order go out with the key that was current
    // when sending began.
    const QString key = *m_idempotencyKey;
    m_submitting = true;
    render();
    std::optional<QString> ticket;
    if (m_requireTicket) {
        // The check's token is exchanged for a ticket of this channel and key; the token itself
        // is no ticket.
        const std::optional<QString> token = m_turnstile ? m_turnstile() : std::nullopt;
        // A fetcher set on the page takes precedence; otherwise one is made that asks the back end
        // over HTTP.
        TicketFetcher fetcher = m_ticketFetcher;
        if (!fetcher) {
            QString base = m_client ? m_client->backendBaseUrl() : QString();
            // The ticket address is built from the back end's root. "/supabase" has 9 characters,
            // so chop(9) removes just that ending and other bases stay as they are.
            if (base.endsWith(QStringLiteral("/supabase"))) base.chop(9);
            fetcher = [base](QString code, QString key, std::optional<QString> t) {
                return QrTicketService::fetch(std::make_shared<QtHttpClient>(), base, code, key, t);
            };
        }
        QCoro::Task<QrTicketOutcome> fetching = fetcher(m_code, key, token);
        const QrTicketOutcome outcome = co_await std::move(fetching);
        if (!guard) co_return;
        // Without a ticket the order was not sent. The cart, the key and m_sendUncertain stay as
        // they were, and the guest can try again.
        if (!outcome.ticket) {
            m_submitting = false;
            render();
            snack(outcome.message);
            co_return;
        }
        ticket = outcome.ticket;
    }
    const QrRpcResponse<QJsonObject> answer = co_await repo->submitQrOrder(m_code, key, items, hash, table, ticket);
    if (!guard) co_return;
    // Lowered before the answer is looked at, so that each render() below also hides the barrier.
    m_submitting = false;
    const QString code = answer.errorCode.value_or(QString());
    if (answer.success && answer.data) {
        const QJsonObject data = *answer.data;
        const auto token = str(data.value("tracking_token"));
        // Success without a tracking token leaves nothing to follow, so it is treated like an
        // unknown outcome. The key is kept, and a resend repeats the same order instead of making
        // a new one.
        if (!token) {
            m_sendUncertain = true;
            render();
            snack(QStringLiteral("Chưa nhận được xác nhận từ quán. Vui lòng bấm gửi lại hoặc gọi nhân viên."));
            co_return;
        }
        m_trackingToken = *token;
        // An earlier order's record must go, or phase() would show its status until the first
        // poll. With none, the page says "wait".
        m_order.reset();
        m_pickupCode = str(data.value("pickup_code"));
        m_orderTableName = isCounter() ? std::nullopt : (str(data.value("table_name")) ? str(data.value("table_name")) : m_tableName);
        // The server's total counts if it is a number; otherwise the cart's sum stands in. It has
        // to be read before the cart is cleared two steps below.
        m_orderTotal = data.value("total_amount").isDouble() ? priceOf(data.value("total_amount")) : cartTotal();
        m_cart.clear();
        m_cartOrder.clear();
        // The order is through, so its key must not be used again: the same dishes ordered later
        // are a new order and need a new key.
        m_idempotencyKey.reset();
        m_payloadHash.reset();
        m_keyContent.clear();
        m_sendUncertain = false;
        m_connectionLost = false;
        // Saved before tracking starts, so that restoreSession() can pick the order up after the
        // page has been closed.
        prefSet(tokenKey(), *token);
        render();
        startPolling();
        co_return;
    }
    // The order may or may not have arrived. Cart and key are kept, and the banner and the resend
    // text appear through m_sendUncertain.
    if (code == QLatin1String("NETWORK_ERROR") || code == QLatin1String("RPC_ERROR")) {
        m_sendUncertain = true;
        render();
        snack(QStringLiteral("Mất kết nối khi gửi đơn. Chưa rõ đơn đã gửi hay chưa — bấm gửi lại để chắc chắn."));
        co_return;
    }
    // The server has answered and refused, so the outcome is no longer unknown. The cart stays for
    // the guest to correct.
    m_sendUncertain = false;
    snack(errText(answer.errorCode, answer.message, QStringLiteral("Không thể gửi đơn hàng. Vui lòng thử lại!")));
    if (code == QLatin1String("CHANNEL_LOCKED")) {
        // A locked channel takes no orders, so the error page replaces the menu. errText() has a
        // fixed text for this code, which is why an empty fallback is enough and m_error does not
        // end up empty.
        m_error = errText(answer.errorCode, answer.message, QString());
        m_loading = false;
    } else if (code == QLatin1String("TABLE_REQUIRED") || code == QLatin1String("TABLE_NOT_FOUND")) {
        // The server did not accept the table, so it is forgotten on the page and in the
        // preferences. Otherwise the next try, or the next visit, would offer the same one again.
        m_tableId.reset();
        m_tableName.reset();
        prefSet(tableKey(), std::nullopt);
    }
    render();
}

// Tracking ---------------------------------------------------------------------------------------

bool CustomerQrOrderScreen::orderIsCounter() const {
    return isCounter() || (m_order && m_order->pickupCode && !m_order->pickupCode->trimmed().isEmpty());
}

// Whether the order can be left without a warning and polling may stop. An order sent to the
// kitchen is final for a table but for a counter order only once paid. It takes the order as a
// parameter and applies the pickup-code rule to that, not to m_order.
bool CustomerQrOrderScreen::isTerminal(const QrRequestModel &order) const {
    const QString s = order.status;
    if (s == QLatin1String("rejected") || s == QLatin1String("cancelled") || s == QLatin1String("expired")) return true;
    if (s != QLatin1String("sent_kitchen")) return false;
    const bool counter = isCounter() || (order.pickupCode && !order.pickupCode->trimmed().isEmpty());
    return !counter || order.isPaid();
}

// Reduces the server's status to the five states the tracking page draws. No record yet counts as
// "wait". A counter order already in the kitchen but not paid stays in "review", in step with
// isTerminal(), which does not let it end either.
QString CustomerQrOrderScreen::phase() const {
    if (!m_order || m_order->status == QLatin1String("submitted")) return QStringLiteral("wait");
    const QString s = m_order->status;
    if (s == QLatin1String("claimed")) return QStringLiteral("review");
    if (s == QLatin1String("sent_kitchen")) return orderIsCounter() && !m_order->isPaid() ? QStringLiteral("review") : QStringLiteral("kitchen");
    if (s == QLatin1String("rejected") || s == QLatin1String("cancelled")) return QStringLiteral("rejected");
    return QStringLiteral("expired");
}

// Stops a running timer first, so there is one poll series at a time, and starts with a clean
// failure count.
void CustomerQrOrderScreen::startPolling() {
    stopPolling();
    m_pollFailures = 0;
    m_connectionLost = false;
    // The timer exists before the first poll, so an answer that ends tracking at once stops it.
    QPointer<CustomerQrOrderScreen> self(this);
    m_pollTimer = Clock::periodic(std::chrono::seconds(4), [self] {
        if (self) detach(self->pollOnce(), QStringLiteral("QrGuest"));
    });
    // The first poll goes out at once; the timer alone would leave the page without a status for 4
    // seconds.
    detach(pollOnce(), QStringLiteral("QrGuest"));
}

// May be called when no timer runs, which the destructor and resetOrder() make use of. A poll
// already waiting is not cancelled; pollOnce() sorts out its answer itself.
void CustomerQrOrderScreen::stopPolling() {
    if (m_pollTimer) m_pollTimer->cancel();
    m_pollTimer.reset();
}

// Tells the guest about a lost connection only after three failures in a row. Polls at 0, 4 and 8
// seconds that all fail quickly bring the note after about 8 seconds. It renders only when the
// flag changes, not on each further failure, and polling goes on.
void CustomerQrOrderScreen::registerPollFailure() {
    m_pollFailures += 1;
    if (m_pollFailures >= 3 && !m_connectionLost) {
        m_connectionLost = true;
        render();
    }
}

QCoro::Task<> CustomerQrOrderScreen::pollOnce() {
    // An answer that takes longer than 4 seconds makes the next tick return here, so two polls do
    // not overlap.
    if (!m_trackingToken || m_polling || !m_repo) co_return;
    const AwaitGuard guard(this);
    std::shared_ptr<QrOrderRepository> repo = m_repo;
    m_polling = true;
    const QString token = *m_trackingToken;
    const QrRpcResponse<QrRequestModel> answer = co_await repo->checkRequestStatus(token);
    if (!guard) co_return;
    m_polling = false;
    // The guest may have started a new order during the wait; this answer then belongs to the old
    // one and is dropped. m_polling has to be lowered before this test, or the polls of the next
    // order would be blocked.
    if (m_trackingToken != token) co_return;
    if (!answer.success || !answer.data) {
        const QString code = answer.errorCode.value_or(QString());
        // With these two codes the token leads to no order, so trying again would not help and the
        // page goes back to the menu. Other failures are taken as passing ones and only counted.
        if (code == QLatin1String("INVALID_STATE") || code == QLatin1String("INVALID_QR")) {
            resetOrder();
            snack(QStringLiteral("Không tìm thấy đơn đã gửi trước đó. Bạn có thể đặt đơn mới."));
        } else {
            registerPollFailure();
        }
        co_return;
    }
    const QrRequestModel order = *answer.data;
    m_order = order;
    m_pollFailures = 0;
    m_connectionLost = false;
    // The values from the sending stay unless the poll brings real ones: a zero total or a blank
    // name or code does not overwrite what is shown.
    if (order.totalAmount > 0) m_orderTotal = order.totalAmount;
    if (order.tableName && !order.tableName->trimmed().isEmpty()) m_orderTableName = order.tableName;
    if (order.pickupCode && !order.pickupCode->trimmed().isEmpty()) m_pickupCode = order.pickupCode;
    if (isTerminal(order)) {
        stopPolling();
        // Only the saved token goes. m_trackingToken stays, so this page keeps showing the final
        // state, while the next visit opens the menu.
        prefSet(tokenKey(), std::nullopt);
    }
    render();
}

// Returns to an empty menu for a new order. Clearing m_trackingToken is what makes render() change
// pages and what lets pollOnce() discard an answer still on its way. The chosen table is kept,
// since the guest is still sitting there.
void CustomerQrOrderScreen::resetOrder() {
    stopPolling();
    prefSet(tokenKey(), std::nullopt);
    m_trackingToken.reset();
    m_order.reset();
    m_pickupCode.reset();
    m_orderTableName.reset();
    m_orderTotal = Decimal();
    m_pollFailures = 0;
    m_connectionLost = false;
    m_idempotencyKey.reset();
    m_payloadHash.reset();
    m_keyContent.clear();
    m_sendUncertain = false;
    m_cart.clear();
    m_cartOrder.clear();
    render();
}

// A finished order is left at once. For one still open the guest has to confirm, because dropping
// the token ends tracking on this page.
QCoro::Task<> CustomerQrOrderScreen::onNewOrderPressed() {
    if (m_order && isTerminal(*m_order)) {
        resetOrder();
        co_return;
    }
    const AwaitGuard guard(this);
    auto *dialog = new QFrame;
    dialog->setObjectName(QStringLiteral("newOrderDialog"));
    dialog->setStyleSheet(QStringLiteral("#newOrderDialog{background:white;border-radius:14px;}"));
    auto *v = new QVBoxLayout(dialog);
    v->setContentsMargins(20, 18, 20, 14);
    v->addWidget(label(QStringLiteral("Đặt đơn mới?"), THEME_FONT_WEIGHTED(TITLE, HEAVY)));
    v->addWidget(label(QStringLiteral("Đơn hiện tại vẫn đang được quán xử lý. Nếu tiếp tục, bạn sẽ không theo dõi được "
                                      "đơn này nữa trên trang này."),
                       "color:#555;" THEME_FONT(BODY)));
    auto *buttons = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("Quay lại"));
    back->setObjectName(QStringLiteral("dialogBack"));
    QPushButton *go = filledButton(QStringLiteral("Đặt đơn mới"), Palette::warningBright);
    go->setObjectName(QStringLiteral("dialogNewOrder"));
    buttons->addStretch(1);
    buttons->addWidget(back);
    buttons->addWidget(go);
    v->addLayout(buttons);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(this, dialog, options);
    connect(back, &QPushButton::clicked, host, [host] { host->dismiss(); });
    connect(go, &QPushButton::clicked, host, [host] { host->finish(true); });
    const QVariant result = co_await host->result();
    // Closing the dialog gives an invalid QVariant, which reads as false, so only the confirming
    // button resets the order.
    if (guard && result.toBool()) resetOrder();
}

// Views ------------------------------------------------------------------------------------------

void CustomerQrOrderScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The 24 px are the left and right margins of the menu body, 12 each. A page 623 px wide gives
    // 2 columns, 624 gives 3 and 924 gives 4. buildProductList() uses the same limits, so both
    // have to change together.
    const int columns = width() - 24 >= 900 ? 4 : width() - 24 >= 600 ? 3 : 2;
    if (columns != m_columns) {
        // Only a change in the number of columns needs new widgets; otherwise the layouts adapt
        // and just the barrier, which is in no layout, must follow the new size.
        m_columns = columns;
        render();
    } else if (m_barrier) {
        m_barrier->setGeometry(rect());
    }
}

// Rebuilds what is on screen from the members. A tracking token takes precedence over the menu,
// and within the menu loading comes before an error and an error before the dishes. Widgets of the
// previous pass are removed, so pointers to them must not be kept across a call.
void CustomerQrOrderScreen::render() {
    // A resize can arrive before the first show, when start() has built nothing yet.
    if (!m_stack) return;
    if (m_headerRefresh) m_headerRefresh();
    m_barrier->setGeometry(rect());
    m_barrier->setVisible(m_submitting);
    if (m_submitting) m_barrier->raise();
    if (m_trackingToken) {
        clearLayout(m_trackingPage->layout(), ClearedWidgets::detachedThenDeleted);
        m_trackingPage->layout()->addWidget(buildOrderStatusScreen());
        m_stack->setCurrentWidget(m_trackingPage);
        return;
    }
    m_stack->setCurrentWidget(m_menuPage);
    clearLayout(m_menuBody, ClearedWidgets::detachedThenDeleted);
    if (m_loading) {
        auto *spinner = new ClockSpinner(36, Palette::warningBright);
        spinner->setObjectName(QStringLiteral("qrMenuLoading"));
        m_menuBody->addWidget(spinner, 1, Qt::AlignCenter);
        return;
    }
    if (!m_error.isEmpty()) {
        m_menuBody->addWidget(buildErrorState(), 1);
        return;
    }
    if (!isCounter()) m_menuBody->addWidget(buildTableBar());
    if (m_sendUncertain && !m_cart.isEmpty()) m_menuBody->addWidget(buildUnknownBanner());
    m_menuBody->addWidget(buildCategoryRow());
    // The list takes the remaining height, which holds the cart bar at the bottom of the page.
    m_menuBody->addWidget(buildProductList(), 1);
    if (!m_cart.isEmpty()) m_menuBody->addWidget(buildCartBar());
}

// Header and body are made once. Only the content of m_menuBody is replaced by render(), so the
// header with its search field survives each pass.
QWidget *CustomerQrOrderScreen::buildMenuPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("menuPage"));
    page->setStyleSheet(QStringLiteral("#menuPage{background:" THEME_ACCENT_TINT ";}"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(buildHeader());
    auto *body = new QWidget;
    m_menuBody = new QVBoxLayout(body);
    m_menuBody->setContentsMargins(12, 8, 12, 10);
    m_menuBody->setSpacing(8);
    v->addWidget(body, 1);
    return page;
}

QWidget *CustomerQrOrderScreen::buildHeader() {
    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("guestHeader"));
    header->setStyleSheet(QStringLiteral("#guestHeader{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 " THEME_QR_INDIGO ",stop:1 " THEME_QR_INDIGO_LIGHT ");}"
                                         "QLabel{color:white;}"));
    auto *v = new QVBoxLayout(header);
    v->setContentsMargins(16, 14, 16, 12);
    auto *row = new QHBoxLayout;
    // One line, cut with an ellipsis.
    auto *name = new ElidedLabel;
    name->setObjectName(QStringLiteral("storeName"));
    name->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_SMALL, HEAVY)));
    row->addWidget(name, 1);
    auto *pillBox = new QFrame;
    pillBox->setObjectName(QStringLiteral("channelPillBox"));
    pillBox->setStyleSheet(QStringLiteral("#channelPillBox{background:" THEME_ALPHA(THEME_ON_PRIMARY, 50) ";border-radius:10px;}"));
    auto *pillRow = new QHBoxLayout(pillBox);
    pillRow->setContentsMargins(8, 3, 10, 3);
    pillRow->setSpacing(4);
    auto *pillIcon = new QLabel;
    pillIcon->setObjectName(QStringLiteral("channelPillIcon"));
    pillRow->addWidget(pillIcon);
    auto *pill = new QLabel;
    pill->setObjectName(QStringLiteral("channelPill"));
    pill->setStyleSheet(QStringLiteral("font-weight:700;"));
    pillRow->addWidget(pill);
    row->addWidget(pillBox);
    v->addLayout(row);
    auto *subtitle = new QLabel;
    subtitle->setObjectName(QStringLiteral("channelSubtitle"));
    subtitle->setStyleSheet(QStringLiteral(THEME_FONT(LABEL) "color:" THEME_ON_PRIMARY_SUBTLE ";"));
    v->addWidget(subtitle);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("menuSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Tìm món, thức uống..."));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->addAction(MaterialIconView::icon(QStringLiteral("search"), Palette::greyText, 20), QLineEdit::LeadingPosition);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit{background:white;border-radius:10px;padding:8px 10px;color:#222;border:none;}"));
    v->addWidget(m_searchField);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Stored trimmed and lower-cased, because buildProductList() compares it with lower-cased
        // dish names.
        m_search = text.trimmed().toLower();
        render();
    });
    // The header's texts follow the menu; the search field stays, so typing keeps its focus.
    const auto refresh = [this, name, pill, pillIcon, subtitle] {
        // Raw pointers are enough here, since these labels are made once with the header and not
        // replaced by render().
        name->setFullText(m_storeName);
        pill->setText(isCounter() ? QStringLiteral("Mang đi") : QStringLiteral("Tại bàn"));
        pillIcon->setPixmap(MaterialIconView::pixmap(isCounter() ? QStringLiteral("takeout_dining") : QStringLiteral("table_restaurant"),
                                                     Qt::white, 16, pillIcon->devicePixelRatioF()));
        subtitle->setText(isCounter() ? QStringLiteral("Chọn món, quán sẽ chuẩn bị khi bạn thanh toán tại quầy")
                                      : QStringLiteral("Chọn món dùng chung cho cả bàn"));
    };
    refresh();
    m_headerRefresh = refresh;
    return header;
}

QWidget *CustomerQrOrderScreen::buildTableBar() {
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("tableBar"));
    // Three states: no tables at all (advice to call the staff and no button), none chosen yet
    // (warning colours) and chosen (plain, with a button to change).
    const bool none = m_tables.isEmpty();
    const bool chosen = m_tableName.has_value();
    bar->setStyleSheet(QStringLiteral("#tableBar{border-radius:12px;%1}")
                           .arg(none || chosen ? "background:white;border:1px solid " THEME_INACTIVE_MARK ";"
                                               : "background:" THEME_SECONDARY_TINT ";border:1px solid " THEME_WARNING_LIGHT ";"));
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(12, 8, 10, 8);
    auto *tableIcon = new MaterialIconView(QStringLiteral("table_restaurant"), chosen || none ? Palette::greyText : Palette::warning, 24);
    tableIcon->setObjectName(QStringLiteral("tableBarIcon"));
    h->addWidget(tableIcon);
    h->addSpacing(4);
    auto *texts = new QVBoxLayout;
    const QString first = none ? QStringLiteral("Quán chưa có danh sách bàn") : chosen ? *m_tableName : QStringLiteral("Bạn đang ngồi bàn nào?");
    const QString second = none ? QStringLiteral("Vui lòng gọi nhân viên")
                           : chosen ? QStringLiteral("Món sẽ được mang tới bàn này")
                                    : QStringLiteral("Chọn bàn để bắt đầu gọi món");
    auto *title = label(first, QStringLiteral(THEME_FONT_WEIGHTED(BODY_LARGE, HEAVY) "color:%1;").arg(chosen || none ? "#222" : THEME_WARNING));
    title->setObjectName(QStringLiteral("tableBarTitle"));
    texts->addWidget(title);
    texts->addWidget(label(second, THEME_FONT(SMALL) "color:#777;"));
    h->addLayout(texts, 1);
    if (!none) {
        QPushButton *pick = filledButton(chosen ? QStringLiteral("Đổi bàn") : QStringLiteral("Chọn bàn"), chosen ? Palette::greyText : Palette::warningBright);
        pick->setObjectName(QStringLiteral("pickTable"));
        connect(pick, &QPushButton::clicked, this, [this] {
            detach([](CustomerQrOrderScreen *page) -> QCoro::Task<> { co_await page->pickTable(); }(this), QStringLiteral("QrGuest"));
        });
        h->addWidget(pick);
    }
    return bar;
}

// Shown on the menu page and in the cart sheet. Each call makes a new widget, because one widget
// cannot sit in both places.
QWidget *CustomerQrOrderScreen::buildUnknownBanner() {
    auto *banner = new QFrame;
    banner->setObjectName(QStringLiteral("uncertainBanner"));
    banner->setStyleSheet(QStringLiteral("#uncertainBanner{background:" THEME_SECONDARY_TINT ";border:1px solid " THEME_PAYROLL_UPDATE ";border-radius:10px;}"));
    auto *h = new QHBoxLayout(banner);
    h->setContentsMargins(10, 10, 10, 10);
    h->setSpacing(8);
    auto *icon = new MaterialIconView(QStringLiteral("wifi_off"), Palette::warning, 18);
    icon->setObjectName(QStringLiteral("uncertainIcon"));
    h->addWidget(icon, 0, Qt::AlignTop);
    auto *text = label(kUncertainText, "background:transparent;border:none;color:" THEME_WARNING ";" THEME_FONT(LABEL));
    text->setObjectName(QStringLiteral("uncertainText"));
    h->addWidget(text, 1);
    return banner;
}

QWidget *CustomerQrOrderScreen::buildCategoryRow() {
    // With just the "all" entry there is nothing to choose, so a 2 px gap takes the row's place.
    if (m_categories.size() <= 1) {
        auto *gap = new QWidget;
        gap->setFixedHeight(2);
        return gap;
    }
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("categoryRow"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(50);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    const auto chipSheet = [](bool on) {
        return QStringLiteral("QPushButton{min-height:34px;max-height:34px;border-radius:17px;padding:0 14px;%1}")
            .arg(on ? "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 " THEME_QR_INDIGO ",stop:1 " THEME_QR_INDIGO_LIGHT ");"
                      "color:white;font-weight:800;border:none;"
                    : "background:" THEME_GUEST_CHIP_FILL ";color:" THEME_QR_INDIGO ";border:1px solid " THEME_ON_PRIMARY_MUTED ";");
    };
    // The chip chosen and the one left show first as they were and ease into their new looks
    // over 180 ms from the tap.
    const qint64 since = m_categoryChangedMs ? Clock::nowMs() - *m_categoryChangedMs : kCategoryLookChange.count();
    for (const QString &cat : std::as_const(m_categories)) {
        auto *chip = new QPushButton(cat);
        chip->setObjectName(QStringLiteral("categoryChip"));
        const bool on = cat == m_selectedCategory;
        // Example: 60 ms after the tap `since` is 60 and the fade gets the remaining 120 ms, so a
        // render() in between continues the change instead of starting it over. Without a recent
        // tap `since` is at least the full length and no chip is changing.
        const bool changing = since < kCategoryLookChange.count() && (cat == m_selectedCategory || cat == m_previousCategory);
        chip->setStyleSheet(chipSheet(changing ? !on : on));
        if (changing)
            fadeLookOnceShown(chip, std::chrono::milliseconds(kCategoryLookChange.count() - since),
                              [chip, sheet = chipSheet(on)] { chip->setStyleSheet(sheet); });
        connect(chip, &QPushButton::clicked, this, [this, cat] {
            // Tapping the chip already chosen starts no fade, since nothing about its look
            // changes.
            if (cat != m_selectedCategory) {
                m_previousCategory = m_selectedCategory;
                m_categoryChangedMs = Clock::nowMs();
            }
            m_selectedCategory = cat;
            render();
        });
        h->addWidget(chip);
    }
    h->addStretch(1);
    scroll->setWidget(row);
    return scroll;
}

QWidget *CustomerQrOrderScreen::buildProductList() {
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("productList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 8);
    QList<QJsonObject> passing;
    for (const QJsonObject &p : std::as_const(m_products)) {
        // Both filters apply together: a dish must belong to the chosen category and contain the
        // search text in its name.
        const bool catOk = m_selectedCategory == kAll || p.value("category").toString() == m_selectedCategory;
        const bool searchOk = m_search.isEmpty() || p.value("name").toString().toLower().contains(m_search);
        if (catOk && searchOk) passing.append(p);
    }
    if (passing.isEmpty()) {
        v->addStretch(1);
        auto *none = new MaterialIconView(QStringLiteral("search_off"), Palette::sidebarGrey, 56);
        none->setObjectName(QStringLiteral("menuNoMatchIcon"));
        v->addWidget(none, 0, Qt::AlignHCenter);
        v->addWidget(label(QStringLiteral("Không tìm thấy món phù hợp"), "color:#888;" THEME_FONT(BODY_LARGE) "qproperty-alignment:AlignCenter;"));
        v->addStretch(1);
        scroll->setWidget(list);
        return scroll;
    }
    QStringList groups;
    QHash<QString, QList<QJsonObject>> byGroup;
    // Headings appear only when the whole menu is shown. With a category or a search active, all
    // dishes share one group with an empty name, and the heading is left out.
    const bool grouped = m_selectedCategory == kAll && m_search.isEmpty();
    for (const QJsonObject &p : passing) {
        const QString cat = p.value("category").toString();
        const QString group = grouped ? (cat.isEmpty() ? QStringLiteral("Khác") : cat) : QString();
        if (!groups.contains(group)) groups.append(group);
        byGroup[group].append(p);
    }
    const int w = width() - 24;
    const int columns = w >= 900 ? 4 : w >= 600 ? 3 : 2;
    for (const QString &group : groups) {
        if (grouped) {
            // A short orange bar, the group's name, then its number of dishes.
            auto *heading = new QHBoxLayout;
            heading->setContentsMargins(0, 6, 0, 0);
            heading->setSpacing(8);
            auto *bar = new QFrame;
            bar->setFixedSize(4, 18);
            bar->setStyleSheet(QStringLiteral("background:" THEME_ORANGE_PROGRESS ";border-radius:2px;"));
            heading->addWidget(bar);
            auto *title = label(group, THEME_FONT_WEIGHTED(BODY_LARGE, HEAVY) "color:#333;");
            title->setObjectName(QStringLiteral("groupTitle"));
            heading->addWidget(title);
            auto *count = label(QString::number(byGroup.value(group).size()) + QStringLiteral(" món"), THEME_FONT(LABEL) "color:#888;");
            count->setObjectName(QStringLiteral("groupCount"));
            heading->addWidget(count);
            heading->addStretch(1);
            v->addLayout(heading);
        }
        auto *grid = new QGridLayout;
        grid->setSpacing(10);
        const QList<QJsonObject> products = byGroup.value(group);
        // Cards fill the grid row by row: with 3 columns, dish 5 (counted from 0) goes to row 1,
        // column 2.
        for (int i = 0; i < products.size(); ++i) grid->addWidget(buildProductCard(products[i], columns), i / columns, i % columns);
        // Equal stretch for the empty columns too, so a group with a single dish gets a card of
        // normal width instead of one across the whole row.
        for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
        v->addLayout(grid);
    }
    v->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

// Builds one dish's card from the cart's present state. Cards do not survive a render(), so what
// must outlast them (the old frame state and loaded pictures) is kept in members under the dish id
// or the picture address.
QWidget *CustomerQrOrderScreen::buildProductCard(const QJsonObject &product, int columns) {
    const QString id = product.value("id").toString();
    const qint64 inCart = qtyInCart(id);
    const bool hasToppings = !toppingsFor(id).isEmpty();
    const GuestCategoryStyle style = guestCategoryStyle(product.value("category").toString());
    const QColor &tint = style.color;
    auto *card = new PressCard;
    card->setObjectName(QStringLiteral("productCard"));
    card->setProperty("productId", id);
    card->setProperty("categoryColor", tint.name());
    card->setProperty("categoryIcon", style.icon);
    card->icon = style.icon;
    // 1.05 wide to 1 high beside two or three others, 0.9 in two columns.
    card->ratio = columns >= 3 ? 1.05 : 0.9;
    card->setCursor(Qt::PointingHandCursor);
    const auto frameSheet = [&tint](bool held) {
        return QStringLiteral("#productCard{border-radius:14px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                              "stop:0 %1,stop:1 %2);border:%3;}"
                              "#productCard QLabel{color:white;}")
            .arg(cssRgbaByte(tint, 217), tint.name(), held ? QStringLiteral("2px solid ") + tint.name() : QStringLiteral("1px solid " THEME_GUEST_CARD_BORDER));
    };
    // A card whose dish went into the cart or left it shows its old frame first and eases into
    // the new one over 150 ms from the change.
    const qint64 now = Clock::nowMs();
    const bool held = inCart > 0;
    // m_cardHeld remembers the state drawn last time. A dish drawn for the first time has no entry
    // and does not fade.
    if (const auto was = m_cardHeld.constFind(id); was != m_cardHeld.cend() && *was != held) m_cardFrameChangedMs.insert(id, now);
    m_cardHeld.insert(id, held);
    // A dish without a recorded change falls back to now minus the full length, so `since` equals
    // that length and no fade runs. After a change 50 ms ago `since` is 50 and the remaining 100
    // ms are faded.
    const qint64 since = now - m_cardFrameChangedMs.value(id, now - kCardFrameChange.count());
    if (since < kCardFrameChange.count()) {
        card->setStyleSheet(frameSheet(!held));
        fadeLookOnceShown(card, std::chrono::milliseconds(kCardFrameChange.count() - since), [card, sheet = frameSheet(held)] { card->setStyleSheet(sheet); });
    } else {
        card->setStyleSheet(frameSheet(held));
    }
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setOffset(0, inCart > 0 ? 4 : 2);
    shadow->setBlurRadius(inCart > 0 ? 14 : 8);
    QColor shade = inCart > 0 ? tint : Palette::shade;
    shade.setAlpha(inCart > 0 ? 90 : 25);
    shadow->setColor(shade);
    card->setGraphicsEffect(shadow);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(8, 8, 8, 8);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    if (inCart > 0) {
        // quickRemove() works on the plain line alone. A dish with toppings may lie in the cart in
        // several versions, so its pieces are taken off in the cart sheet, where each line has its
        // own button.
        if (!hasToppings) {
            QPushButton *minus = roundButton(QStringLiteral("remove"), tint);
            minus->setObjectName(QStringLiteral("cardMinus"));
            connect(minus, &QPushButton::clicked, this, [this, id] { quickRemove(id); });
            top->addWidget(minus);
        }
        auto *badge = label(QStringLiteral("x%1").arg(inCart),
                            QStringLiteral("background:%1;color:white;border-radius:9px;padding:2px 7px;font-weight:800;").arg(tint.name()));
        badge->setObjectName(QStringLiteral("cardBadge"));
        top->addWidget(badge);
    }
    QPushButton *plus = roundButton(QStringLiteral("add"), tint);
    plus->setObjectName(QStringLiteral("cardPlus"));
    top->addWidget(plus);
    v->addLayout(top);
    v->addStretch(1);
    auto *strip = new QFrame;
    strip->setStyleSheet(cardStripStyle(false));
    auto *s = new QVBoxLayout(strip);
    s->setContentsMargins(8, 4, 8, 6);
    // At most two lines, a longer name ending in "…".
    auto *name = new ClampedLabel(product.value("name").toString(), 2);
    name->setObjectName(QStringLiteral("cardName"));
    name->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(BODY, STRONG) "background:transparent;"));
    s->addWidget(name);
    auto *price = label(money(priceOf(product.value("sell_price"))), cardPriceStyle(false));
    price->setObjectName(QStringLiteral("cardPrice"));
    s->addWidget(price);
    v->addWidget(strip);
    card->strip = strip;
    card->price = price;
    const QString pictureUrl = product.value("image_url").toString().trimmed();
    // A blank address or one that isAllowedBaseUrl() refuses is not fetched, and the card keeps
    // its category icon.
    if (!pictureUrl.isEmpty() && isAllowedBaseUrl(QUrl(pictureUrl))) {
        card->setProperty("pictureUrl", pictureUrl);
        if (m_pictures.contains(pictureUrl)) card->setPicture(m_pictures.value(pictureUrl));
        else if (!m_picturesAsked.contains(pictureUrl)) {
            // Noted before the download begins. Each render() builds the card again and would
            // otherwise start another fetch for the same address; two dishes with one picture also
            // share a single download.
            m_picturesAsked.insert(pictureUrl);
            detach(loadPicture(pictureUrl), QStringLiteral("QrGuest"));
        }
    }
    const auto tap = [this, product, hasToppings](QPointF at) {
        // A dish with toppings opens the option sheet so the guest can choose; others go straight
        // into the cart. A long press opens the sheet for both kinds, which is how a note gets
        // onto a dish without toppings.
        if (hasToppings) detach(openProductCustomizer(product), QStringLiteral("QrGuest"));
        else quickAdd(product, at);
    };
    card->onTap = tap;
    card->onLongPress = [this, product] { detach(openProductCustomizer(product), QStringLiteral("QrGuest")); };
    // The button has no press position of its own to offer, so its centre in window coordinates is
    // the start of the fly effect.
    connect(plus, &QPushButton::clicked, this, [plus, tap, this] { tap(QPointF(plus->mapTo(window(), plus->rect().center()))); });
    return card;
}

// Fetches one picture within kCardPictureLimits. A failure shows no message and leaves the
// category icon in place.
QCoro::Task<> CustomerQrOrderScreen::loadPicture(QString url) {
    if (!m_client) co_return;
    const AwaitGuard guard(this);
    auto httpClient2 = m_client->httpClient();
    const std::optional<QPixmap> picture = co_await fetchPicture(std::move(httpClient2), url, kCardPictureLimits);
    if (!guard || !picture) co_return;
    m_pictures.insert(url, *picture);
    // The card that asked may have been rebuilt during the download, so the picture is handed to
    // whichever cards now show this address.
    showPictureOnCards(url);
}

void CustomerQrOrderScreen::showPictureOnCards(const QString &url) {
    const QPixmap picture = m_pictures.value(url);
    // Searched as QFrame because PressCard has no Q_OBJECT and findChildren() cannot look for it
    // by type. The cast below relies on the name "productCard" being given to PressCard objects
    // only.
    for (QFrame *card : findChildren<QFrame *>(QStringLiteral("productCard"))) {
        if (card->property("pictureUrl").toString() == url) static_cast<PressCard *>(card)->setPicture(picture);
    }
}

QWidget *CustomerQrOrderScreen::buildCartBar() {
    auto *bar = new QPushButton;
    bar->setObjectName(QStringLiteral("cartBar"));
    bar->setCursor(Qt::PointingHandCursor);
    bar->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_WARNING_BRIGHT ";border:none;border-radius:14px;min-height:54px;}"
                                      "QLabel{color:white;}"));
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(14, 6, 14, 6);
    auto *count = label(QStringLiteral("%1 món").arg(cartItemCount()), "background:white;color:" THEME_WARNING ";border-radius:10px;padding:3px 8px;font-weight:800;");
    count->setObjectName(QStringLiteral("cartBarCount"));
    h->addWidget(count);
    // Names the table only for a table order with one chosen, so the guest can check it before
    // opening the cart.
    auto *text = new QLabel(isCounter() || !m_tableName ? QStringLiteral("Xem giỏ hàng") : QStringLiteral("Giỏ hàng • ") + *m_tableName);
    text->setObjectName(QStringLiteral("cartBarLabel"));
    text->setStyleSheet(QStringLiteral("font-weight:700;" THEME_FONT(BODY_LARGE)));
    h->addWidget(text, 1);
    auto *total = new QLabel(money(cartTotal()));
    total->setObjectName(QStringLiteral("cartBarTotal"));
    total->setStyleSheet(QStringLiteral("font-weight:800;" THEME_FONT(SUBTITLE)));
    h->addWidget(total);
    connect(bar, &QPushButton::clicked, this, [this] { detach(openCart(), QStringLiteral("QrGuest")); });
    // Kept as the target of flyToCart(); each render() with a filled cart makes a new bar and
    // replaces this pointer.
    m_cartBar = bar;
    return bar;
}

QWidget *CustomerQrOrderScreen::buildErrorState() {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("errorState"));
    auto *v = new QVBoxLayout(box);
    v->addStretch(1);
    auto *icon = new MaterialIconView(QStringLiteral("wifi_off"), Palette::disabledText, 44);
    icon->setObjectName(QStringLiteral("errorIcon"));
    v->addWidget(icon, 0, Qt::AlignHCenter);
    auto *text = label(m_error, THEME_FONT(BODY_LARGE) "color:#444;qproperty-alignment:AlignCenter;");
    text->setObjectName(QStringLiteral("errorText"));
    v->addWidget(text);
    QPushButton *retry = filledButton(QStringLiteral("Thử lại"), Palette::qrIndigo);
    retry->setObjectName(QStringLiteral("retryMenu"));
    connect(retry, &QPushButton::clicked, this, [this] {
        // Without a client start() made no repository, and there is nothing to load the menu from.
        if (m_repo) detach(loadMenu(), QStringLiteral("QrGuest"));
    });
    v->addWidget(retry, 0, Qt::AlignCenter);
    v->addStretch(2);
    return box;
}

// Draws the tracked order from m_order and the values kept beside it. Before the first poll
// m_order is empty, so the members filled by submitOrder() supply the code, the table and the
// total.
QWidget *CustomerQrOrderScreen::buildOrderStatusScreen() {
    auto *page = new QWidget;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AppBar(QStringLiteral("Theo dõi đơn gọi món")));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(12);
    if (m_connectionLost) {
        auto *note = label(QStringLiteral("Mất kết nối. Đang thử kết nối lại, trạng thái có thể chưa mới nhất."),
                           "background:" THEME_CANCELLED_FILL ";border-radius:10px;padding:10px;color:#555;");
        note->setObjectName(QStringLiteral("connectionLost"));
        v->addWidget(note);
    }
    const QString p = phase();
    const bool counter = orderIsCounter();
    QString title, subtitle, color;
    if (p == QLatin1String("wait")) {
        title = QStringLiteral("Đã gửi, chờ quán xác nhận");
        subtitle = QStringLiteral("Vui lòng giữ trang này mở, trạng thái sẽ tự cập nhật.");
        color = QStringLiteral(THEME_WARNING_BRIGHT);
    } else if (p == QLatin1String("review")) {
        title = QStringLiteral("Quán đã nhận và đang kiểm tra đơn");
        subtitle = counter ? QStringLiteral("Quán đang xác nhận đơn và thu tiền tại quầy.") : QStringLiteral("Nhân viên đang kiểm tra món của bạn.");
        color = QStringLiteral(THEME_INFO_ACCENT);
    } else if (p == QLatin1String("kitchen")) {
        title = counter ? QStringLiteral("Đơn đã vào bếp") : QStringLiteral("Quán đang chuẩn bị món cho bạn");
        subtitle = QStringLiteral("Xin chúc ngon miệng!");
        color = QStringLiteral(THEME_GREEN_ADD);
    } else if (p == QLatin1String("rejected")) {
        title = QStringLiteral("Quán từ chối đơn");
        // The reason is optional; a missing or blank one is replaced by the advice to ask the
        // staff.
        const QString reason = m_order && m_order->rejectReason ? m_order->rejectReason->trimmed() : QString();
        subtitle = reason.isEmpty() ? QStringLiteral("Vui lòng liên hệ nhân viên để được hỗ trợ.") : QStringLiteral("Lý do: ") + reason;
        color = QStringLiteral(THEME_DESTRUCTIVE);
    } else {
        title = QStringLiteral("Đơn đã hết hạn");
        subtitle = QStringLiteral("Quán chưa xác nhận kịp. Bạn có thể đặt đơn mới.");
        color = QStringLiteral(THEME_GREY_TEXT);
    }
    auto *phaseCard = new QFrame;
    phaseCard->setObjectName(QStringLiteral("phaseCard"));
    phaseCard->setStyleSheet(QStringLiteral("#phaseCard{border-radius:14px;border:1px solid %1;background:white;}").arg(color));
    auto *pv = new QVBoxLayout(phaseCard);
    auto *titleLabel = label(title, QStringLiteral(THEME_FONT_WEIGHTED(HEADING, HEAVY) "color:%1;qproperty-alignment:AlignCenter;").arg(color));
    titleLabel->setObjectName(QStringLiteral("phaseTitle"));
    pv->addWidget(titleLabel);
    auto *subLabel = label(subtitle, THEME_FONT(BODY) "color:#555;qproperty-alignment:AlignCenter;");
    subLabel->setObjectName(QStringLiteral("phaseSubtitle"));
    pv->addWidget(subLabel);
    v->addWidget(phaseCard);
    // The request to pay is for counter orders not known to be paid, and only while waiting or
    // under review. Before the first poll there is no record, so a counter order counts as unpaid.
    const bool unpaidLine = counter && !(m_order && m_order->isPaid()) && (p == QLatin1String("wait") || p == QLatin1String("review"));
    // With a pickup code the request to pay goes inside its card. Without one it stands alone in
    // the branch below, so it appears once in either case.
    if (counter && m_pickupCode) {
        auto *pickup = new QFrame;
        pickup->setObjectName(QStringLiteral("pickupCard"));
        pickup->setStyleSheet(QStringLiteral("#pickupCard{border-radius:14px;background:" THEME_PENDING_TINT ";border:1px solid " THEME_PAYROLL_OVERTIME_PENDING ";}"));
        auto *kv = new QVBoxLayout(pickup);
        kv->addWidget(label(QStringLiteral("MÃ LẤY MÓN CỦA BẠN"), "font-weight:800;color:" THEME_PAYROLL_DELTA_TEXT ";qproperty-alignment:AlignCenter;"));
        auto *code = label(*m_pickupCode, THEME_FONT_WEIGHTED(HERO_LARGE, BLACK) "color:" THEME_PICKUP_CODE ";qproperty-alignment:AlignCenter;");
        code->setObjectName(QStringLiteral("pickupCode"));
        kv->addWidget(code);
        if (unpaidLine) kv->addWidget(label(QStringLiteral("Vui lòng ra quầy thanh toán"), "color:" THEME_WARNING ";font-weight:700;qproperty-alignment:AlignCenter;"));
        v->addWidget(pickup);
    } else if (unpaidLine) {
        v->addWidget(label(QStringLiteral("Vui lòng ra quầy thanh toán"), "color:" THEME_WARNING ";font-weight:700;qproperty-alignment:AlignCenter;"));
    }
    auto *info = new QFrame;
    info->setObjectName(QStringLiteral("orderInfo"));
    info->setStyleSheet(QStringLiteral("#orderInfo{border-radius:14px;background:white;border:1px solid #EEE;}"));
    auto *grid = new QGridLayout(info);
    int row = 0;
    // Adds one row and moves `row` on, which it holds by reference. The value label is returned so
    // that a caller can name it, as is done for the total.
    const auto infoRow = [&](const QString &name, const QString &value, bool big) {
        grid->addWidget(label(name, "color:#777;" THEME_FONT(BODY)), row, 0);
        auto *val = label(value, fontCss(big ? TextSize::titleLarge : TextSize::body, 700) + QStringLiteral("color:#222;qproperty-alignment:AlignRight;"));
        grid->addWidget(val, row++, 1);
        return val;
    };
    if (!counter && m_orderTableName && !m_orderTableName->trimmed().isEmpty()) infoRow(QStringLiteral("Bàn:"), *m_orderTableName, false);
    // How long the order is held matters only while the restaurant has not taken it, and it comes
    // with a poll's answer. The time is turned into the device's local time.
    if (p == QLatin1String("wait") && m_order && m_order->expiresAt)
        infoRow(QStringLiteral("Đơn giữ đến:"), m_order->expiresAt->toLocalTime().toString(QStringLiteral("HH:mm dd/MM")), false);
    infoRow(QStringLiteral("Tổng tiền đơn hàng:"), money(m_orderTotal), true)->setObjectName(QStringLiteral("orderTotal"));
    v->addWidget(info);
    auto *again = new QPushButton(QStringLiteral("ĐẶT ĐƠN MỚI"));
    again->setObjectName(QStringLiteral("newOrder"));
    again->setStyleSheet(QStringLiteral("QPushButton{border:2px solid " THEME_QR_INDIGO ";color:" THEME_QR_INDIGO ";border-radius:10px;padding:10px;font-weight:800;background:white;}"));
    connect(again, &QPushButton::clicked, this, [this] { detach(onNewOrderPressed(), QStringLiteral("QrGuest")); });
    v->addWidget(again);
    v->addStretch(1);
    scroll->setWidget(body);
    return page;
}
