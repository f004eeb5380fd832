/*
 * Turns the shift records of a period into an attendance report and draws it: four figures for the
 * store above one card for each staff member. load() fixes the time range and gives the base class
 * a fetch, with m_report as the place for the answer; attendanceOf() does the reading and the
 * counting. render() rebuilds the body from scratch out of m_loading, m_error and m_report, so a
 * card is never updated in place. The build methods only read the report, and each widget they
 * make gets a parent that owns it.
 */
#include "screens/report_tab_staff.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/screen_style.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/fit_label.h"
#include "shared/widgets/wrap_label.h"
#include "core/providers/app_providers.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/app_settings_repository.h"
#include "core/repositories/dashboard_repository.h"
#include "core/utils/async_tools.h"
#include "shared/widgets/material_icon_view.h"

using namespace report_ui;

namespace {


// Four cards side by side, each 1.1 times as wide as it is high.
class StatCardsRow : public QWidget {
public:
    using QWidget::QWidget;
    static constexpr int kGap = 8;
    // Takes the three gaps off the width, splits the rest in four and divides by the ratio. For
    // 360 pixels: 360 - 24 = 336, a card is 84 wide, and 84 / 1.1 = 76.4 gives a height of 76.
    int heightFor(int width) const { return qRound(double(width - 3 * kGap) / 4.0 / 1.1); }
    // The hint follows the height in force, so a layout that asks again after resizeEvent() hears
    // the new value.
    QSize sizeHint() const override { return {360, height() > 0 ? height() : heightFor(360)}; }

protected:
    // The row's height follows its width; the scrolled list lays it out again when it changes.
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        const int h = heightFor(width());
        // Fixing the height causes another resize event. The width is unchanged by then,
        // heightFor() gives the same number and this test ends the round.
        if (h != minimumHeight() || h != maximumHeight()) setFixedHeight(h);
    }
};

// Reads the place settings, then the rows, and counts both into one report. The repositories come
// in by value, so the coroutine's own frame keeps them alive across both waits. Mind the order at
// the end: the second list of the pair is the first argument.
QCoro::Task<std::optional<AttendanceReport>> attendanceOf(std::shared_ptr<AppSettingsRepository> settings,
                                                          std::shared_ptr<DashboardRepository> repository, qint64 from, qint64 to) {
    const AttendanceConfig place = co_await settings->getAttendanceConfig();
    QCoro::Task<std::optional<std::pair<QJsonArray, QJsonArray>>> read = repository->getAttendanceRows(from, to);
    const std::optional<std::pair<QJsonArray, QJsonArray>> found = co_await std::move(read);
    // An empty optional is passed on as it is, so the caller can tell "no answer" from an answer
    // whose lists are empty, which still becomes a report.
    if (!found) co_return std::nullopt;
    // An open shift counts up to the moment its rows arrived.
    co_return attendanceReportOf(found->second, found->first, place.latitude, place.longitude, place.radiusMeters, Clock::nowLocal());
}

}  // namespace

// Opens on the month. Both calls are virtual, yet inside this constructor they run the versions of
// this class; an override in a subclass would not be reached. render() goes first so that the body
// is drawn before the load is asked for.
StaffAttendanceTab::StaffAttendanceTab(ProviderContainer &container, QWidget *parent)
    : ReportTabBase(container, ReportPeriod::month, parent) {
    render();
    reload();
}

void StaffAttendanceTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

// Not a coroutine itself: it returns the task of loadInto(). The selection is therefore read at
// the call, and a change of period while the rows are on their way does not move the range of this
// load.
QCoro::Task<> StaffAttendanceTab::load() {
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::shared_ptr<AppSettingsRepository> settings = m_container.read(settingsRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    // Captures the repositories and the range by value and leaves the tab out. attendanceOf()
    // copies them once more into its own frame, so it does not lean on this closure while it
    // waits.
    std::function<QCoro::Task<std::optional<AttendanceReport>>()> fetch = [settings, repository, range] {
        return attendanceOf(settings, repository, range.first, range.second);
    };
    return loadInto(std::move(fetch), &m_report);
}

QString StaffAttendanceTab::translateRole(const QString &role) {
    const QString key = role.toLower();
    if (key == QLatin1String("owner")) return QStringLiteral("Chủ quán");
    if (key == QLatin1String("manager")) return QStringLiteral("Quản lý");
    if (key == QLatin1String("cashier")) return QStringLiteral("Thu ngân");
    if (key == QLatin1String("waiter")) return QStringLiteral("Phục vụ");
    if (key == QLatin1String("kitchen")) return QStringLiteral("Bếp");
    // The stored spelling goes out, not the lowered key: "Barista" stays "Barista", and an empty
    // role stays empty.
    return role;
}

QString StaffAttendanceTab::avatarLetter(const QString &name) {
    if (name.isEmpty()) return QStringLiteral("N");
    // Cuts at a grapheme and not at a code unit. An "a" followed by a combining acute is two code
    // units with the boundary at 2, so left(2) keeps the accent that left(1) would lose.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    // toNextBoundary() gives -1 when it finds no boundary; one code unit is taken then.
    return name.left(end > 0 ? end : 1).toUpper();
}

// Draws one of three states, and loading wins over an error. The old widgets must go first, since
// the branches only add to the layout.
void StaffAttendanceTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_loading) {
        body()->addWidget(spinnerBlock(host));
    } else if (m_error) {
        body()->addWidget(errorLine(*m_error, host));
    } else {
        body()->addWidget(buildSummaryCards(host));
        body()->addWidget(buildStaffList(host));
    }
    // Added in all three states: the stretch takes the spare height, so short content stays at the
    // top.
    body()->addSpacing(80);
    body()->addStretch(1);
}

QWidget *StaffAttendanceTab::buildSummaryCards(QWidget *parent) const {
    auto *row = new StatCardsRow(parent);
    row->setObjectName(QStringLiteral("statCards"));
    // A first height before any layout has run: a parent 392 wide gives 360 and so 76. Once the
    // row gets its real width, resizeEvent() corrects it.
    row->setFixedHeight(row->heightFor(parent->width() > 0 ? parent->width() - 32 : 360));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(StatCardsRow::kGap);
    // The equal stretch of 1, together with the width policy set in buildStatCard(), makes the
    // four cards equally wide whatever their texts.
    h->addWidget(buildStatCard(QStringLiteral("Ca làm"), QString::number(m_report.totalShifts) + QStringLiteral(" ca"), QStringLiteral("work_history"),
                               Palette::ink, row), 1);
    h->addWidget(buildStatCard(QStringLiteral("Giờ công"), hoursText(m_report.totalMinutes) + QStringLiteral("h"), QStringLiteral("timer"), Palette::staffReportIndigo,
                               row), 1);
    h->addWidget(buildStatCard(QStringLiteral("Đi trễ"), QString::number(m_report.lateCount) + QStringLiteral(" lần"), QStringLiteral("schedule"),
                               Palette::accent, row), 1);
    h->addWidget(buildStatCard(QStringLiteral("Lệch vị trí"), QString::number(m_report.offLocationCount) + QStringLiteral(" ca"),
                               QStringLiteral("location_off"), Palette::error, row), 1);
    return row;
}

QWidget *StaffAttendanceTab::buildStatCard(const QString &label, const QString &value, const QString &icon, const QColor &colour,
                                           QWidget *parent) const {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("statCard"));
    // The rule names the frame, so its border and background do not spread to the labels inside.
    card->setStyleSheet(QStringLiteral("#statCard { background: white; border: 1px solid " THEME_DIVIDER_WARM "; border-radius: 12px; }"));
    // Ignored drops the card's own wishes for a width, so a long figure cannot push its neighbours
    // aside.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(4);
    v->addStretch(1);
    v->addWidget(new MaterialIconView(icon, colour, 14, card), 0, Qt::AlignHCenter);
    auto *number = new FitLabel(value, card);
    // The label is part of the name, as in "card:Ca làm", which tells the four figures apart.
    number->setObjectName(QStringLiteral("card:") + label);
    number->setAlignment(Qt::AlignCenter);
    number->setStyleSheet(QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(LABEL, BLACK) " background: transparent;").arg(colour.name()));
    v->addWidget(number);
    auto *caption = new FitLabel(label, card);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("color: " THEME_TEXT_HINT "; " THEME_FONT(MICRO) " background: transparent;"));
    v->addWidget(caption);
    v->addStretch(1);
    return card;
}

QWidget *StaffAttendanceTab::buildStaffList(QWidget *parent) const {
    // A period without rows gets a centred sentence in place of the list; the summary cards above
    // are still drawn.
    if (m_report.rows.isEmpty()) {
        auto *w = new QWidget(parent);
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(0, 40, 0, 40);
        QLabel *l = plainLabel(QStringLiteral("Không có dữ liệu chấm công trong kỳ."), 13, false, w,
                               QStringLiteral("color: " THEME_TEXT_HINT "; background: transparent;"));
        l->setObjectName(QStringLiteral("staffEmpty"));
        l->setAlignment(Qt::AlignCenter);
        v->addWidget(l);
        return w;
    }
    auto *list = new QWidget(parent);
    list->setObjectName(QStringLiteral("staffList"));
    auto *v = new QVBoxLayout(list);
    v->setContentsMargins(0, 8, 0, 0);
    v->setSpacing(8);
    for (const StaffReportRow &row : m_report.rows) v->addWidget(buildStaffCard(row, list));
    return list;
}

QWidget *StaffAttendanceTab::buildStaffCard(const StaffReportRow &row, QWidget *parent) const {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("staffCard"));
    card->setStyleSheet(QStringLiteral("#staffCard { background: white; border: 1px solid " THEME_DIVIDER_WARM "; border-radius: 14px; }"));
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(12, 10, 12, 10);
    h->setSpacing(10);

    QLabel *avatar = styled(avatarLetter(row.name),
                            QStringLiteral("background: %1; color: " THEME_INK "; border-radius: 19px; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG)).arg(cssRgbaShare(Palette::ink, 0.08)),
                            card, QStringLiteral("staffAvatar"));
    // The side of 38 is twice the 19 pixel radius in the sheet, which makes the tile a circle;
    // change the two together.
    avatar->setFixedSize(38, 38);
    avatar->setAlignment(Qt::AlignCenter);
    h->addWidget(avatar);

    auto *who = new QVBoxLayout();
    who->setSpacing(4);
    // A name is whatever the staff list holds, an id for someone it lacks: it wraps inside a word
    // too, so a long one never widens the card past a phone-wide window.
    auto *name = new WrapLabel(row.name, card);
    name->setObjectName(QStringLiteral("staffName"));
    name->setStyleSheet(QStringLiteral("color: " THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(LABEL, STRONG)));
    who->addWidget(name);
    QLabel *role = styled(translateRole(row.role),
                          QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(MICRO) " background: " THEME_SURFACE "; border: 1px solid " THEME_DIVIDER_WARM "; border-radius: 6px; padding: 1px 6px;"),
                          card, QStringLiteral("staffRole"));
    // The alignment keeps the chip as wide as its text; without it the chip would stretch over the
    // column.
    who->addWidget(role, 0, Qt::AlignLeft);
    // Only this column has a stretch, so the name gets the spare width.
    h->addLayout(who, 1);

    auto *figures = new QVBoxLayout();
    figures->setSpacing(2);
    QLabel *shifts = styled(QString::number(row.shifts) + QStringLiteral(" ca làm"), QStringLiteral("color: " THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(SMALL, EMPHASIS)),
                            card, QStringLiteral("staffShifts"));
    shifts->setAlignment(Qt::AlignRight);
    figures->addWidget(shifts);
    QLabel *hours = styled(hoursText(row.minutes) + QStringLiteral(" giờ"), QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(SMALL, STRONG)).arg(Palette::staffReportIndigo.name()),
                           card, QStringLiteral("staffHours"));
    hours->setAlignment(Qt::AlignRight);
    figures->addWidget(hours);
    h->addLayout(figures);

    auto *badges = new QVBoxLayout();
    badges->setSpacing(2);
    badges->addStretch(1);
    // Each exception shows only when it was counted: 2 late, 0 off location and 1 without GPS give
    // two badges. The "Đầy đủ" badge needs all three counts at zero, so it never stands beside
    // another.
    if (row.late > 0) badges->addWidget(buildExceptionBadge(QStringLiteral("🕒 %1 trễ").arg(row.late), Palette::hot, card));
    if (row.offLocation > 0)
        badges->addWidget(buildExceptionBadge(QStringLiteral("⚠\uFE0F %1 ca lệch").arg(row.offLocation), Palette::error, card));
    if (row.noGps > 0) badges->addWidget(buildExceptionBadge(QStringLiteral("📍 %1 ko GPS").arg(row.noGps), Palette::textHint, card));
    if (row.late == 0 && row.offLocation == 0 && row.noGps == 0)
        badges->addWidget(buildExceptionBadge(QStringLiteral("✓ Đầy đủ"), Palette::success, card));
    badges->addStretch(1);
    h->addLayout(badges);
    return card;
}

// Derives three shades from one colour: the text in full, the fill at a share of 0.08 and the
// border at 0.2. A new kind of badge needs only its text and colour.
QWidget *StaffAttendanceTab::buildExceptionBadge(const QString &text, const QColor &colour, QWidget *parent) {
    QLabel *badge = styled(text,
                           QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px; padding: 1px 5px; "
                                          "" THEME_FONT_WEIGHTED(MICRO, STRONG))
                               .arg(colour.name(), cssRgbaShare(colour, 0.08), cssRgbaShare(colour, 0.2)),
                           parent, QStringLiteral("staffBadge"));
    badge->setAlignment(Qt::AlignCenter);
    // Fixed height keeps a badge from growing when the card is taller than the badges need.
    badge->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return badge;
}
