/*
 * Draws the owner's view of roles, action permissions and shifts from watched providers. build()
 * copies their values and errors into members, and render() makes a complete new content widget
 * from these members. Edits do not change the lists here: a deleted shift or a closed role page
 * invalidates a provider, and the new value comes back through build(). What must outlast a redraw
 * is kept in the tab: the permission editor m_perms and the ids of opened cards in m_expanded.
 */
#include "screens/nhan_vien_screen/permissions_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/store_roles_provider.h"
#include "core/services/shift_config_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "screens/nhan_vien_screen/action_perms_section.h"
#include "screens/nhan_vien_screen/nhan_vien_providers.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"
#include "screens/nhan_vien_screen/shift_widgets.h"
#include "screens/nhan_vien_screen/role_manager_screen.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/scrolled_content.h"
#include "shared/widgets/snack_bar.h"

using namespace nhan_vien;

namespace {

// Builds one tappable role row. `receiver` is the connection's context object, so `open` is no
// longer called once that object is destroyed.
QWidget *roleRow(const StoreRole &r, QObject *receiver, std::function<void()> open) {
    const QColor c = storedColour(r.colorValue());
    auto *row = new TapFrame;
    row->setObjectName(QStringLiteral("roleRow"));
    row->setProperty("roleName", r.name);
    row->setStyleSheet(QStringLiteral("QFrame#roleRow { background:white; border:1px solid " THEME_DIVIDER "; border-radius:12px; }"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 12, 0);
    h->setSpacing(10);
    auto *strip = new QFrame;
    strip->setFixedWidth(4);
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    strip->setStyleSheet(QStringLiteral("background:%1; border:none;").arg(c.name()));
    h->addWidget(strip);
    // A role whose stored icon key is not in badgeIconKeys() is drawn with "badge".
    const QString icon = badgeIconKeys().contains(r.icon) ? r.icon : QStringLiteral("badge");
    QLabel *glyph = text(QString(), TextSize::titleLarge, c);
    glyph->setPixmap(MaterialIconView::pixmap(iconName(icon), c, 20, 2.0));
    glyph->setFixedSize(38, 38);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setStyleSheet(glyph->styleSheet() + QStringLiteral("background:%1; border-radius:8px;").arg(cssRgbaShareFloor(c, 0.15)));
    h->addWidget(glyph);
    auto *col = new QVBoxLayout;
    col->setContentsMargins(0, 10, 0, 10);
    col->setSpacing(4);
    col->addWidget(text(r.name, TextSize::bodyLarge, c, true));
    QLabel *count = text(moduleCountText(r.modules), TextSize::small, Palette::textHint);
    count->setObjectName(QStringLiteral("roleModuleCount"));
    col->addWidget(count);
    if (!r.modules.isEmpty()) {
        auto *chips = new QWidget;
        chips->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *flow = new FlowLayout(chips, 6);
        const QStringList texts = moduleChipTexts(r.modules);
        for (int i = 0; i < texts.size(); ++i) {
            // With more than five modules the last chip is grey instead of the role's colour: with
            // 7 modules the last text turns grey, with 5 all chips keep the colour.
            const bool more = r.modules.size() > 5 && i == texts.size() - 1;
            QLabel *chip = pill(texts[i], more ? Palette::textHint : c);
            chip->setObjectName(QStringLiteral("roleModuleChip"));
            flow->addWidget(chip);
        }
        col->addWidget(chips);
    }
    h->addLayout(col, 1);
    h->addWidget(pill(QStringLiteral("⚙ Chỉnh"), c), 0, Qt::AlignTop | Qt::AlignRight);
    QObject::connect(row, &TapFrame::tapped, receiver, std::move(open));
    return row;
}

}  // namespace

PermissionsTab::PermissionsTab(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("permissionsTab"));
    // Read once here because the editor below needs a store id at construction; build() watches
    // the session afterwards. No session or no store gives an empty id.
    const std::optional<SessionData> session = container.read(sessionProvider);
    m_storeId = session ? session->storeId.value_or(QString()) : QString();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("permissionsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:transparent; }"));
    v->addWidget(m_scroll);
    m_perms = new ActionPermsSection(container, m_storeId, this);
    // The editor is a child of the tab but outside its layout, so it stays hidden until render()
    // puts it below the roles.
    m_perms->hide();
    // Created last, because build() uses both m_perms and m_scroll and must not run before they
    // exist.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// The view goes first: its callback holds `this` and writes to the members, which must still exist
// while it can run.
PermissionsTab::~PermissionsTab() { m_view.reset(); }

void PermissionsTab::build(Ref &ref) {
    const std::optional<SessionData> session = ref.watch(sessionProvider);
    m_storeId = session ? session->storeId.value_or(QString()) : QString();
    const AsyncValue<QList<StoreRole>> &roles = ref.watch(storeRolesProvider);
    // A value wins over an error and clears the old one. With neither, the members keep their
    // state: a list that was shown stays up rather than giving way to the spinner, and an earlier
    // error stays until a value arrives.
    if (const QList<StoreRole> *r = roles.valueOrNull()) {
        m_roles = *r;
        m_rolesLoaded = true;
        m_rolesError.clear();
    } else if (roles.hasError()) {
        m_rolesError = errorText(roles.error());
    }
    const AsyncValue<QList<ShiftConfig>> &shifts = ref.watch(shiftConfigsProvider);
    // Shifts follow the same rules separately, so a failed shift load leaves the roles usable.
    if (const QList<ShiftConfig> *s = shifts.valueOrNull()) {
        m_shifts = *s;
        m_shiftsLoaded = true;
        m_shiftsError.clear();
    } else if (shifts.hasError()) {
        m_shiftsError = errorText(shifts.error());
    }
    m_perms->setRoles(m_roles);
    render();
}

void PermissionsTab::render() {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("permissionsContent"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(16, 14, 16, 100);
    v->setSpacing(12);
    // The editor survives redraws: it keeps its chosen role and switches. It waits in the tab,
    // hidden, until the new content takes it; without a parent it would show as a window.
    m_perms->setParent(this);
    // The order of the cases matters: an error hides roles loaded earlier, and the empty case is
    // reached only after a load, so "no roles" is not shown while the first answer is pending.
    if (!m_rolesError.isEmpty()) {
        QLabel *e = text(QStringLiteral("Lỗi: ") + m_rolesError, TextSize::body, Palette::danger);
        e->setAlignment(Qt::AlignCenter);
        // With the stretch added at the end of the method there is one part above the message and
        // two below, so it sits about a third down the free height.
        v->addStretch(1);
        v->addWidget(e);
        v->addStretch(1);
    } else if (!m_rolesLoaded) {
        auto *l = new ClockSpinner;
        l->setObjectName(QStringLiteral("rolesLoading"));
        v->addStretch(1);
        v->addWidget(l, 0, Qt::AlignCenter);
        v->addStretch(1);
    } else if (m_roles.isEmpty()) {
        v->addStretch(1);
        QLabel *shield = text(QStringLiteral("🛡"), 56, Palette::textHint);
        shield->setAlignment(Qt::AlignCenter);
        v->addWidget(shield);
        QLabel *none = text(QStringLiteral("Chưa có vai trò nào"), TextSize::subtitle, Palette::ink, true);
        none->setObjectName(QStringLiteral("noRolesText"));
        none->setAlignment(Qt::AlignCenter);
        v->addWidget(none);
        QLabel *hint = text(QStringLiteral("Nhấn \"Quản lý vai trò\" để tạo mới"), TextSize::label, Palette::textHint);
        hint->setAlignment(Qt::AlignCenter);
        v->addWidget(hint);
        v->addStretch(2);
    } else {
        auto *head = new QFrame;
        head->setObjectName(QStringLiteral("rolesHeader"));
        head->setStyleSheet(QStringLiteral("QFrame#rolesHeader { border-radius:14px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                           " stop:0 " THEME_INK ", stop:1 " THEME_INK_BAND_END_DEEP "); }"));
        auto *hv = new QVBoxLayout(head);
        hv->setContentsMargins(16, 12, 16, 12);
        QLabel *count = text(QStringLiteral("🛡 %1 vai trò đang hoạt động").arg(m_roles.size()), TextSize::subtitle, Qt::white, true);
        count->setObjectName(QStringLiteral("rolesCount"));
        hv->addWidget(count);
        hv->addWidget(text(QStringLiteral("Nhấn vào vai trò để chỉnh module"), TextSize::small, Palette::onInkMuted));
        v->addWidget(head);
        for (const StoreRole &r : m_roles) v->addWidget(roleRow(r, this, [this] { openRoleManager(); }));
        v->addWidget(m_perms);
        // The editor was hidden at construction and setParent() hides a widget too, so adding it
        // to the layout is not enough to make it visible.
        m_perms->show();

        auto *shiftHead = new QHBoxLayout;
        auto *titles = new QVBoxLayout;
        titles->setSpacing(0);
        titles->addWidget(text(QStringLiteral("🗓 Ca làm việc"), TextSize::subtitle, Palette::ink, true));
        titles->addWidget(text(QStringLiteral("Nhân viên ca nào thấy việc ca đó"), TextSize::small, Palette::textHint));
        shiftHead->addLayout(titles, 1);
        QPushButton *add = flatButton(QStringLiteral("+ Thêm ca"), Palette::sky, 32);
        add->setObjectName(QStringLiteral("addShift"));
        connect(add, &QPushButton::clicked, this, [this] { openShiftForm(std::nullopt); });
        shiftHead->addWidget(add);
        v->addLayout(shiftHead);
        if (!m_shiftsError.isEmpty()) {
            v->addWidget(text(QStringLiteral("Lỗi: ") + m_shiftsError, TextSize::label, Palette::danger));
        } else if (!m_shiftsLoaded) {
            auto *spinner = new ClockSpinner(28);
            spinner->setObjectName(QStringLiteral("shiftsLoading"));
            v->addWidget(spinner, 0, Qt::AlignCenter);
        } else if (m_shifts.isEmpty()) {
            QLabel *none = text(QStringLiteral("Chưa có ca nào. Nhấn \"Thêm ca\" để tạo."), TextSize::label, Palette::textHint);
            none->setObjectName(QStringLiteral("noShiftsText"));
            none->setStyleSheet(none->styleSheet() + QStringLiteral("border:1px solid " THEME_NEUTRAL_BORDER "; border-radius:10px; padding:12px;"));
            v->addWidget(none);
        } else {
            for (const ShiftConfig &s : m_shifts) {
                // A copy for the callbacks: `s` refers into m_shifts, which build() replaces while
                // the old card still exists.
                const ShiftConfig shift = s;
                ProviderContainer *c = &m_container;
                auto *card = new ShiftConfigCard(
                    m_container, s, m_storeId, [this, shift] { openShiftForm(shift); }, [this, shift] { deleteShift(shift); },
                    [c] { c->invalidate(shiftConfigsProvider); });
                // Restored before the signal is connected, so the handler answers later changes
                // only. Ids are remembered rather than cards, since a redraw makes new cards.
                if (m_expanded.contains(s.id)) card->setExpanded(true);
                const QString id = s.id;
                connect(card, &ShiftConfigCard::expandedChanged, this, [this, id](bool on) {
                    if (on) m_expanded.insert(id);
                    else m_expanded.remove(id);
                });
                v->addWidget(card);
            }
        }
    }
    v->addStretch(1);
    // Done last: by now the editor has moved into the new content, so it is not lost with the old
    // one.
    replaceScrolledContent(m_scroll, content);
}

void PermissionsTab::openRoleManager() {
    AppNavigator *nav = AppNavigator::of(this);
    auto *page = new RoleManagerScreen(m_container);
    ProviderContainer *container = &m_container;
    const std::weak_ptr<void> alive = container->lifetime();
    // Closing the page reloads the roles whether or not something was changed there. No context
    // object is given, so this also runs if the tab is gone by then. The page may even outlast the
    // container, so the raw pointer is used only while the weak one has not expired.
    QObject::connect(page, &QObject::destroyed, [container, alive] {
        if (!alive.expired()) container->invalidate(storeRolesProvider);
    });
    // Without a navigator nothing would take the parentless page, so it is deleted here; its
    // destroyed signal then reloads the roles as well.
    if (nav) nav->pushPage(page, QStringLiteral("/role_manager"));
    else page->deleteLater();
}

void PermissionsTab::openShiftForm(std::optional<ShiftConfig> shift) {
    ProviderContainer *c = &m_container;
    // An existing shift keeps its own store id, a new one (nullopt) gets the tab's. The id is
    // copied before the std::move below empties `shift`.
    const QString storeId = shift ? shift->storeId : m_storeId;
    ShiftFormSheet::open(this, m_container, storeId, std::move(shift), [c] { c->invalidate(shiftConfigsProvider); });
}

void PermissionsTab::deleteShift(const ShiftConfig &shift) {
    // The lambda captures nothing: its closure is gone after this statement, while parameters are
    // copied into the coroutine's frame. The id goes by value because `shift` belongs to a card's
    // callback, which a redraw may delete during the request.
    [](QPointer<PermissionsTab> self, SupabaseClient *client, ProviderContainer *container, std::weak_ptr<void> alive,
       QString id) -> QCoro::Task<> {
        const AwaitGuard guard(self);
        try {
            const ShiftConfigService shifts(client);
            co_await shifts.deleteShift(id);
        } catch (...) {
            const QString failure = errorText(std::current_exception());
            // Logged before the guard check, so a failure is recorded even when the tab was closed
            // meanwhile; the message to the user needs the tab.
            AppLogger::error(QStringLiteral("nhan_vien_screen"), QStringLiteral("Lỗi xoá ca làm việc: ") + failure, failure);
            if (!guard) co_return;
            if (self) SnackBar::show(self, QStringLiteral("Xoá ca thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error);
            co_return;
        }
        // The refresh depends on the container alone, so it happens even if the tab has closed. An
        // open tab drops the card when build() receives the new list.
        if (!alive.expired()) container->invalidate(shiftConfigsProvider);
    }(this, appServices(m_container).client(), &m_container, m_container.lifetime(), shift.id);
}
