/*
 * Shows a staff member's checklist for today and completes its tasks. Provider changes enter
 * through build, which copies them into members and calls render to redraw the whole column from
 * those members. User actions start coroutines that write through the repository and then
 * invalidate a provider, so that new data comes back by way of build instead of being patched into
 * the widgets. Each coroutine holds a guard on the screen and checks it after waiting, before it
 * touches members again. Two flags, m_ensurePending and m_ensuring, keep the creation of today's
 * logs to one run at a time.
 */
#include "modules/ops/screens/ops_staff_screen.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/ops/providers/ops_providers.h"
#include "modules/ops/repository/ops_repository.h"
#include "modules/ops/widgets/ops_handover_card.h"
#include "modules/ops/widgets/ops_ui.h"
#include "platform/haptics.h"
#include "platform/selfie_camera.h"
#include "platform/widgets/live_camera.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/pull_to_refresh.h"
#include "shared/widgets/snack_bar.h"

using namespace opsui;

namespace {

constexpr int kPhotoWidth = 800;
constexpr int kPhotoQuality = 50;

// A priority other than the two named, an empty one included, gets the calm colour, so a new
// priority value looks ordinary until it is added here.
QColor priorityStripe(const QString &p) {
    if (p == QLatin1String("critical")) return Palette::alert;
    if (p == QLatin1String("high")) return Palette::hotBright;
    return Palette::positiveBright;
}

// Accepts a null session, which gives the fallback name and an empty role. The badge is handed out
// through badgeOut but belongs to the returned box, so the pointer is good only as long as that
// box.
QWidget *progressHeader(const SessionData *s, const QString &date, int done, int total, const std::optional<ShiftConfig> &shift,
                        QLabel **badgeOut) {
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("opsProgress"));
    box->setStyleSheet(QStringLiteral("#opsProgress{background:" THEME_INK ";border-radius:16px;}"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(16, 14, 16, 14);
    auto *chips = new QHBoxLayout;
    const QString name = s && !s->displayName.isEmpty() ? s->displayName : QStringLiteral("Nhân viên");
    chips->addWidget(iconPill(QStringLiteral("waving_hand"), name, Qt::white));
    chips->addWidget(pill(opsRoleLabel(s ? s->role : QString()), Qt::white));
    if (shift) chips->addWidget(iconPill(QStringLiteral("schedule"), shift->name + QStringLiteral(" • ") + shift->timeLabel(), Qt::white));
    chips->addStretch();
    v->addLayout(chips);
    v->addWidget(label(date, Palette::translucent(Palette::white, 180), TextSize::small));
    v->addWidget(label(QStringLiteral("TIẾN ĐỘ HÔM NAY"), Palette::translucent(Palette::white, 160), TextSize::caption, true));
    auto *row = new QHBoxLayout;
    QLabel *figures = label(QStringLiteral("<span style='" THEME_FONT_WEIGHTED(DISPLAY, STRONG) "'>%1</span> / %2 nhiệm vụ").arg(done).arg(total),
                            Qt::white, TextSize::body);
    figures->setTextFormat(Qt::RichText);
    row->addWidget(figures, 1);
    // The total > 0 test keeps an empty checklist from counting as finished: 0 of 0 shows a
    // percentage, 3 of 4 does too, and 4 of 4 shows the completed badge.
    const bool allDone = total > 0 && done >= total;
    QLabel *badge = allDone ? pill(QStringLiteral("✓ Hoàn thành!"), Palette::accent) : pill(QString::number(opsPercent(done, total)) + u'%', Qt::white);
    badge->setObjectName(QStringLiteral("opsBadge"));
    row->addWidget(badge);
    v->addLayout(row);
    // With no tasks the bar gets 0.0 and the division by zero is skipped; 3 of 4 gives 0.75. The
    // cast to double is needed, as integer division would give 0 for every unfinished list.
    v->addWidget(bar(total ? double(done) / total : 0.0, allDone ? Palette::accent : Palette::positiveBright));
    *badgeOut = badge;
    return box;
}

// The key is the group's target time text and is shown as it stands. Only the one end-of-shift
// text gets the accent colour, by exact comparison, so a different spelling falls back to ink.
QWidget *groupHeader(const QString &key) {
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 8, 0, 0);
    const bool end = key == QStringLiteral("Cuối ca");
    h->addWidget(iconPill(QStringLiteral("schedule"), key, end ? Palette::stockAccent : Palette::ink));
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:" THEME_NEUTRAL_BORDER ";"));
    h->addWidget(line, 1);
    return w;
}

QWidget *bullets(const QString &description) {
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 2, 0, 0);
    v->setSpacing(3);
    for (const QString &b : opsDescriptionBullets(description)) v->addWidget(label(QStringLiteral("• ") + b, Palette::opsBulletText, TextSize::small));
    return w;
}

}  // namespace

OpsStaffScreen::OpsStaffScreen(ProviderContainer &container, std::shared_ptr<SelfieCamera> camera, QWidget *parent)
    : QWidget(parent), m_container(container), m_camera(std::move(camera)) {
    setObjectName(QStringLiteral("opsStaffScreen"));
    // A camera given by the caller wins, and one is made here only when none was passed. It gets
    // the same width and quality limits that completeWithPhoto later gives to toJpeg.
    if (!m_camera) m_camera = makeInstalledCamera(appServices(container).settings().attendanceTestImage(), {kPhotoWidth, kPhotoQuality});
    m_content = scrolledColumn(this, QStringLiteral("opsStaffList"), &m_scroll);
    m_content->setContentsMargins(16, 16, 16, 16);
    // Created once without a parent and reused by each render, so the card keeps its own state
    // when the list around it is rebuilt.
    m_handoverCard = new OpsHandoverCard(container);
    m_pull = new PullToRefresh(m_scroll, [this] { refresh(); });
    // Made last because build draws into m_content and uses m_handoverCard, and the ensureLogs it
    // may start calls m_pull, so all of these must exist before the view can call back.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, container);
}

OpsStaffScreen::~OpsStaffScreen() {
    // Dropped first so that no provider change can call build on a screen that is being torn down.
    m_view.reset();
    // The card gets a parent only when a render with logs puts it in the column. If the screen
    // closes while it still shows the spinner or an error, no parent would free it, so it is
    // deleted here; otherwise Qt's object tree does that.
    if (m_handoverCard && !m_handoverCard->parent()) delete m_handoverCard;
}

// Records the request before trying to run it. If the templates have not arrived or a run is in
// progress, nothing starts now and the flag stays set for a later build to pick up.
void OpsStaffScreen::refresh() {
    m_ensurePending = true;
    if (m_templates && !m_ensuring) detach(ensureLogs(), QStringLiteral("Ops ensure"));
}

void OpsStaffScreen::build(Ref &ref) {
    m_session = ref.watch(sessionProvider);
    m_logs = ref.watch(opsMyLogsProvider);
    // The last good list is kept apart from m_logs, so a reload or an error after the first
    // success leaves the old tasks on screen instead of falling back to a spinner. Templates below
    // are kept the same way.
    if (const auto *logs = m_logs.valueOrNull()) {
        m_lastLogs = *logs;
        m_haveLogs = true;
    }
    const AsyncValue<QList<OpsTaskTemplateModel>> &templates = ref.watch(opsMyTemplatesProvider);
    if (const auto *t = templates.valueOrNull()) m_templates = *t;
    const AsyncValue<QList<ShiftConfig>> &shifts = ref.watch(opsShiftConfigsProvider);
    // Unlike logs and templates, shifts are not remembered: with no value the list becomes empty
    // and the shift chip is left out of the header.
    m_shifts = shifts.valueOrNull() ? *shifts.valueOrNull() : QList<ShiftConfig>{};
    render();
    // Runs after render, so the screen is drawn before the work starts. It waits for templates
    // because ensureLogs creates logs from them, and the m_ensuring test stops a rebuild during a
    // run from starting a second one.
    if (m_ensurePending && m_templates && !m_ensuring) detach(ensureLogs(), QStringLiteral("Ops ensure"));
}

// Skips hidden buttons because render hides old widgets before they are deleted, so a stale button
// with the same title may still be among the children. Returns null for a completed task, which
// has no button, and the first match when titles repeat.
QPushButton *OpsStaffScreen::checkButton(const QString &title) const {
    for (QPushButton *b : findChildren<QPushButton *>(QStringLiteral("opsCheck")))
        if (b->property("title").toString() == title && !b->isHidden()) return b;
    return nullptr;
}

// Filters out hidden leftovers like checkButton, but also finds completed tasks, since each drawn
// task has a card.
TapFrame *OpsStaffScreen::taskCard(const QString &title) const {
    for (TapFrame *f : findChildren<TapFrame *>(QStringLiteral("opsTask")))
        if (f->property("title").toString() == title && !f->isHidden()) return f;
    return nullptr;
}

void OpsStaffScreen::render() {
    // Everything in the column is rebuilt except the handover card, which the predicate spares.
    clearLayout(m_content, ClearedWidgets::hiddenThenDeleted, [this](QWidget *w) { return w == m_handoverCard; });
    // These three point at widgets just cleared, so they are reset before any early return can
    // leave them dangling.
    m_badge = nullptr;
    m_banner = nullptr;
    m_handover = nullptr;
    if (!m_haveLogs) {
        // Reached only while no list has ever arrived; a later error does not replace tasks
        // already shown.
        if (m_logs.hasError()) m_content->addWidget(label(QStringLiteral("Lỗi: ") + m_logs.errorText(), Palette::alert, TextSize::body), 0, Qt::AlignCenter);
        else m_content->addWidget(spinner(), 0, Qt::AlignCenter);
        m_content->addStretch();
        return;
    }
    const QList<OpsDailyLogModel> &logs = m_lastLogs;
    // Lookup by template id, so that each log finds its title, time and priority without a scan.
    // It stays empty until templates have loaded.
    QHash<QString, OpsTaskTemplateModel> index;
    if (m_templates)
        for (const OpsTaskTemplateModel &t : *m_templates) index.insert(t.id, t);
    int done = 0;
    for (const OpsDailyLogModel &l : logs) done += l.isCompleted();
    const QDateTime now = Clock::nowLocal();
    std::optional<ShiftConfig> shift;
    for (const ShiftConfig &s : m_shifts)
        if (s.isCurrentShift(now)) {
            shift = s;
            // The first matching shift wins, so where shifts overlap the order of m_shifts decides
            // which one the header names.
            break;
        }
    // The fixed Vietnamese locale keeps the weekday name the same whatever the device language is.
    // Day and month have no leading zero, so 5 March 2024 ends in 5/3/2024.
    const QString date = QLocale(QStringLiteral("vi")).toString(now.date(), QStringLiteral("dddd, d/M/yyyy"));
    m_content->addWidget(progressHeader(m_session ? &*m_session : nullptr, date, done, int(logs.size()), shift, &m_badge));
    m_content->addWidget(m_handoverCard);

    // The hash has no order of its own, so keys holds each group name once and is what gets sorted
    // and walked.
    QList<QString> keys;
    QHash<QString, QList<std::pair<OpsTaskTemplateModel, OpsDailyLogModel>>> groups;
    int overdue = 0;
    for (const OpsDailyLogModel &l : logs) {
        const auto it = index.constFind(l.templateId);
        // A log without a loaded template has no title or time to draw and gets no card, though
        // the header's total, taken from all logs, still includes it.
        if (it == index.constEnd()) continue;
        // Tasks without a target time share one catch-all group.
        const QString key = it->targetTime.value_or(QStringLiteral("Khác"));
        if (!groups.contains(key)) keys << key;
        groups[key] << std::make_pair(*it, l);
        // Uses the same test and the same now as the card's late flag below, so the banner's
        // number agrees with the cards marked late.
        overdue += opsChecklistOverdue(l.status, it->targetTime, now);
    }
    if (overdue > 0) {
        m_banner = label(QStringLiteral("⚠ ") + QString::number(overdue) + QStringLiteral(" công việc đã quá giờ mục tiêu"), Palette::alert, TextSize::label, true);
        m_banner->setObjectName(QStringLiteral("opsOverdueBanner"));
        m_banner->setStyleSheet(m_banner->styleSheet() + QStringLiteral("background:" THEME_DANGER_TINT ";border-radius:10px;padding:8px;"));
        m_content->addWidget(m_banner);
    }
    // Drawing goes on after this message: the group loop has nothing to walk, and the handover
    // button is still added.
    if (logs.isEmpty()) {
        auto *empty = new QWidget;
        auto *ev = new QVBoxLayout(empty);
        ev->addWidget(icon(QStringLiteral("assignment"), Palette::textHint, 44), 0, Qt::AlignHCenter);
        ev->addWidget(label(QStringLiteral("Chưa có công việc nào"), Palette::ink, TextSize::subtitle, true), 0, Qt::AlignHCenter);
        QLabel *hint = label(QStringLiteral("Quản lý chưa thiết lập checklist.\nVui lòng liên hệ quản lý để cài đặt."), Palette::textHint, TextSize::label);
        hint->setAlignment(Qt::AlignCenter);
        ev->addWidget(hint);
        m_content->addWidget(empty);
    }
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return opsCompareTime(a, b) < 0; });
    for (const QString &key : keys) {
        m_content->addWidget(groupHeader(key));
        for (const auto &[t, l] : groups.value(key)) {
            const bool completed = l.isCompleted();
            const bool late = opsChecklistOverdue(l.status, t.targetTime, now);
            const bool hasDescription = t.description && !t.description->isEmpty();
            // Keyed by log id, not by widget, so an opened card stays open when a render replaces
            // it. Cards start closed.
            const bool expanded = m_expanded.value(l.id, false);
            auto *cardFrame = new TapFrame;
            cardFrame->setObjectName(QStringLiteral("opsTask"));
            cardFrame->setProperty("title", t.title);
            // Completed beats late, and late beats priority: a late "high" task has the alert
            // stripe, and once done it turns grey. The border also turns to alert for a missed
            // task, whose stripe keeps its priority colour unless it is late too.
            const QColor stripe = completed ? Palette::slateDisabled : (late ? Palette::alert : priorityStripe(t.priority));
            const QString border = completed ? QStringLiteral(THEME_NEUTRAL_BORDER)
                                             : (late || l.isMissed() ? hex(Palette::alert) : (expanded ? hex(Palette::positiveBright) : QStringLiteral(THEME_OPS_CARD_BORDER)));
            // Each arg call fills the lowest marker left, so the calls must stay in the order
            // background, width, border, stripe.
            cardFrame->setStyleSheet(QStringLiteral("#opsTask{background:%1;border:%2px solid %3;border-left:5px solid %4;border-radius:12px;}")
                                         .arg(completed ? QStringLiteral(THEME_NEUTRAL_FILL) : QStringLiteral("white"))
                                         .arg(expanded ? QStringLiteral("1.5") : QStringLiteral("1"))
                                         .arg(border, hex(stripe)));
            auto *row = new QHBoxLayout(cardFrame);
            row->setContentsMargins(12, 10, 10, 10);
            auto *col = new QVBoxLayout;
            col->setSpacing(3);
            QString titleText = t.title;
            if (hasDescription && !completed) titleText += expanded ? QStringLiteral("  ▲") : QStringLiteral("  ▼");
            QLabel *title = label(titleText, completed ? Palette::textHint : Palette::ink, TextSize::body, true);
            if (completed) title->setStyleSheet(title->styleSheet() + QStringLiteral("text-decoration:line-through;"));
            col->addWidget(title);
            if (hasDescription) {
                if (expanded) {
                    col->addWidget(bullets(*t.description));
                } else {
                    QLabel *d = label(*t.description, Palette::textHint, TextSize::small);
                    d->setWordWrap(false);
                    // With an ignored width the label no longer asks for room for its whole text,
                    // so a long description cannot push the column wider.
                    d->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                    // Line breaks become spaces to keep the preview on one line, which is cut to
                    // the viewport width less 140, but no lower than 120: a 400 px viewport gives
                    // 260, and a 200 px one gives 120. The width is taken at render time.
                    d->setText(d->fontMetrics().elidedText(QString(*t.description).replace(u'\n', u' '), Qt::ElideRight,
                                                           std::max(120, m_scroll->viewport()->width() - 140)));
                    col->addWidget(d);
                }
            }
            if (completed && l.completedAt) col->addWidget(label(QStringLiteral("✓ ") + opsClockText(*l.completedAt), Palette::positiveBright, TextSize::small, true));
            if (late) col->addWidget(label(QStringLiteral("Quá giờ!"), Palette::alert, TextSize::small, true));
            if (l.notes && !l.notes->isEmpty()) {
                QLabel *n = label(*l.notes, Palette::textHint, TextSize::small);
                n->setStyleSheet(n->styleSheet() + QStringLiteral("font-style:italic;"));
                col->addWidget(n);
            }
            row->addLayout(col, 1);
            if (t.requiresPhoto && !completed) row->addWidget(icon(QStringLiteral("photo_camera"), Palette::textHint, 18));
            // Only open tasks get the check button and the long press, so a card already drawn as
            // done offers no way to complete it again.
            if (!completed) {
                auto *check = new QPushButton(QStringLiteral("○"));
                check->setObjectName(QStringLiteral("opsCheck"));
                check->setProperty("title", t.title);
                check->setFixedSize(36, 36);
                check->setCursor(Qt::PointingHandCursor);
                const QColor c = late || l.isMissed() ? Palette::alert : Palette::positiveBright;
                check->setStyleSheet(QStringLiteral("QPushButton{border:2px solid %1;border-radius:18px;color:%1;background:white;"
                                                    "" THEME_FONT(SUBTITLE) "}")
                                         .arg(hex(c)));
                row->addWidget(check);
                // The handlers run long after this loop, whose t and l refer to a temporary list,
                // so they capture copies of their own.
                const OpsDailyLogModel logCopy = l;
                const OpsTaskTemplateModel tmplCopy = t;
                connect(check, &QPushButton::clicked, this,
                        [this, logCopy, tmplCopy] { detach(complete(logCopy, tmplCopy), QStringLiteral("Ops complete")); });
                cardFrame->onLongPress = [this, logCopy] { detach(completeWithNote(logCopy), QStringLiteral("Ops note")); };
            }
            if (hasDescription) {
                const QString id = l.id;
                cardFrame->onTap = [this, id] {
                    m_expanded[id] = !m_expanded.value(id, false);
                    // Queued because render clears this very card, which must not happen while its
                    // own tap handler is still running. With this as context, the call is dropped
                    // if the screen goes first.
                    QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
                };
            }
            m_content->addWidget(cardFrame);
        }
    }
    m_handover = filledButton(QStringLiteral("Bàn Giao Ca"), Palette::ink);
    m_handover->setIcon(MaterialIconView::icon(QStringLiteral("swap_horiz"), Qt::white, 20));
    m_handover->setObjectName(QStringLiteral("opsHandoverButton"));
    m_handover->setMinimumHeight(48);
    // A copy, since logs refers to m_lastLogs, which a later build may overwrite. The handover
    // sheet thus works from the list the button was drawn with.
    const QList<OpsDailyLogModel> all = logs;
    connect(m_handover, &QPushButton::clicked, this, [this, all] { detach(showHandoverSheet(all), QStringLiteral("Ops handover")); });
    m_content->addWidget(m_handover);
    m_content->addStretch();
}

// Asks the repository to make sure today's logs exist for the user's templates, then has the list
// reread. Both the automatic start in build and the pull gesture end up here.
QCoro::Task<> OpsStaffScreen::ensureLogs() {
    const AwaitGuard guard(this);
    // Both flags change before the first wait, and a QCoro task runs at once up to that point, so
    // a build caused by the invalidation below finds no pending request and does not start the
    // work over again.
    m_ensurePending = false;
    m_ensuring = true;
    const std::optional<SessionData> session = m_session;
    // Session and templates are copied because build may replace the members while the repository
    // call is waiting.
    const QList<OpsTaskTemplateModel> templates = m_templates.value_or(QList<OpsTaskTemplateModel>{});
    const std::shared_ptr<OpsRepository> repository = m_container.read(opsRepositoryProvider);
    ProviderContainer *container = &m_container;
    if (session && !templates.isEmpty()) {
        try {
            co_await repository->ensureMyLogsToday(session->userId, session->displayName, templates);
            // Reached only if the call succeeded; after an exception the list is left as it was.
            if (guard) container->invalidate(opsMyLogsProvider);
        } catch (...) {
        }
    }
    if (!guard) co_return;
    // Reached whether the work succeeded, failed or was skipped for lack of a session or
    // templates, so the pull indicator ends and ensureFinished is sent in each case, provided the
    // screen still exists.
    m_ensuring = false;
    m_pull->finish();
    emit ensureFinished();
}

// Takes its arguments by value, as a coroutine's reference parameters could dangle after the first
// wait. A photo task is passed on whole to completeWithPhoto, which does its own guarding,
// invalidation and signalling.
QCoro::Task<> OpsStaffScreen::complete(OpsDailyLogModel log, OpsTaskTemplateModel t) {
    Haptics::lightImpact();
    if (t.requiresPhoto) {
        co_await completeWithPhoto(log);
        co_return;
    }
    const AwaitGuard guard(this);
    const std::shared_ptr<OpsRepository> repository = m_container.read(opsRepositoryProvider);
    ProviderContainer *container = &m_container;
    try {
        co_await repository->completeTask(log.id);
    } catch (...) {
    }
    if (!guard) co_return;
    // Runs after a failed write too, so the list is reread and shows what is stored. The signal
    // therefore means that the attempt has ended, not that it succeeded.
    container->invalidate(opsMyLogsProvider);
    emit completionFinished();
}

// Both buttons complete the task; they differ only in whether a note goes with it.
QCoro::Task<> OpsStaffScreen::completeWithNote(OpsDailyLogModel log) {
    const AwaitGuard guard(this);
    auto *panel = new DialogPanel(QStringLiteral("Ghi chú sự cố"));
    panel->setObjectName(QStringLiteral("opsNoteDialog"));
    auto *text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("opsNoteField"));
    text->setPlaceholderText(QStringLiteral("VD: Toilet bị tắc, đã báo quản lý..."));
    text->setFixedHeight(72);
    panel->body()->addWidget(text);
    QPushButton *skip = panel->addAction(QStringLiteral("Bỏ qua"));
    QPushButton *done = panel->addAction(QStringLiteral("Hoàn thành"), DialogPanel::ActionStyle::Filled);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(this, panel, options);
    // The host can be gone by the time a click is handled, so the handlers check this pointer,
    // which turns null with it.
    QPointer<BottomSheetHost> hostGuard(host);
    connect(skip, &QPushButton::clicked, host, [hostGuard] { if (hostGuard) hostGuard->finish(QVariant()); });
    connect(done, &QPushButton::clicked, host, [hostGuard, text] { if (hostGuard) hostGuard->finish(text->toPlainText().trimmed()); });
    text->setFocus();
    const QVariant result = co_await host->result();
    if (!guard) co_return;
    const std::shared_ptr<OpsRepository> repository = m_container.read(opsRepositoryProvider);
    ProviderContainer *container = &m_container;
    // The skip button finishes with an invalid QVariant, which becomes no note at all. The other
    // sends trimmed text, so "  leak " is stored as "leak", and an empty field yields an empty
    // note, which render does not show.
    const std::optional<QString> note = result.isValid() ? std::optional<QString>(result.toString()) : std::nullopt;
    try {
        co_await repository->completeTask(log.id, note);
    } catch (...) {
    }
    if (!guard) co_return;
    container->invalidate(opsMyLogsProvider);
    emit completionFinished();
}

QCoro::Task<> OpsStaffScreen::completeWithPhoto(OpsDailyLogModel log) {
    const AwaitGuard guard(this);
    // A local shared pointer keeps the camera alive while capture waits, even if the screen is
    // destroyed meanwhile.
    const std::shared_ptr<SelfieCamera> camera = m_camera;
    const std::optional<QByteArray> shot = co_await camera->capture(SelfieCamera::Lens::Rear);
    // No picture means the task stays open. The guard is tested here as well, because the next
    // line reads a member.
    if (!shot || !guard) co_return;
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (!session) co_return;
    const std::shared_ptr<OpsRepository> repository = m_container.read(opsRepositoryProvider);
    ProviderContainer *container = &m_container;
    SnackBar::Appearance saving;
    saving.background = SnackBar::colorOf(SnackBar::Kind::Normal);
    saving.busy = true;
    SnackBar::show(this, QStringLiteral("Đang lưu ảnh bằng chứng..."), saving, std::chrono::seconds(10));
    const QImage image = QImage::fromData(*shot);
    // Bytes that Qt cannot decode are uploaded just as the camera gave them; the rest go through
    // toJpeg with the width and quality limits.
    const QByteArray jpeg = image.isNull() ? *shot : SelfieCamera::toJpeg(image, kPhotoWidth, kPhotoQuality);
    // Lives in the coroutine's frame and removes its folder when the coroutine ends, so the file
    // is still there throughout the upload.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("proof.jpg"));
    {
        // The inner block closes the file, and so flushes it, before the upload opens it by path.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(jpeg);
    }
    const QString store = session->storeId.value_or(QString());
    const std::optional<QString> link = co_await repository->uploadProofPhoto(path, log.id, store);
    // Completes the task even when the upload gave no link. No guard is tested between the two
    // calls, as they use only locals: if the screen closes during the upload, the task is still
    // marked done.
    co_await repository->completeTask(log.id, std::nullopt, link);
    if (guard) container->invalidate(opsMyLogsProvider);
    if (!guard) co_return;
    // Takes down the busy message, which was given ten seconds, so that the result can replace it
    // at once.
    if (SnackBar *current = SnackBar::current(this)) current->hide();
    SnackBar::Appearance look;
    QString text;
    if (!link) {
        look.background = Palette::accent;
        text = QStringLiteral("✅ Hoàn thành (lưu ảnh thất bại)");
    } else {
        look.background = Palette::positive;
        text = link->contains(QLatin1String("drive.google.com")) ? QStringLiteral("✅ Hoàn thành · Ảnh lưu Google Drive")
                                                                  : QStringLiteral("✅ Hoàn thành · Ảnh lưu Cloud");
    }
    SnackBar::show(this, text, look, std::chrono::seconds(2));
    emit completionFinished();
}

QCoro::Task<> OpsStaffScreen::showHandoverSheet(QList<OpsDailyLogModel> logs) {
    const AwaitGuard guard(this);
    const std::shared_ptr<OpsRepository> repository = m_container.read(opsRepositoryProvider);
    QList<OpsDailyLogModel> pending;
    // Only logs still pending are handed over; completed and missed ones are left out.
    for (const OpsDailyLogModel &l : logs)
        if (l.status == QLatin1String("pending")) pending << l;
    // The callback holds its own shared pointer to the repository, so saving does not depend on
    // this coroutine or the screen.
    auto *sheet = new OpsHandoverSheet(m_container, pending, [repository](OpsShiftHandoverModel h) { return repository->createHandover(h); });
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    const QVariant result = co_await host->result();
    // A sheet closed without a true result, an invalid QVariant included, counts as not saved:
    // nothing is reread and no message appears.
    if (!guard || !result.toBool()) co_return;
    m_container.invalidate(opsLatestHandoverProvider);
    SnackBar::show(this, QStringLiteral("📋 Bàn giao ca đã lưu!"));
}
