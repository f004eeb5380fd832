/*
 * Chooses between a manager's three pages and a staff member's own task screen from the session,
 * and draws the first of those pages, the day's dashboard. OpsScreen::build() recreates the
 * content only when the manager answer flips; a tab press moves the SwipePages, whose
 * currentChanged comes back to markTab(). OpsManagerDashboard::build() copies three provider
 * values into members and render() redraws from those copies, which lets toggle() redraw without
 * any provider change. The handover card is one widget kept across redraws, so its ownership needs
 * care when clearing and in the destructor.
 */
#include "modules/ops/screens/ops_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/services/staff_service.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "modules/ops/providers/ops_providers.h"
#include "modules/ops/screens/ops_config_screen.h"
#include "modules/ops/widgets/ops_handover_card.h"
#include "modules/ops/screens/ops_report_screen.h"
#include "modules/ops/screens/ops_staff_screen.h"
#include "modules/ops/widgets/ops_ui.h"
#include "platform/haptics.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/swipe_pages.h"

using namespace opsui;

namespace {

// The dot before a role's name, in the role's colour.
QIcon roleDot(const QColor &color) {
    // A new pixmap's content is undefined, so it is made transparent first. The circle is inset by
    // 2 pixels to leave room for its smoothed edge; the role header shows the 24-pixel image at 12
    // by 12.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    return QIcon(pm);
}

// No session counts as not a manager. The isOwner flag is enough by itself; otherwise the role is
// brought to its canonical form first, so the comparison needs only two spellings.
bool isManager(const std::optional<SessionData> &s) {
    if (!s) return false;
    const QString role = StaffService::canonicalRole(s->role);
    return s->isOwner || role == QLatin1String("owner") || role == QLatin1String("manager");
}

// A flat button that looks like a text row. Role headers append to this style sheet, while staff
// rows replace it whole, so a change here does not reach the staff rows' style.
QPushButton *headerButton(const QString &text) {
    auto *b = new QPushButton(text);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{text-align:left;border:none;background:transparent;color:" THEME_INK ";padding:4px;}"));
    return b;
}

// Builds the sheet from the logs as they were handed over and watches no provider, so an open
// sheet keeps its figures when the logs change. The sheet has no parent yet; the caller passes it
// on to BottomSheetHost.
QWidget *checklistSheet(const QString &name, const QList<OpsDailyLogModel> &logs) {
    auto *sheet = new QFrame;
    QVBoxLayout *v = sheetSurface(sheet, QStringLiteral("opsChecklistSheet"));
    int done = 0;
    for (const OpsDailyLogModel &l : logs) done += l.isCompleted();
    v->addWidget(label((name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper()) + QStringLiteral("  ") + name, Palette::ink, TextSize::subtitle, true));
    v->addWidget(label(QStringLiteral("%1/%2 nhiệm vụ · %3%").arg(done).arg(logs.size()).arg(opsPercent(done, int(logs.size()))), Palette::textHint, TextSize::label));
    for (const OpsDailyLogModel &l : logs) {
        const QString icon = l.isCompleted() ? QStringLiteral("<span style='color:" THEME_POSITIVE_BRIGHT "'>✓</span> Hoàn thành")
                                             : (l.isMissed() ? QStringLiteral("<span style='color:" THEME_ALERT "'>✕</span> Bỏ sót")
                                                             : QStringLiteral("<span style='color:" THEME_CAUTION "'>○</span> Chưa làm"));
        QString text = icon + QStringLiteral(" · ") + l.templateId.left(8);
        // An absent and an empty note both add no second line. The note is escaped because the row
        // is forced to rich text below, where a '<' would start a tag.
        if (l.notes && !l.notes->isEmpty()) text += QStringLiteral("<br><span style='color:" THEME_TEXT_HINT "'>") + l.notes->toHtmlEscaped() + "</span>";
        QLabel *row = label(text, Palette::ink, TextSize::label);
        row->setTextFormat(Qt::RichText);
        v->addWidget(row);
    }
    return sheet;
}

}  // namespace

// The dashboard ---------------------------------------------------------------------------------

OpsManagerDashboard::OpsManagerDashboard(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("opsDashboard"));
    m_body = scrolledColumn(this, QStringLiteral("opsDashboardBody"));
    // Made once without a parent and reused by every render(); it gets a parent only when render()
    // first puts it into m_body.
    m_handoverCard = new OpsHandoverCard(container);
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, container);
}

// The view goes first so that no update can call build() during teardown. The card is deleted by
// hand only if it never reached the layout, as when the logs were still loading; once it has a
// parent, Qt deletes it with that parent, and a second delete would free it twice.
OpsManagerDashboard::~OpsManagerDashboard() {
    m_view.reset();
    if (m_handoverCard && !m_handoverCard->parent()) delete m_handoverCard;
}

// isHidden() asks about the widget itself and not its ancestors, so this also works while another
// tab covers the dashboard. Labels come first, then buttons, not in screen order.
QString OpsManagerDashboard::shownText() const {
    QStringList out;
    for (QLabel *l : findChildren<QLabel *>())
        if (!l->isHidden() && !l->text().isEmpty()) out << l->text();
    for (QPushButton *b : findChildren<QPushButton *>())
        if (!b->isHidden()) out << b->text();
    return out.join(u'\n');
}

// Looks for the name property because the button's text also holds counts and an arrow. Hidden
// buttons are skipped: after a redraw the cleared ones can still be children until they are
// deleted.
QPushButton *OpsManagerDashboard::roleHeader(const QString &name) const {
    for (QPushButton *b : findChildren<QPushButton *>(QStringLiteral("opsRoleHeader")))
        if (b->property("name").toString() == name && !b->isHidden()) return b;
    return nullptr;
}

// Staff rows exist only under an expanded role, so this gives null while that role is folded. A
// person with logs in two open roles has two rows, and the first found is returned.
QPushButton *OpsManagerDashboard::staffRow(const QString &name) const {
    for (QPushButton *b : findChildren<QPushButton *>(QStringLiteral("opsStaffRow")))
        if (b->property("name").toString() == name && !b->isHidden()) return b;
    return nullptr;
}

// Copies the three values into members so that render() can also run without a Ref, as toggle()
// needs. A change in any of the three brings a full redraw.
void OpsManagerDashboard::build(Ref &ref) {
    m_logs = ref.watch(opsLiveTodayLogsProvider);
    m_templates = ref.watch(opsTemplatesProvider);
    m_roles = ref.watch(opsStoreRolesProvider);
    render();
}

// Flips one group by its key; a key not seen before counts as folded, so the first press opens it.
// The state lives outside the widgets and survives each redraw.
void OpsManagerDashboard::toggle(const QString &key) {
    m_expanded[key] = !m_expanded.value(key, false);
    // Queued because render() clears away the very button whose click is being handled. With this
    // as the context, a pending call is dropped if the dashboard is destroyed first.
    QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
}

void OpsManagerDashboard::render() {
    const AsyncValue<QList<OpsDailyLogModel>> &logsValue = m_logs;
    const AsyncValue<QList<OpsTaskTemplateModel>> &templatesValue = m_templates;
    const AsyncValue<QList<OpsRoleModel>> &rolesValue = m_roles;
    // The predicate spares the handover card, so the one widget is put back further down instead
    // of being made anew.
    clearLayout(m_body, ClearedWidgets::hiddenThenDeleted, [this](QWidget *w) { return w == m_handoverCard; });
    // Only the logs hold the page back. This early return also skips rebuilt(), so the signal
    // tells of full redraws only.
    if (logsValue.isLoading()) {
        m_body->addWidget(spinner(), 0, Qt::AlignCenter);
        return;
    }
    // An empty list stands in wherever no value is available, so missing templates or roles do not
    // stop the dashboard.
    const QList<OpsDailyLogModel> logs = logsValue.valueOrNull() ? *logsValue.valueOrNull() : QList<OpsDailyLogModel>{};
    const QList<OpsTaskTemplateModel> templates = templatesValue.valueOrNull() ? *templatesValue.valueOrNull() : QList<OpsTaskTemplateModel>{};
    const QList<OpsRoleModel> roles = rolesValue.valueOrNull() ? *rolesValue.valueOrNull() : QList<OpsRoleModel>{};
    const OpsDashboardData d = opsDashboardOf(logs, templates, roles, Clock::nowLocal());
    const double pct = d.total ? double(d.completed) / d.total : 0.0;
    const bool done = pct >= 1.0 && d.total > 0;

    auto *hero = new QFrame;
    hero->setObjectName(QStringLiteral("opsHero"));
    hero->setStyleSheet(QStringLiteral("#opsHero{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);border-radius:16px;}")
                            .arg(done ? QStringLiteral(THEME_POSITIVE_DEEP) : QStringLiteral(THEME_INK), done ? QStringLiteral(THEME_POSITIVE_DARK) : QStringLiteral(THEME_STOCK_BAND_END)));
    auto *hv = new QVBoxLayout(hero);
    hv->setContentsMargins(16, 14, 16, 14);
    hv->addWidget(label(QStringLiteral("TỔNG QUAN HÔM NAY"), Palette::translucent(Palette::white, 170), TextSize::caption, true));
    auto *big = new QHBoxLayout;
    big->addWidget(label(QString::number(opsPercent(d.completed, d.total)) + QStringLiteral("% hoàn thành"), Qt::white, TextSize::displaySmall, true), 1);
    big->addWidget(icon(done ? QStringLiteral("emoji_events") : QStringLiteral("storefront"), Qt::white, 32));
    hv->addLayout(big);
    // Accent when finished, bright positive from 0.6, caution below: 3 of 5 is 0.6 and still
    // positive, 1 of 2 is caution.
    hv->addWidget(bar(pct, done ? Palette::accent : (pct >= 0.6 ? Palette::positiveBright : Palette::caution)));
    auto *pills = new QHBoxLayout;
    pills->addWidget(pill(QString::number(d.total) + QStringLiteral(" Tổng"), Palette::translucent(Palette::white, 153)));
    pills->addWidget(pill(QString::number(d.completed) + QStringLiteral(" Xong"), Palette::positiveBright));
    const int pending = d.total - d.completed - d.missed;
    if (pending >= 1) pills->addWidget(pill(QString::number(pending) + QStringLiteral(" Đang làm"), Palette::caution));
    if (d.missed > 0) pills->addWidget(pill(QString::number(d.missed) + QStringLiteral(" Bỏ sót"), Palette::alert));
    pills->addStretch();
    hv->addLayout(pills);
    m_body->addWidget(hero);

    if (!d.overdueNames.isEmpty()) {
        auto *alert = new QFrame;
        alert->setObjectName(QStringLiteral("opsOverdueAlert"));
        alert->setStyleSheet(QStringLiteral("#opsOverdueAlert{background:" THEME_DANGER_TINT ";border-radius:10px;}"));
        auto *ah = new QHBoxLayout(alert);
        ah->setContentsMargins(8, 8, 8, 8);
        ah->addWidget(iconLabel(QStringLiteral("warning"),
                                QString::number(d.overdueNames.size()) + QStringLiteral(" nhân viên có việc quá giờ: ") +
                                    d.overdueNames.join(QStringLiteral(", ")),
                                Palette::alert, TextSize::label, true));
        m_body->addWidget(alert);
    }
    m_body->addWidget(m_handoverCard);
    if (d.total == 0) {
        m_body->addWidget(icon(QStringLiteral("assignment"), Palette::textHint, 40), 0, Qt::AlignHCenter);
        m_body->addWidget(centred(label(QStringLiteral("Chưa có dữ liệu hôm nay"), Palette::ink, TextSize::bodyLarge, true)));
        m_body->addWidget(centred(label(QStringLiteral("Nhân viên chưa bắt đầu nhiệm vụ."), Palette::textHint, TextSize::label)));
    }
    if (!d.roles.isEmpty()) {
        m_body->addWidget(iconLabel(QStringLiteral("label"), QStringLiteral("Theo Vai Trò"), Palette::ink, TextSize::bodyLarge, true));
        for (const OpsDashboardRoleGroup &g : d.roles) {
            int completed = 0;
            for (const OpsDailyLogModel &l : g.logs) completed += l.isCompleted();
            const double p = g.logs.isEmpty() ? 0.0 : double(completed) / g.logs.size();
            QFrame *c = card();
            auto *cv = new QVBoxLayout(c);
            // The prefix keeps role keys and slot keys apart in the shared m_expanded.
            const QString key = QStringLiteral("role:") + g.key;
            const bool expanded = m_expanded.value(key, false);
            QPushButton *head = headerButton(QStringLiteral("%1   %2%   %3/%4   %5")
                                                 .arg(g.name)
                                                 .arg(opsPercent(completed, int(g.logs.size())))
                                                 .arg(completed)
                                                 .arg(g.logs.size())
                                                 .arg(expanded ? QStringLiteral("▲") : QStringLiteral("▼")));
            head->setObjectName(QStringLiteral("opsRoleHeader"));
            head->setIcon(roleDot(QColor::fromRgba(g.color)));
            head->setIconSize(QSize(12, 12));
            head->setProperty("dotColor", QColor::fromRgba(g.color));
            head->setProperty("name", g.name);
            head->setStyleSheet(head->styleSheet() + QStringLiteral("QPushButton{font-weight:bold;}"));
            cv->addWidget(head);
            cv->addWidget(bar(p, thresholdColor(p)));
            connect(head, &QPushButton::clicked, this, [this, key] { toggle(key); });
            if (expanded) {
                // QHash has no dependable order, so this list records each person's first
                // appearance: logs of B, A, B give the rows B and A, with two logs under B.
                QList<QString> order;
                QHash<QString, QPair<QString, QList<OpsDailyLogModel>>> byStaff;
                for (const OpsDailyLogModel &l : g.logs) {
                    // Logs without a staff id all fall under the one key x. The row's name comes
                    // from the first log of its id; later logs do not change it.
                    const QString id = l.staffId.value_or(QStringLiteral("x"));
                    if (!byStaff.contains(id)) {
                        order << id;
                        byStaff.insert(id, {l.staffName.value_or(QStringLiteral("?")), {}});
                    }
                    byStaff[id].second << l;
                }
                for (const QString &id : order) {
                    const auto &[name, staffLogs] = byStaff[id];
                    int sc = 0;
                    for (const OpsDailyLogModel &l : staffLogs) sc += l.isCompleted();
                    // Cannot divide by zero: an id enters byStaff together with its first log.
                    const double sp = double(sc) / staffLogs.size();
                    QPushButton *row = headerButton(QStringLiteral("(%1)  %2   %3/%4  ›")
                                                        .arg(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), name)
                                                        .arg(sc)
                                                        .arg(staffLogs.size()));
                    row->setObjectName(QStringLiteral("opsStaffRow"));
                    row->setProperty("name", name);
                    row->setStyleSheet(QStringLiteral("QPushButton{text-align:left;border:none;background:transparent;color:%1;padding:4px 12px;}")
                                           .arg(hex(thresholdColor(sp))));
                    cv->addWidget(row);
                    // name and staffLogs refer into byStaff, which is gone before a click can
                    // come, so the handler holds its own copies. The sheet therefore shows the
                    // logs of this redraw.
                    const QString staffName = name;
                    const QList<OpsDailyLogModel> sheetLogs = staffLogs;
                    connect(row, &QPushButton::clicked, this, [this, staffName, sheetLogs] {
                        Haptics::selectionClick();
                        BottomSheetHost::open(this, checklistSheet(staffName, sheetLogs));
                    });
                }
            }
            m_body->addWidget(c);
        }
    }
    if (!d.timeSlots.isEmpty()) {
        m_body->addWidget(iconLabel(QStringLiteral("schedule"), QStringLiteral("Timeline Hôm Nay"), Palette::ink, TextSize::bodyLarge, true));
        for (const OpsDashboardSlot &s : d.timeSlots) {
            int completed = 0;
            for (const OpsDashboardLog &e : s.entries) completed += e.log.isCompleted();
            const double p = double(completed) / s.entries.size();
            QFrame *c = card();
            auto *cv = new QVBoxLayout(c);
            const QString key = QStringLiteral("slot:") + s.key;
            const bool expanded = m_expanded.value(key, false);
            QPushButton *head = headerButton(QStringLiteral("%1   %2/%3   %4").arg(s.key).arg(completed).arg(s.entries.size())
                                                 .arg(expanded ? QStringLiteral("▲") : QStringLiteral("▼")));
            head->setObjectName(QStringLiteral("opsSlotHeader"));
            cv->addWidget(head);
            cv->addWidget(bar(p, thresholdColor(p)));
            connect(head, &QPushButton::clicked, this, [this, key] { toggle(key); });
            if (expanded)
                for (const OpsDashboardLog &e : s.entries) {
                    const QString icon = e.log.isCompleted() ? QStringLiteral("<span style='color:" THEME_POSITIVE_BRIGHT "'>✓</span>")
                                                             : (e.log.isMissed() ? QStringLiteral("<span style='color:" THEME_ALERT "'>✕</span>")
                                                                                 : QStringLiteral("<span style='color:" THEME_CAUTION "'>○</span>"));
                    // Title and staff name are escaped because they are set inside markup.
                    QLabel *row = label(icon + QStringLiteral(" <b>") + e.title.toHtmlEscaped() + QStringLiteral("</b><br><span style='color:" THEME_TEXT_HINT "'>") +
                                            e.staff.toHtmlEscaped() + QStringLiteral("</span>"),
                                        Palette::ink, TextSize::label);
                    row->setTextFormat(Qt::RichText);
                    cv->addWidget(row);
                }
            m_body->addWidget(c);
        }
    }
    m_body->addStretch();
    // Sent last, when the new widgets are all in the layout.
    emit rebuilt();
}

// The entry --------------------------------------------------------------------------------------

OpsScreen::OpsScreen(ProviderContainer &container, std::shared_ptr<SelfieCamera> camera, QWidget *parent)
    : QWidget(parent), m_container(container), m_camera(std::move(camera)) {
    setObjectName(QStringLiteral("opsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *top = new QFrame;
    top->setObjectName(QStringLiteral("opsTopBar"));
    top->setStyleSheet(QStringLiteral("#opsTopBar{background:" THEME_INK ";}"));
    auto *tv = new QVBoxLayout(top);
    tv->setContentsMargins(16, 10, 16, 0);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    // Only a page pushed from the home tile goes back; as the shell's tab it has nowhere to go.
    m_back = AppBar::backArrow(this, top);
    // Hidden until showEvent() knows whether the screen is a pushed page.
    m_back->hide();
    titleRow->addWidget(m_back);
    titleRow->addWidget(label(QStringLiteral("Vận Hành"), Qt::white, TextSize::titleLarge, true), 1);
    tv->addLayout(titleRow);
    m_subtitle = label(QString(), Palette::translucent(Palette::white, 180), TextSize::small);
    tv->addWidget(m_subtitle);
    m_tabBar = new QWidget;
    auto *tabs = new QHBoxLayout(m_tabBar);
    tabs->setContentsMargins(0, 4, 0, 0);
    // Names, icons and the pages added in build() share one index, so a new tab needs its entry in
    // all three at the same place.
    const QStringList names{QStringLiteral("Tổng Quan"), QStringLiteral("Cấu Hình"), QStringLiteral("Báo Cáo")};
    const QStringList icons{QStringLiteral("dashboard"), QStringLiteral("settings"), QStringLiteral("bar_chart")};
    for (int i = 0; i < names.size(); ++i) {
        auto *b = new QPushButton(names.at(i));
        b->setProperty("iconName", icons.at(i));
        b->setIconSize(QSize(18, 18));
        b->setObjectName(QStringLiteral("opsTab"));
        b->setMinimumHeight(40);
        b->setCursor(Qt::PointingHandCursor);
        tabs->addWidget(b, 1);
        m_tabs << b;
        connect(b, &QPushButton::clicked, this, [this, i] { setTab(i); });
    }
    tv->addWidget(m_tabBar);
    outer->addWidget(top);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_content, 1);
    m_side = new QFrame;
    m_side->setObjectName(QStringLiteral("opsSidePanel"));
    m_side->setFixedWidth(280);
    m_side->setStyleSheet(QStringLiteral("#opsSidePanel{background:" THEME_SURFACE ";border-left:1px solid " THEME_OPS_CARD_BORDER ";}"));
    auto *sv = new QVBoxLayout(m_side);
    QFrame *sideCard = card();
    auto *scv = new QVBoxLayout(sideCard);
    scv->addWidget(iconLabel(QStringLiteral("checklist"), QStringLiteral("Vận Hành"), Palette::ink, TextSize::bodyLarge, true));
    const auto row = [&](const QString &name, QLabel *value) {
        auto *h = new QHBoxLayout;
        h->addWidget(label(name, Palette::textHint, TextSize::label), 1);
        value->setWordWrap(false);
        h->addWidget(value);
        scv->addLayout(h);
    };
    m_sideRole = label(QString(), Palette::ink, TextSize::label, true);
    row(QStringLiteral("Vai trò"), m_sideRole);
    row(QStringLiteral("Module"), label(QStringLiteral("Check List"), Palette::accent, TextSize::label, true));
    row(QStringLiteral("Trạng thái"), label(QStringLiteral("Đang hoạt động"), Palette::success, TextSize::label, true));
    sv->addWidget(sideCard);
    sv->addStretch();
    body->addWidget(m_side);
    outer->addLayout(body, 1);
    // Stays hidden until resizeEvent() has a width to judge by.
    m_side->hide();
    // Comes after all the widgets, as build() writes to the subtitle, the side role, the tab bar
    // and the content layout.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, container);
}

// Ends the subscription while the child widgets still exist, so build() cannot run on a
// half-destroyed screen.
OpsScreen::~OpsScreen() { m_view.reset(); }

void OpsScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Asked at each show, because the constructor runs before the screen has been placed anywhere.
    m_back->setVisible(AppNavigator::isPushedPage(this));
}

bool OpsScreen::hasSidePanel() const { return !m_side->isHidden(); }
// Null for staff, whose tab bar is hidden, and for an index out of range, where value() returns a
// default null.
QPushButton *OpsScreen::tabButton(int index) const { return m_manager ? m_tabs.value(index) : nullptr; }
// -1 means there are no pages, as in the staff view.
int OpsScreen::currentTab() const { return m_stack ? m_stack->currentIndex() : -1; }

void OpsScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Strictly wider: at exactly kSidePanelAbove the panel stays hidden.
    m_side->setVisible(event->size().width() > kSidePanelAbove);
}

void OpsScreen::build(Ref &ref) {
    const std::optional<SessionData> session = ref.watch(sessionProvider);
    const bool manager = isManager(session);
    // A session change that leaves the manager answer as it was keeps the pages, and with them the
    // open tab and the chosen report day. m_built lets the first run through even if m_manager
    // already holds the same answer.
    if (m_built && manager == m_manager) return;
    m_built = true;
    m_manager = manager;
    // The old pages are on their way to deletion, so the pointers to them are cleared at once;
    // setTab() and currentTab() rely on m_stack being null when there are no pages.
    clearLayout(m_contentLayout, ClearedWidgets::deletedLater);
    m_stack = nullptr;
    m_dashboard = nullptr;
    m_config = nullptr;
    m_report = nullptr;
    m_staff = nullptr;
    m_subtitle->setText(manager ? QStringLiteral("Check List Công Việc") : QStringLiteral("Nhiệm Vụ Của Tôi"));
    m_sideRole->setText(manager ? QStringLiteral("Quản lý") : QStringLiteral("Nhân viên"));
    m_tabBar->setVisible(manager);
    if (manager) {
        m_stack = new SwipePages;
        m_dashboard = new OpsManagerDashboard(m_container);
        m_config = new OpsConfigScreen(m_container);
        m_report = new OpsReportScreen(m_container);
        m_stack->addPage(m_dashboard);
        m_stack->addPage(m_config);
        m_stack->addPage(m_report);
        // Connected after the pages are added, so nothing emitted while adding them reaches
        // markTab(); the first tab is painted by hand below.
        connect(m_stack, &SwipePages::currentChanged, this, [this](int index) { markTab(index); });
        m_contentLayout->addWidget(m_stack);
        markTab(0);
    } else {
        m_staff = new OpsStaffScreen(m_container, m_camera);
        m_contentLayout->addWidget(m_staff);
    }
}

// Moves the pages and leaves the painting to markTab(), which currentChanged calls, so a click and
// a swipe take the same path. Does nothing in the staff view.
void OpsScreen::setTab(int index) {
    if (m_stack) m_stack->setCurrentIndex(index);
}

// Repaints every tab, not only the two that changed, so it needs no memory of the previous index.
// Icons are made afresh because their colour is part of the image.
void OpsScreen::markTab(int index) {
    for (int i = 0; i < m_tabs.size(); ++i) {
        m_tabs.at(i)->setIcon(MaterialIconView::icon(m_tabs.at(i)->property("iconName").toString(),
                                                     i == index ? QColor(Qt::white) : Palette::translucent(Palette::white, 150), 18));
        m_tabs.at(i)->setStyleSheet(i == index ? QStringLiteral("QPushButton{color:white;font-weight:bold;border:none;"
                                                                 "border-bottom:3px solid " THEME_ACCENT ";background:transparent;}")
                                               : QStringLiteral("QPushButton{color:" THEME_ALPHA(THEME_WHITE, 150) ";border:none;background:transparent;}"));
    }
}
