/*
 * Draws one day's checklist report under a bar with previous and next buttons. build() runs inside
 * a ProviderView: it sets the bar's titles from m_selected, watches the report provider for that
 * day's key, then empties m_body and fills it again with an error, a spinner or the figures. A
 * press goes through step(), which moves m_selected and replaces the view, so the new day gets its
 * own subscription. The bar's widgets are made once in the constructor and must exist before the
 * first view, because build() writes to them.
 */
#include "modules/ops/screens/ops_report_screen.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "modules/ops/providers/ops_providers.h"
#include "modules/ops/widgets/ops_ui.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/layout_clear.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace opsui;

namespace {

// The icon in a square tinted with its colour, then the title.
QWidget *sectionTitle(const QString &iconName, const QString &text, const QColor &color) {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("opsSectionTitle"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 0);
    h->setSpacing(8);
    auto *square = new QFrame;
    square->setObjectName(QStringLiteral("opsSectionIcon"));
    square->setFixedSize(28, 28);
    // The rule names the square's object name, so the tint and the rounded corners stay on the
    // square and do not spread to the icon inside.
    square->setStyleSheet(QStringLiteral("#opsSectionIcon{background:%1;border-radius:8px;}").arg(cssRgbaByte(color, 30)));
    auto *inside = new QVBoxLayout(square);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(icon(iconName, color, 18), 0, Qt::AlignCenter);
    h->addWidget(square);
    h->addWidget(label(text, color, TextSize::bodyLarge, true), 1);
    return row;
}

}  // namespace

OpsReportScreen::OpsReportScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_selected(Clock::nowLocal()) {
    setObjectName(QStringLiteral("opsReportScreen"));
    QVBoxLayout *v = scrolledColumn(this, QStringLiteral("opsReportBody"));
    QFrame *nav = card();
    auto *navRow = new QHBoxLayout(nav);
    m_prev = textButton(QStringLiteral("‹"), Palette::ink);
    // Appended to the sheet that textButton() set instead of replacing it, so the button keeps its
    // own look and the later rule only changes the font.
    m_prev->setStyleSheet(m_prev->styleSheet() + QStringLiteral("QPushButton{" THEME_FONT(HEADLINE_LARGE) "}"));
    m_prev->setObjectName(QStringLiteral("opsPrevDay"));
    m_next = textButton(QStringLiteral("›"), Palette::ink);
    m_next->setStyleSheet(m_next->styleSheet() + QStringLiteral("QPushButton{" THEME_FONT(HEADLINE_LARGE) "}"));
    m_next->setObjectName(QStringLiteral("opsNextDay"));
    auto *titles = new QVBoxLayout;
    m_title = label(QString(), Palette::ink, TextSize::subtitle, true);
    m_title->setAlignment(Qt::AlignCenter);
    m_subtitle = label(QString(), Palette::textHint, TextSize::small);
    m_subtitle->setAlignment(Qt::AlignCenter);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    navRow->addWidget(m_prev);
    navRow->addLayout(titles, 1);
    navRow->addWidget(m_next);
    v->addWidget(nav);
    // Only this inner layout is emptied on a rebuild. The navigation card sits outside it, so a
    // button is not destroyed while its own click is being handled.
    m_body = new QVBoxLayout;
    v->addLayout(m_body);
    v->addStretch();
    connect(m_prev, &QPushButton::clicked, this, [this] { step(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // This is midnight at the start of tomorrow. While the selected time lies before it, one
        // more step is allowed: today at 15:00 may move to tomorrow at 15:00, which is past the
        // bound and stops the next press. The clock is read at each press, so the limit moves on
        // if the screen stays open past midnight.
        const QDateTime dayAfterTomorrow(Clock::nowLocal().date().addDays(1), QTime(0, 0));
        if (m_selected < dayAfterTomorrow) step(1);
    });
    // Comes last because build() uses m_title, m_subtitle and m_body.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, container);
}

// Defaulted here and not in the header, since destroying m_view needs the full ProviderView type,
// which the header only forward-declares.
OpsReportScreen::~OpsReportScreen() = default;

// isVisible() also depends on the ancestors, so the result is empty until the screen is really on
// show, and it leaves out the subtitle that build() hides for today.
QString OpsReportScreen::shownText() const {
    QStringList out;
    for (QLabel *l : findChildren<QLabel *>())
        if (l->isVisible()) out << l->text();
    return out.join(u'\n');
}

void OpsReportScreen::step(int days) {
    m_selected = m_selected.addSecs(qint64(days) * 86400);
    // Dropped before the new one is made, so the old day's view cannot call build() while two
    // views exist. The new view runs build() again, which then reads the moved m_selected.
    m_view.reset();
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

void OpsReportScreen::build(Ref &ref) {
    const QDate today = Clock::nowLocal().date();
    const bool isToday = m_selected.date() == today;
    // Titles are set before the data is looked at, so the day is readable while its report loads
    // or has failed.
    m_title->setText(isToday ? QStringLiteral("Hôm nay")
                             : QLocale(QStringLiteral("vi")).toString(m_selected.date(), QStringLiteral("ddd, dd/MM/yyyy")));
    m_subtitle->setText(m_selected.date().toString(QStringLiteral("dd/MM/yyyy")));
    m_subtitle->setVisible(!isToday);
    // Keyed by the day of m_selected, so this run subscribes to one day's report; changing the day
    // therefore needs a new view and not just a repaint.
    const AsyncValue<OpsReportData> &value = ref.watch(opsReportProvider(std::optional<QString>(opsDayKey(m_selected))));
    clearLayout(m_body);
    const OpsReportData *d = value.valueOrNull();
    // Data is tested first: if a value is there it is drawn, even when hasError() is true as well.
    // Without data, an error shows its text and anything else counts as loading.
    if (!d) {
        if (value.hasError()) {
            m_body->addWidget(label(QStringLiteral("Lỗi: ") + value.errorText(), Palette::alert, TextSize::body), 0, Qt::AlignCenter);
        } else {
            m_body->addStretch(1);
            m_body->addWidget(spinner(), 0, Qt::AlignCenter);
            m_body->addStretch(1);
        }
        return;
    }
    // A day with no tasks gives 0.0 instead of a division by zero. With 8 tasks and 6 done, r is
    // 0.75; only at 1.0 do the card, icon and bar switch to their finished look.
    const double r = d->total ? double(d->completed) / d->total : 0.0;
    const bool allDone = r >= 1.0 && d->total > 0;
    auto *overview = new QFrame;
    overview->setObjectName(QStringLiteral("opsOverview"));
    overview->setStyleSheet(QStringLiteral("#opsOverview{background:%1;border-radius:16px;}").arg(allDone ? QStringLiteral(THEME_POSITIVE_DARK)
                                                                                                       : QStringLiteral(THEME_INK)));
    auto *ov = new QVBoxLayout(overview);
    ov->setContentsMargins(16, 14, 16, 14);
    ov->addWidget(label(isToday ? QStringLiteral("TỔNG QUAN CA HÔM NAY")
                                : QStringLiteral("TỔNG QUAN NGÀY ") + m_selected.date().toString(QStringLiteral("dd/MM/yyyy")),
                        Palette::translucent(Palette::onDark, 170), TextSize::caption, true));
    auto *big = new QHBoxLayout;
    big->addWidget(label(QString::number(opsPercent(d->completed, d->total)) + QStringLiteral("% hoàn thành"), Qt::white, TextSize::displaySmall, true), 1);
    big->addWidget(icon(allDone ? QStringLiteral("emoji_events") : QStringLiteral("storefront"), Qt::white, 32));
    ov->addLayout(big);
    ov->addWidget(bar(r, allDone ? Palette::accent : Palette::positiveBright));
    auto *pills = new QHBoxLayout;
    pills->addWidget(pill(QString::number(d->total) + QStringLiteral(" Tổng"), Qt::white));
    pills->addWidget(pill(QString::number(d->completed) + QStringLiteral(" Hoàn thành"), Palette::positiveBright));
    // What is neither done nor missed: 10 tasks with 6 done and 1 missed leave 3. The pill is left
    // out at zero.
    if (d->total - d->completed - d->missed >= 1)
        pills->addWidget(pill(QString::number(d->total - d->completed - d->missed) + QStringLiteral(" Đang làm"), Palette::caution));
    if (d->missed > 0) pills->addWidget(pill(QString::number(d->missed) + QStringLiteral(" Bỏ sót"), Palette::alert));
    pills->addStretch();
    ov->addLayout(pills);
    m_body->addWidget(overview);

    QList<const OpsStaffReport *> open;
    for (const OpsStaffReport &s : d->staffReports)
        if (s.pending() > 0) open << &s;
    // Only today gets this list; on other days open work shows just as a pill on the person's card
    // below.
    if (isToday && !open.isEmpty()) {
        m_body->addWidget(sectionTitle(QStringLiteral("warning"), QStringLiteral("Đang Có Việc Chưa Xong"), Palette::caution));
        for (const OpsStaffReport *s : open) {
            auto *row = new QHBoxLayout;
            // The label carries markup for the coloured dot, so the name is escaped; a '<' in it
            // would otherwise be read as a tag.
            row->addWidget(label(QStringLiteral("<span style='color:" THEME_CAUTION "'>●</span> ") + s->staffName.toHtmlEscaped(), Palette::ink, TextSize::label), 1);
            row->addWidget(pill(QStringLiteral("Còn ") + QString::number(s->pending()) + QStringLiteral(" việc"), Palette::caution));
            m_body->addLayout(row);
        }
    }
    if (!d->staffReports.isEmpty()) {
        m_body->addWidget(sectionTitle(QStringLiteral("groups"), QStringLiteral("Hiệu Suất Nhân Viên"), Palette::ink));
        for (const OpsStaffReport &s : d->staffReports) {
            const double p = s.completionPct();
            // Three bands on a fraction, repeated for the colour, the word and the icon: 0.59 is
            // alert, 0.6 is already caution, 1.0 is finished. The three lines must keep the same
            // limits, or the colour and the word would disagree.
            const QColor color = p >= 1.0 ? Palette::positiveBright : (p < 0.6 ? Palette::alert : Palette::caution);
            const QString status = p >= 1.0 ? QStringLiteral("Hoàn thành") : (p < 0.6 ? QStringLiteral("Chậm trễ") : QStringLiteral("Đang làm"));
            const QString statusIcon = p >= 1.0 ? QStringLiteral("check_circle") : (p < 0.6 ? QStringLiteral("warning") : QStringLiteral("timer"));
            QFrame *c = card();
            auto *cv = new QVBoxLayout(c);
            auto *top = new QHBoxLayout;
            // left(1) of an empty name is empty too, so a question mark fills the badge.
            const QString initial = s.staffName.isEmpty() ? QStringLiteral("?") : s.staffName.left(1).toUpper();
            top->addWidget(pill(initial, Palette::ink));
            auto *names = new QVBoxLayout;
            names->addWidget(label(s.staffName, Palette::ink, TextSize::body, true));
            names->addWidget(iconLabel(statusIcon, status, color, TextSize::small, true));
            top->addLayout(names, 1);
            auto *figs = new QVBoxLayout;
            figs->addWidget(label(QString::number(opsPercent(s.completed(), int(s.logs.size()))) + u'%', color, TextSize::subtitle, true));
            figs->addWidget(label(QString::number(s.completed()) + u'/' + QString::number(s.logs.size()), Palette::textHint, TextSize::small));
            top->addLayout(figs);
            cv->addLayout(top);
            cv->addWidget(bar(p, color));
            if (s.pending() > 0 || s.missed() > 0) {
                auto *mini = new QHBoxLayout;
                if (s.pending() > 0) mini->addWidget(pill(QString::number(s.pending()) + QStringLiteral(" chưa làm"), Palette::caution));
                if (s.missed() > 0) mini->addWidget(pill(QString::number(s.missed()) + QStringLiteral(" bỏ sót"), Palette::alert));
                mini->addStretch();
                cv->addLayout(mini);
            }
            m_body->addWidget(c);
        }
    }
    if (!d->roleReports.isEmpty()) {
        m_body->addWidget(sectionTitle(QStringLiteral("badge"), QStringLiteral("Theo Vai Trò"), Palette::ink));
        for (const OpsRoleReport &r2 : d->roleReports) {
            const double p = r2.completionPct();
            // The lower limit here is 0.5, not the 0.6 used for staff: 0.55 is caution for a role
            // but alert for a person.
            const QColor color = p >= 1.0 ? Palette::positiveBright : (p >= 0.5 ? Palette::caution : Palette::alert);
            QFrame *c = card();
            auto *cv = new QVBoxLayout(c);
            auto *top = new QHBoxLayout;
            // The work icon in the completion's colour, the role's name in navy.
            QWidget *work = icon(QStringLiteral("work"), color, 18);
            work->setObjectName(QStringLiteral("opsRoleIcon"));
            top->addWidget(work, 0, Qt::AlignVCenter);
            top->addWidget(label(r2.roleName, Palette::ink, TextSize::body, true), 1);
            top->addWidget(label(QString::number(r2.completed()) + u'/' + QString::number(r2.logs.size()), color, TextSize::label, true));
            cv->addLayout(top);
            cv->addWidget(bar(p, color));
            m_body->addWidget(c);
        }
    }
    if (d->staffReports.isEmpty() && d->roleReports.isEmpty()) {
        m_body->addWidget(centred(label(isToday ? QStringLiteral("Chưa có dữ liệu hôm nay") : QStringLiteral("Không có dữ liệu"), Palette::ink, TextSize::bodyLarge, true)));
        m_body->addWidget(centred(label(isToday ? QStringLiteral("Nhân viên chưa bắt đầu ca làm việc.")
                                                : QStringLiteral("Ngày này không có log được ghi nhận."),
                                        Palette::textHint, TextSize::label)));
    }
}
