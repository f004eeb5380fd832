/*
 * Lists the stores a person belongs to, offers to join or create one or to sign out, and moves on
 * to the home route once a store is chosen. Static helpers pack and unpack the route arguments,
 * which the constructor reads once to lay out the column and wire its buttons. A tap on a card
 * runs a coroutine that has the choice confirmed, with or without a password, then updates the
 * session and navigates, in that order. The greeting is filled separately, by a view on the
 * session provider that the screen owns.
 */
#include "screens/store_picker_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/services/pos_jwt_auth_service.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/providers/container/provider_view.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "screens/screen_style.h"
#include "shared/widgets/app_navigator.h"
#include "screens/create_store_sheet.h"
#include "screens/join_store_sheet.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/password_prompt.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {

// White at 138 of 255, about 54%. cssRgba takes the alpha as its own argument, so this colour's
// alphaF() has to be passed along with it.
const QColor kDim(255, 255, 255, 138);
constexpr int kPickerColumnWidth = 520;

struct RoleChip {
    QString label;
    QColor color;
};

RoleChip chipFor(const QString &role) {
    // Built on the first call and kept; a linear search is enough for so few roles.
    static const QList<std::pair<QString, RoleChip>> known{
        {QStringLiteral("owner"), {QStringLiteral("Chủ quán"), Palette::signInAccent}},
        {QStringLiteral("manager"), {QStringLiteral("Quản lý"), Palette::skyBright}},
        {QStringLiteral("cashier"), {QStringLiteral("Thu ngân"), Palette::roleCashier}},
        {QStringLiteral("waiter"), {QStringLiteral("Phục vụ"), Palette::roleWaiter}},
        {QStringLiteral("kitchen"), {QStringLiteral("Bếp"), Palette::roleKitchen}},
        {QStringLiteral("stock"), {QStringLiteral("Kho"), Palette::positiveLight}},
    };
    for (const auto &[key, chip] : known)
        if (key == role) return chip;
    // A role outside the table is shown as it is spelt, in the dim colour, so a new role still
    // gets a chip.
    return {role, kDim};
}

QLabel *singleLineLabel(const QString &text, int pixelSize, bool bold, const QString &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    // Store names are data: plain text shows a name such as "<b>A</b>" letter by letter where the
    // label might otherwise take it for markup.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return l;
}

QLabel *iconLabel(const QString &icon, const QColor &color, int size, QWidget *parent) {
    auto *l = new QLabel(parent);
    setIconPixmap(l, icon, color, size);
    l->setFixedSize(size, size);
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    return l;
}

// One store of the list; a tap anywhere on it chooses the store.
class StoreCard : public QAbstractButton {
public:
    StoreCard(const StoreMembership &m, QWidget *parent) : QAbstractButton(parent) {
        // cardFor finds the card by this name, so the prefix has to match there.
        setObjectName(QStringLiteral("storeCard:") + m.storeId);
        setCursor(Qt::PointingHandCursor);
        // Fixed in height, so spare room in the list does not stretch the cards.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 14, 16, 14);
        row->setSpacing(14);

        auto *square = new QLabel(this);
        square->setFixedSize(48, 48);
        square->setAlignment(Qt::AlignCenter);
        setIconPixmap(square, QStringLiteral("store"), Palette::accent, 26);
        square->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(cssRgba(Palette::accent, 0.15)));
        row->addWidget(square);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(6);
        auto *name = singleLineLabel(m.storeName, 16, true, QStringLiteral("white"), this);
        name->setWordWrap(true);
        texts->addWidget(name);
        auto *meta = new QHBoxLayout;
        meta->setSpacing(8);
        const RoleChip chip = chipFor(m.role);
        auto *chipLabel = singleLineLabel(chip.label, 11, true, cssRgba(chip.color, chip.color.alphaF()), this);
        chipLabel->setObjectName(QStringLiteral("roleChip"));
        // Replaces the whole style sheet set by singleLineLabel, so the text colour has to be
        // given again. The background is 15% of the chip colour's own alpha: for the dim colour
        // 0.54 * 0.15, about 0.08.
        chipLabel->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 3px 8px;")
                                     .arg(cssRgba(chip.color, chip.color.alphaF()), cssRgba(chip.color, 0.15 * chip.color.alphaF())));
        meta->addWidget(chipLabel);
        meta->addWidget(singleLineLabel(m.storeCode, 12, false, cssRgba(kDim, kDim.alphaF()), this));
        meta->addStretch(1);
        texts->addLayout(meta);
        // The texts take the spare width, which keeps the icon at the right edge.
        row->addLayout(texts, 1);
        row->addWidget(iconLabel(QStringLiteral("login"), kDim, 22, this));
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // QAbstractButton draws nothing itself, so the pressed state shows only through the
        // stronger border and fill chosen here.
        p.setPen(QPen(Palette::translucent(Palette::onDark, isDown() ? 60 : 28), 1));
        p.setBrush(Palette::translucent(Palette::onDark, isDown() ? 30 : 16));
        // Half a pixel inwards puts the 1-wide border on whole pixels and keeps it from being cut
        // off at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

}  // namespace

QVariantMap StorePickerScreen::arguments(const QList<StoreMembership> &stores, std::optional<bool> postLoginSelection,
                                         const QString &userId, const QString &name) {
    QVariantMap map{{QStringLiteral("stores"), QVariant::fromValue(stores)},
                    {QStringLiteral("userId"), userId},
                    {QStringLiteral("name"), name}};
    // The key is left out when no value is given, and postLoginSelectionOf reads a missing key as
    // false.
    if (postLoginSelection) map.insert(QStringLiteral("post_login_selection"), *postLoginSelection);
    return map;
}

QList<StoreMembership> StorePickerScreen::storesOf(const QVariantMap &arguments) {
    const QVariant v = arguments.value(QStringLiteral("stores"));
    // A missing value or one of another type gives an empty list, which the constructor shows as
    // having no stores.
    if (!v.canConvert<QList<StoreMembership>>()) return {};
    return v.value<QList<StoreMembership>>();
}

bool StorePickerScreen::postLoginSelectionOf(const QVariantMap &arguments) {
    const QVariant v = arguments.value(QStringLiteral("post_login_selection"));
    // Only a real bool counts. toBool() alone would also accept a number 1 or the text "true", and
    // this flag can decide whether a password is asked for.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

StorePickerScreen::StorePickerScreen(ProviderContainer &container, const QVariantMap &arguments, QWidget *parent)
    : QWidget(parent), m_container(container), m_stores(storesOf(arguments)), m_postLogin(postLoginSelectionOf(arguments)) {
    ProviderScope::attach(this, container);
    setObjectName(QStringLiteral("mvStorePicker"));
    auto *centre = new QHBoxLayout(this);
    centre->setContentsMargins(24, 40, 24, 24);
    auto *columnBox = new QWidget(this);
    columnBox->setMaximumWidth(kPickerColumnWidth);
    // The 1 : 100 : 1 stretch gives the column nearly the whole width until it reaches its maximum
    // of 520; beyond that the side stretches share the rest and centre it.
    centre->addStretch(1);
    centre->addWidget(columnBox, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(columnBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Starts empty; the session view at the end of the constructor writes the text.
    m_greeting = singleLineLabel(QString(), 26, true, QStringLiteral("white"), columnBox);
    m_greeting->setWordWrap(true);
    column->addWidget(m_greeting);
    column->addSpacing(8);
    auto *line = singleLineLabel(QStringLiteral("Bạn muốn thực hiện thao tác nào hôm nay?"), 15, false,
                           QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.7)), columnBox);
    line->setWordWrap(true);
    column->addWidget(line);
    column->addSpacing(28);

    // Both branches add their part with stretch 1, so the buttons below stay at the bottom with or
    // without stores.
    if (m_stores.isEmpty()) {
        auto *empty = new QWidget(columnBox);
        auto *emptyColumn = new QVBoxLayout(empty);
        emptyColumn->setSpacing(12);
        emptyColumn->addStretch(1);
        auto *circle = new QLabel(empty);
        circle->setFixedSize(96, 96);
        circle->setAlignment(Qt::AlignCenter);
        setIconPixmap(circle, QStringLiteral("store"), Palette::translucent(Palette::white, 150), 44);
        // A radius of half the 96 side turns the square label into a circle.
        circle->setStyleSheet(QStringLiteral("background: " THEME_ALPHA(THEME_WHITE, 0.06) "; border-radius: 48px;"));
        emptyColumn->addWidget(circle, 0, Qt::AlignHCenter);
        auto *none = singleLineLabel(QStringLiteral("Bạn chưa tham gia quán nào"), 17, true, QStringLiteral("white"), empty);
        none->setAlignment(Qt::AlignHCenter);
        none->setWordWrap(true);
        emptyColumn->addWidget(none);
        auto *hint = singleLineLabel(QStringLiteral("Nhập mã kết nối hoặc tạo quán mới ở bên dưới."), 14, false,
                               QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.6)), empty);
        hint->setAlignment(Qt::AlignHCenter);
        hint->setWordWrap(true);
        emptyColumn->addWidget(hint);
        emptyColumn->addStretch(1);
        column->addWidget(empty, 1);
    } else {
        auto *caption = singleLineLabel(QStringLiteral("VÀO QUÁN ĐÃ CÓ"), 12, true, QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.55)),
                                  columnBox);
        QFont cf = caption->font();
        cf.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        caption->setFont(cf);
        column->addWidget(caption);
        column->addSpacing(12);
        auto *scroll = new QScrollArea(columnBox);
        scroll->setFrameShape(QFrame::NoFrame);
        // The list follows the width of the viewport, so it needs to scroll only up and down.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
        // The viewport and the list are left unfilled so that the gradient painted by the screen
        // shows through.
        scroll->viewport()->setAutoFillBackground(false);
        auto *list = new QWidget;
        list->setStyleSheet(QStringLiteral("background: transparent;"));
        auto *cards = new QVBoxLayout(list);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(12);
        for (const StoreMembership &m : m_stores) {
            auto *card = new StoreCard(m, list);
            cards->addWidget(card);
            // The membership is captured by value, so the handler does not depend on the loop
            // variable. The returned task is dropped, and choose guards itself against the
            // screen's end.
            connect(card, &QAbstractButton::clicked, this, [this, m] { choose(m); });
        }
        // Takes up the spare height, so a short list sits at the top.
        cards->addStretch(1);
        scroll->setWidget(list);
        // Has to come after setWidget, which turns the filling on for the widget it is given.
        list->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
    }
    column->addSpacing(20);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *join = new QPushButton(QStringLiteral("Kết nối quán"), columnBox);
    setButtonIcon(join, QStringLiteral("link"), Qt::white, 20);
    join->setObjectName(QStringLiteral("mvJoinButton"));
    join->setCursor(Qt::PointingHandCursor);
    join->setIconSize(QSize(20, 20));
    join->setStyleSheet(QStringLiteral("QPushButton#mvJoinButton { background: transparent; color: white;"
                                       " border: 1px solid " THEME_ALPHA(THEME_WHITE, 0.45) "; border-radius: 14px;"
                                       " min-height: 52px; " THEME_FONT_WEIGHTED(SUBTITLE, STRONG) " padding: 0 12px; }"));
    auto *create = new PrimaryButton(QStringLiteral("Tạo quán mới"), Palette::accent, columnBox);
    create->setObjectName(QStringLiteral("mvCreateButton"));
    create->setLeadingIcon(QStringLiteral("add"));
    buttons->addWidget(join, 1);
    buttons->addWidget(create, 1);
    column->addLayout(buttons);
    column->addSpacing(12);

    auto *signOut = new QPushButton(QStringLiteral("Đăng xuất tài khoản"), columnBox);
    setButtonIcon(signOut, QStringLiteral("logout"), Palette::translucent(Palette::white, 170), 18);
    signOut->setObjectName(QStringLiteral("mvSignOutButton"));
    signOut->setCursor(Qt::PointingHandCursor);
    signOut->setIconSize(QSize(18, 18));
    signOut->setStyleSheet(QStringLiteral("QPushButton#mvSignOutButton { background: transparent; border: none;"
                                          " color: " THEME_ALPHA(THEME_WHITE, 0.7) "; min-height: 40px; " THEME_FONT(BODY) ""
                                          " padding: 0 12px; }"));
    column->addWidget(signOut, 0, Qt::AlignHCenter);

    connect(join, &QPushButton::clicked, this, [this] {
        // The sheet may report back after the screen is gone, and the QPointer is null by then.
        QPointer<StorePickerScreen> self(this);
        showJoinStoreSheet(this, [self] {
            if (self) self->goHome();
        });
    });
    connect(create, &PrimaryButton::clicked, this, [this] {
        // As for joining: success leads home only while the screen still exists.
        QPointer<StorePickerScreen> self(this);
        showCreateStoreSheet(this, [self] {
            if (self) self->goHome();
        });
    });
    // The local button of the same name hides the method, so it needs `this->`.
    connect(signOut, &QPushButton::clicked, this, [this] { this->signOut(); });

    // Comes after the layout because its callback writes to m_greeting. Without a session the name
    // is left empty.
    m_sessionView = std::make_unique<ProviderView>([this](Ref &ref) {
        const auto &session = ref.watch(sessionProvider);
        m_greeting->setText(QStringLiteral("Xin chào, ") + (session ? session->displayName : QString()) +
                            QStringLiteral("!"));
    }, m_container);
}

// The unique_ptr to ProviderView deletes its object here, where that type is complete.
StorePickerScreen::~StorePickerScreen() = default;

QString StorePickerScreen::greeting() const { return m_greeting->text(); }

QWidget *StorePickerScreen::cardFor(const QString &storeId) const {
    // Searches nested children too, since the cards sit inside the scroll area. Null when no card
    // has this id, as with an empty list.
    return findChild<QWidget *>(QStringLiteral("storeCard:") + storeId);
}

QCoro::Task<std::optional<QString>> StorePickerScreen::promptPassword(QWidget *context, QString storeName) {
    // The leading :: picks the free function; without it the name would resolve to this member.
    return ::promptPassword(context, QStringLiteral("Xác thực chọn ") + storeName,
                            QStringLiteral("Nhập mật khẩu tài khoản"), true);
}

void StorePickerScreen::goHome() {
    // Without a navigator above the screen nothing happens.
    if (AppNavigator *nav = AppNavigator::of(this)) nav->pushReplacementNamed(QStringLiteral("/home"));
}

// The membership is taken by value because a coroutine copies such parameters into its frame,
// where they outlast the click that started it.
QCoro::Task<> StorePickerScreen::choose(StoreMembership membership) {
    const AwaitGuard guard(this);
    // Local references, so that code after an await can reach the services without going through
    // `this`, which may be gone. The container itself has to outlive the call.
    ProviderContainer &providers = m_container;
    UserAuthService &auth = appServices(providers).userAuth();
    std::optional<StoreMembership> chosen;
    // Straight after a login, and with no JWT configured, the service confirms the choice without
    // a password. In all other cases the person has to type it.
    if (m_postLogin && !auth.jwt().isConfigured()) {
        chosen = co_await auth.selectStoreAfterLogin(membership);
        if (!chosen) {
            // The guard covers only the message; the choice has failed whether or not the screen
            // is still there to say so.
            if (guard) {
                SnackBar::show(this,
                               QStringLiteral("Không thể xác minh quyền vào quán trên Supabase. Vui lòng đăng nhập lại."),
                               SnackBar::Kind::Error, 4s);
            }
            co_return;
        }
    } else {
        const std::optional<QString> password = co_await promptPassword(this, membership.storeName);
        // A cancelled prompt or an empty password ends the attempt without a message and leaves
        // the session as it was.
        if (!guard || !password || password->isEmpty()) co_return;
        const std::optional<SessionData> saved = co_await auth.getCurrentSession();
        // Without a saved session the phone is passed on as an empty string.
        const QString phone = saved ? saved->phone : QString();
        const bool switched = co_await auth.selectStore(membership, *password, phone);
        if (!switched) {
            if (guard) {
                SnackBar::show(this, QStringLiteral("Xác thực đổi quán thất bại. Vui lòng kiểm tra lại mật khẩu."),
                               SnackBar::Kind::Error, 4s);
            }
            co_return;
        }
        // selectStore answers only yes or no, so the tapped membership is used. The other path
        // uses the one the service returned.
        chosen = membership;
    }
    // Not guarded: the store has been accepted, so the session takes it even if the screen has
    // closed meanwhile. It comes before goHome so that the home page finds the new store.
    co_await providers.notifier(sessionProvider).updateStore(*chosen);
    if (guard) goHome();
}

QCoro::Task<> StorePickerScreen::signOut() {
    const AwaitGuard guard(this);
    // Holds the exception until the guard has been tested, as a message needs a living screen.
    std::exception_ptr failure;
    try {
        co_await m_container.notifier(sessionProvider).clear();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard) co_return;
    // If clearing fails the person stays here with the error and can try again.
    if (failure) {
        SnackBar::show(this, errorText(failure, ErrorForm::Full, QString()), SnackBar::Kind::Error);
        co_return;
    }
    if (AppNavigator *nav = AppNavigator::of(this)) {
        // The predicate is false for every route, so none is kept and going back cannot lead to a
        // page of the old session.
        nav->pushNamedAndRemoveUntil(QStringLiteral("/auth"), [](const QString &) { return false; });
    }
}

void StorePickerScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // 1.6 of the longer side is more than the diagonal, so the gradient covers the whole window.
    // At 1000 x 600 the radius is 1600, the blend ends at 800 from the corner, and the rest is one
    // flat colour.
    QRadialGradient g(QPointF(0, 0), 1.6 * qMax(width(), height()));
    g.setColorAt(0, Palette::inkBandEnd);
    g.setColorAt(0.5, Palette::brandNight);
    g.setColorAt(1, Palette::brandNight);
    p.fillRect(rect(), g);
}
