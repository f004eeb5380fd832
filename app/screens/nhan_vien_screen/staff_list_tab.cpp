/*
 * Shows the store's staff as cards that can be searched and filtered, and keeps them current.
 * Realtime events, a 30-second timer, the pull gesture and changes made in the detail sheet all
 * lead to reload, which invalidates the staff provider. The provider view then runs build, which
 * copies the data into members, and render redraws chips and cards from those. Widgets are
 * replaced at each render, while the fades are kept by chip key or member id, so a colour change
 * carries on across a redraw.
 */
#include "screens/nhan_vien_screen/staff_list_tab.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/store_roles_provider.h"
#include "core/services/realtime_channel.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/staff_sync_service.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "screens/nhan_vien_screen/nhan_vien_providers.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"
#include "screens/nhan_vien_screen/staff_detail_sheet.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/fade_switch.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/scrolled_content.h"
#include "shared/widgets/clamped_label.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/pull_to_refresh.h"

using namespace nhan_vien;
using namespace std::chrono_literals;

namespace {

// Leaves a realtime channel without holding up the caller. The shared pointers are held by value,
// so service and channel live until the removal ends, even after the tab is gone. Errors are
// swallowed because the destructor that starts this awaits no result. A null channel or client
// means there is nothing to do.
QCoro::Task<> leave(std::shared_ptr<SupabaseService> supabase, std::shared_ptr<RealtimeChannel> channel) {
    try {
        if (supabase && supabase->client() && channel) co_await supabase->client()->removeChannel(channel);
    } catch (...) {
    }
}

constexpr auto kFade = 300ms;

// A radius of 4 on the 8-pixel label makes a full circle.
QString dotStyle(const QColor &c) {
    return QStringLiteral("QLabel#staffDot { background:%1; border-radius:4px; }").arg(c.name(QColor::HexArgb));
}

// The share runs from 0, unselected, to 1, selected, and blends border, text and fill. At 0.5 the
// fill has opacity 0.06 and the border is still 1 px, as it widens above the half. Bold is passed
// separately, so the weight switches at once while the colours fade.
QString chipStyle(const QColor &c, double selected, bool bold) {
    const QColor border = mixColours(Palette::border, c, selected);
    const QColor ink = mixColours(Palette::textHint, c, selected);
    return QStringLiteral("QPushButton { min-height:32px; max-height:32px; padding:0 12px; border-radius:16px; background:%1;"
                          " border:%2px solid %3; color:%4; " THEME_FONT(LABEL) " %5}")
        .arg(cssRgbaShareFloor(c, 0.12 * selected), selected > 0.5 ? QStringLiteral("1.5") : QStringLiteral("1"), border.name(), ink.name(),
             bold ? QStringLiteral("font-weight:bold; ") : QString());
}

// Builds one card and hands its status dot out through dotOut, which must not be null, so the
// caller can repaint the dot later. The receiver is the context of both connections: once it is
// destroyed, taps no longer call open.
QWidget *staffCard(const StaffMember &m, const RoleBadge &badge, bool mayManage, const QColor &dotColour, QLabel **dotOut,
                   QObject *receiver, std::function<void()> open) {
    const bool unassigned = isUnassignedStaff(m);
    const QColor colour = storedColour(badge.color);
    auto *card = new TapFrame;
    card->setObjectName(QStringLiteral("staffCard"));
    card->setProperty("memberId", m.id);
    card->setStyleSheet(unassigned ? QStringLiteral("QFrame#staffCard { background:" THEME_STAFF_UNASSIGNED_FILL "; border:2px solid " THEME_ALPHA(THEME_STAFF_UNASSIGNED, 153) ";"
                                                    " border-radius:14px; }")
                                   : QStringLiteral("QFrame#staffCard { background:white; border:1px solid " THEME_DIVIDER "; border-radius:14px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(unassigned ? 14 : 8);
    shadow->setOffset(0, 2);
    shadow->setColor(unassigned ? Palette::translucent(Palette::staffUnassigned, 46) : Palette::translucent(Palette::shade, 13));
    card->setGraphicsEffect(shadow);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 12, 0);
    row->setSpacing(12);
    auto *strip = new QFrame;
    strip->setFixedWidth(4);
    // The strip lets mouse events through, so a press on it reaches the card.
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    strip->setStyleSheet(QStringLiteral("background:%1; border:none; border-radius:2px;").arg(colour.name()));
    row->addWidget(strip);
    auto *avatar = text(initial(m.name), TextSize::headlineSmall, colour, true);
    avatar->setObjectName(QStringLiteral("staffAvatar"));
    avatar->setFixedSize(52, 52);
    avatar->setAlignment(Qt::AlignCenter);
    // The new rules are appended because setStyleSheet replaces the whole sheet, and the font and
    // colour set by text would be lost.
    avatar->setStyleSheet(avatar->styleSheet() + QStringLiteral("background:%1; border-radius:26px;").arg(cssRgbaShareFloor(colour, 0.12)));
    if (unassigned) {
        QLabel *mark = text(QStringLiteral("!"), TextSize::caption, Qt::white, true);
        // The mark is a child of the avatar outside any layout, so it can overlap the circle and
        // is placed by hand.
        mark->setParent(avatar);
        mark->setObjectName(QStringLiteral("unassignedMark"));
        mark->setAlignment(Qt::AlignCenter);
        mark->setFixedSize(18, 18);
        mark->setStyleSheet(mark->styleSheet() + QStringLiteral("background:" THEME_STAFF_UNASSIGNED "; border:2px solid white; border-radius:9px;"));
        // At 34, 34 the 18-pixel mark ends at 52, flush with the avatar's lower right corner.
        mark->move(52 - 18, 52 - 18);
    }
    row->addWidget(avatar);
    auto *col = new QVBoxLayout;
    col->setContentsMargins(0, 10, 0, 10);
    col->setSpacing(3);
    // At most two lines, a longer name ending in "…".
    auto *name = new ClampedLabel(m.name + (unassigned ? QStringLiteral("  ⚡ MỚI") : QString()), 2);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    name->setStyleSheet(QStringLiteral("color:%1; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " background:transparent;").arg(Palette::neutralInk.name(QColor::HexArgb)));
    name->setObjectName(QStringLiteral("staffName"));
    col->addWidget(name);
    QLabel *phone = m.phone.isEmpty() ? text(QStringLiteral("Chưa cập nhật SĐT"), TextSize::small, Palette::textHint) : text(m.phone, TextSize::small, Palette::textHint);
    if (m.phone.isEmpty()) phone->setStyleSheet(phone->styleSheet() + QStringLiteral("font-style:italic;"));
    col->addWidget(phone);
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    auto *dot = new QLabel;
    dot->setObjectName(QStringLiteral("staffDot"));
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(dotStyle(dotColour));
    *dotOut = dot;
    statusRow->addWidget(dot, 0, Qt::AlignVCenter);
    QLabel *status = text(m.isClockedIn ? QStringLiteral("Đang làm ca") : QStringLiteral("Chưa vào ca"), TextSize::small,
                          m.isClockedIn ? Palette::positiveBright : Palette::textHint);
    status->setObjectName(QStringLiteral("staffStatus"));
    statusRow->addWidget(status);
    statusRow->addStretch(1);
    col->addLayout(statusRow);
    row->addLayout(col, 1);
    // The grant button takes the badge's place only for an unassigned member seen by someone who
    // may manage. Other viewers get the badge for that member too.
    if (unassigned && mayManage) {
        QPushButton *grant = flatButton(QStringLiteral("✎ Cấp quyền"), Palette::staffUnassigned, 32, true);
        grant->setObjectName(QStringLiteral("grantButton"));
        // This connection copies open, and it must come before the move into the card's connection
        // below. Button and card both lead to the same sheet.
        QObject::connect(grant, &QPushButton::clicked, receiver, open);
        row->addWidget(grant, 0, Qt::AlignVCenter);
    } else {
        QLabel *p = pill(badge.label, colour);
        p->setObjectName(QStringLiteral("staffBadge"));
        row->addWidget(p, 0, Qt::AlignVCenter);
    }
    QObject::connect(card, &TapFrame::tapped, receiver, std::move(open));
    card->setMinimumHeight(76);
    return card;
}

}  // namespace

// The widgets come first and the provider view after them, because build draws into the chip row,
// the list and the pull gesture. Channels and timer follow last.
StaffListTab::StaffListTab(ProviderContainer &container, bool mayManage, QWidget *parent)
    : QWidget(parent), m_container(container), m_mayManage(mayManage) {
    setObjectName(QStringLiteral("staffListTab"));
    // The tab keeps its own share of the service, so the destructor can still leave the channels
    // through it.
    m_supabase = appServices(container).supabasePtr();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(16, 12, 16, 0);
    v->setSpacing(10);

    auto *searchRow = new QFrame;
    searchRow->setObjectName(QStringLiteral("staffSearchBox"));
    searchRow->setStyleSheet(QStringLiteral("QFrame#staffSearchBox { background:white; border:1px solid " THEME_BORDER "; border-radius:12px; }"));
    auto *sh = new QHBoxLayout(searchRow);
    sh->setContentsMargins(12, 2, 6, 2);
    sh->addWidget(text(QStringLiteral("🔍"), TextSize::body, Palette::textHint));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("staffSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm theo tên hoặc SĐT..."));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { border:none; background:transparent; " THEME_FONT(BODY) " min-height:36px; }"));
    sh->addWidget(m_search, 1);
    m_clear = flatButton(QString(), Palette::textHint, 28);
    setIconOnly(m_clear, QStringLiteral("close"), Palette::textHint, 18);
    m_clear->setObjectName(QStringLiteral("staffSearchClear"));
    m_clear->hide();
    sh->addWidget(m_clear);
    v->addWidget(searchRow);
    // Each change of the text filters the members already held; no new fetch is made.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_search_text = t;
        m_clear->setVisible(!t.isEmpty());
        render();
    });
    // Clearing goes through textChanged, which also resets the filter text, hides this button and
    // redraws.
    connect(m_clear, &QPushButton::clicked, this, [this] { m_search->clear(); });

    auto *chipScroll = new QScrollArea;
    chipScroll->setObjectName(QStringLiteral("staffChipScroll"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFixedHeight(44);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:transparent; }"));
    m_chips = new QWidget;
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(8);
    chipScroll->setWidget(m_chips);
    v->addWidget(chipScroll);

    m_list = new QScrollArea;
    m_list->setObjectName(QStringLiteral("staffList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:transparent; }"));
    v->addWidget(m_list, 1);
    // The pull only starts the reload. Its indicator is ended in build, once the provider is no
    // longer loading.
    m_pull = new PullToRefresh(m_list, [this] { reload(); });

    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
    const QPointer<StaffListTab> self(this);
    // Queued, so the channels are joined from the event loop after the constructor has returned.
    QMetaObject::invokeMethod(this, [self] { if (self) self->subscribe(); }, Qt::QueuedConnection);
    // The timer works without realtime, so the list is still refreshed when joining the channels
    // fails. Its callback holds a QPointer instead of this, and the destructor cancels it.
    m_timer = Clock::periodic(30s, [self] {
        if (self) self->reload();
    });
}

// The timer and the view are stopped first, so neither calls back into a tab being torn down. The
// channels are then left in the background; one that was not joined is null and is skipped.
StaffListTab::~StaffListTab() {
    if (m_timer) m_timer->cancel();
    m_view.reset();
    leave(m_supabase, m_shiftsChannel);
    leave(m_supabase, m_syncChannel);
}

// The right to manage is read as cards are drawn, so a change needs a redraw but no reload.
void StaffListTab::setMayManage(bool mayManage) {
    if (mayManage == m_mayManage) return;
    m_mayManage = mayManage;
    render();
}

// Marks the provider's data as stale and fetches nothing itself; the new state arrives through
// build.
void StaffListTab::reload() { m_container.invalidate(staffListProvider); }

// Watching both providers makes a change in either one run this again. The values are copied into
// members because render is also called outside a build, for a search, a chip or a change of
// rights.
void StaffListTab::build(Ref &ref) {
    const AsyncValue<QList<StaffMember>> &list = ref.watch(staffListProvider);
    // A value at hand wins over an error. When a later load fails without one, the earlier members
    // and m_loaded stay as they are, so render goes on showing the old list and not the error.
    if (const QList<StaffMember> *members = list.valueOrNull()) {
        m_members = *members;
        m_loaded = true;
        m_error.clear();
    } else if (list.hasError()) {
        m_error = errorText(list.error());
    }
    // A build in the middle of loading leaves the pull indicator running; a value or a failure
    // ends it.
    if (!list.isLoading()) m_pull->finish();
    const AsyncValue<QList<StoreRole>> &roles = ref.watch(storeRolesProvider);
    // The roles may come later than the staff or fail. Until then the last known ones, at first an
    // empty list, are used and the cards are drawn all the same.
    if (const QList<StoreRole> *r = roles.valueOrNull()) m_roles = *r;
    render();
}

// Rebuilds the row from the current members and roles. The button and colour maps are emptied with
// it, but the fades are kept, since they remember how far each chip's colour change has come.
void StaffListTab::renderChips() {
    clearLayout(m_chipRow);
    m_chipButtons.clear();
    m_chipColours.clear();
    for (const FilterChip &chip : filterChips(m_members, m_roles)) {
        const bool selected = chip.key == m_filterKey;
        const QString key = chip.key;
        auto *b = new QPushButton(chip.label);
        b->setObjectName(QStringLiteral("filterChip"));
        b->setProperty("iconName", iconName(chip.icon));
        b->setIconSize(QSize(16, 16));
        b->setProperty("chipKey", key);
        b->setProperty("selected", selected);
        b->setCursor(Qt::PointingHandCursor);
        m_chipButtons.insert(key, b);
        m_chipColours.insert(key, storedColour(chip.color));
        std::shared_ptr<FadeSwitch> &fade = m_chipFades[key];
        // A chip seen for the first time starts in its present state and does not fade in. The
        // callback captures the key, not the button, so a running fade paints whichever button now
        // stands for that key.
        if (!fade) fade = std::make_shared<FadeSwitch>(selected, kFade, [this, key] { paintChip(key); });
        fade->set(selected);
        // The new button has no style or icon yet, and a fade that is already at rest may not call
        // back, so it is painted once here.
        paintChip(key);
        connect(b, &QPushButton::clicked, this, [this, key] {
            // Tapping the chip already chosen changes nothing and does not clear the filter.
            if (m_filterKey == key) return;
            m_filterKey = key;
            // The redraw is queued because it replaces the chip row, including the button whose
            // clicked signal is still being handled.
            QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
        });
        m_chipRow->addWidget(b);
    }
    // The stretch takes the spare width, so a few chips stay together on the left.
    m_chipRow->addStretch(1);
}

// Draws one of four states: loading, failed, empty or the cards. It works from members alone, so
// it can be called at any time after the constructor has made the widgets.
void StaffListTab::render() {
    renderChips();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("staffListContent"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 4, 0, 24);
    v->setSpacing(10);
    m_shown.clear();
    // Emptied before the old content goes, so a fade step finds no entry for a dot that is being
    // replaced and skips it.
    m_dots.clear();
    m_pull->setEnabled(false);  // no pull-down over the loading, failed or empty list
    if (!m_loaded) {
        QWidget *l = nullptr;
        // Nothing loaded and no error means the first load is still running.
        if (m_error.isEmpty()) {
            l = new ClockSpinner;
            l->setObjectName(QStringLiteral("staffLoading"));
        } else {
            QLabel *error = text(QStringLiteral("Lỗi: ") + m_error, TextSize::body, Palette::danger);
            error->setObjectName(QStringLiteral("staffError"));
            error->setAlignment(Qt::AlignCenter);
            l = error;
        }
        v->addStretch(1);
        v->addWidget(l, 0, Qt::AlignCenter);
        v->addStretch(1);
    } else {
        // The chosen chip and the search text are applied together to the full list, which itself
        // stays untouched.
        m_shown = visibleMembers(m_members, m_filterKey, m_search_text);
        m_pull->setEnabled(!m_shown.isEmpty());
        if (m_shown.isEmpty()) {
            v->addStretch(1);
            QLabel *icon = text(QStringLiteral("🔎"), TextSize::hero, Palette::textHint);
            icon->setAlignment(Qt::AlignCenter);
            v->addWidget(icon);
            // An empty store and a search without matches get different texts. The joining hint
            // below belongs to the first case and to those who may manage.
            QLabel *empty = text(m_members.isEmpty() ? QStringLiteral("Chưa có nhân viên nào")
                                                     : QStringLiteral("Không tìm thấy kết quả"),
                                 TextSize::bodyLarge, Palette::textHint, true);
            empty->setObjectName(QStringLiteral("staffEmpty"));
            empty->setAlignment(Qt::AlignCenter);
            v->addWidget(empty);
            if (m_members.isEmpty() && m_mayManage) {
                QLabel *hint = text(QStringLiteral("Nhân viên quét mã QR hoặc nhập mã quán để tham gia"), TextSize::label, Palette::textHint);
                hint->setAlignment(Qt::AlignCenter);
                hint->setWordWrap(true);
                v->addWidget(hint);
            }
            v->addStretch(2);
        } else {
            const RoleResolver resolver(m_roles);
            for (const StaffMember &m : m_shown) {
                // The click handler outlives this loop, and m_shown is refilled at the next
                // render, so it needs its own copy and not a reference.
                const StaffMember member = m;
                const QString id = m.id;
                std::shared_ptr<FadeSwitch> &fade = m_dotFades[id];
                // As with the chips, a member's first dot appears in its final colour. When a
                // later load finds the member clocked in, set starts the fade from the hint colour
                // to green.
                if (!fade) fade = std::make_shared<FadeSwitch>(m.isClockedIn, kFade, [this, id] { paintDot(id); });
                fade->set(m.isClockedIn);
                QLabel *dot = nullptr;
                // The dot is drawn at the fade's current value. If a redraw falls halfway through
                // a fade, the new dot starts from the half-mixed colour instead of jumping to an
                // end.
                v->addWidget(staffCard(m, resolver.memberBadge(m), m_mayManage, mixColours(Palette::textHint, Palette::positiveBright, fade->value()), &dot, this,
                                       [this, member] { openDetail(member); }));
                m_dots.insert(id, dot);
            }
            v->addStretch(1);
        }
    }
    replaceScrolledContent(m_list, content);
}

// Joins the store's realtime channels once. Without a store id or a client there is nothing to
// join, and a shifts channel already held means this has run before.
void StaffListTab::subscribe() {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    const QString storeId = session ? session->storeId.value_or(QString()) : QString();
    SupabaseClient *client = m_supabase ? m_supabase->client() : nullptr;
    if (storeId.isEmpty() || !client || m_shiftsChannel) return;
    const QPointer<StaffListTab> self(this);
    // The payload is ignored: an event just says that something changed, and the whole list is
    // loaded again.
    const auto reloadIfShown = [self](const QJsonObject &) {
        if (self) self->reload();
    };
    try {
        auto shifts = client->channel(QStringLiteral("shifts:") + storeId);
        // The filter limits the row changes to this store, and "*" covers inserts, updates and
        // deletes.
        const QString filter = QStringLiteral("store_id=eq.") + storeId;
        shifts->onBroadcast(QStringLiteral("shift_changed"), reloadIfShown)
            .onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("store_members"), filter, reloadIfShown)
            .onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("staff_members"), filter, reloadIfShown);
        // The handlers are attached before the join, so that the subscription starts with them in
        // place. The member is set after it, so a throw up to here leaves it null.
        shifts->subscribe();
        m_shiftsChannel = shifts;
        // A device joins a topic once: where the session listens on the staff channel already, a
        // second join would close its listener. The member rows' changes above reload the list there.
        if (!m_container.notifier(sessionProvider).staffSync()) {
            auto sync = client->channel(QStringLiteral("staff_sync_") + storeId);
            for (const char *event : {"role_changed", "staff_removed", "staff_joined"})
                sync->onBroadcast(QString::fromLatin1(event), reloadIfShown);
            sync->subscribe();
            // Stays null when the session already has the staff channel, and the destructor then
            // leaves that channel alone.
            m_syncChannel = sync;
        }
    } catch (...) {
        // A failure is logged and goes no further; the tab still works through the timer and the
        // pull gesture.
        qDebug().noquote() << "[NhanVien] realtime: " + errorText(std::current_exception());
    }
}

// The callback lets the sheet report a change without knowing this tab. It tests the QPointer
// because the tab may be gone by the time it is called.
void StaffListTab::openDetail(const StaffMember &member) {
    const QPointer<StaffListTab> self(this);
    StaffDetailSheet::open(this, m_container, member, m_mayManage, [self] {
        if (self) self->reload();
    });
}

// Runs from renderChips and from the steps of a fade. A key whose chip is no longer in the row has
// no button, and the call then does nothing.
void StaffListTab::paintChip(const QString &key) {
    QPushButton *b = m_chipButtons.value(key);
    const std::shared_ptr<FadeSwitch> fade = m_chipFades.value(key);
    if (!b || !fade) return;
    b->setStyleSheet(chipStyle(m_chipColours.value(key), fade->value(), key == m_filterKey));
    // The style sheet's text colour does not reach the icon, so the icon is made anew with the
    // same mix as the label.
    b->setIcon(MaterialIconView::icon(b->property("iconName").toString(), mixColours(Palette::textHint, m_chipColours.value(key), fade->value()), 16));
}

// A member hidden by the filter keeps a fade but has no dot, so the lookup gives null and nothing
// is painted.
void StaffListTab::paintDot(const QString &memberId) {
    QLabel *dot = m_dots.value(memberId);
    const std::shared_ptr<FadeSwitch> fade = m_dotFades.value(memberId);
    if (dot && fade) dot->setStyleSheet(dotStyle(mixColours(Palette::textHint, Palette::positiveBright, fade->value())));
}
