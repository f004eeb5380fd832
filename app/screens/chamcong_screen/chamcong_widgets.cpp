/*
 * Builds the widgets of the attendance tab from shift records, a store and a `now` that the caller
 * passes in. The row, card and bar functions return a new widget that is a snapshot: nothing in it
 * follows the records later, so a newer figure needs a new widget. Because a rebuild would restart
 * any motion, the navigation label, the group arrow and the group body take the time since the
 * last change and pick their animation up at that point. The clock button differs: it lives on, is
 * told its state through setState() and repaints itself from a periodic timer. Taps leave through
 * the callbacks handed in, and object names mark the parts that can be looked up.
 */
#include "screens/chamcong_screen/chamcong_widgets.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/press_shrink_button.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/clock_animation.h"
#include "shared/widgets/entry_motion.h"

using namespace std::chrono_literals;

namespace chamcong {

namespace {

// HexArgb writes #AARRGGBB, which style sheets accept. The plain name() would drop the alpha, and
// tint() relies on it being kept.
QString css(const QColor &c) { return c.name(QColor::HexArgb); }

QString tint(const QColor &c, double alpha) {
    QColor t = c;
    t.setAlphaF(float(alpha));
    return css(t);
}

// The name goes into the selector, so the style applies to this frame alone; a bare rule would
// also reach the labels inside, since a QLabel is a QFrame. Renaming the card afterwards makes it
// lose its look. It has no parent until a layout or the caller gives it one.
QFrame *card(const QString &name, const QString &style = QStringLiteral("background:" THEME_WHITE "; border-radius:14px;")) {
    auto *f = new QFrame;
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { %2 }").arg(name, style));
    return f;
}

// Only times are written, so a shift over midnight reads "22:00 → 06:00" and the date beside the
// pill is that of the clock-in. An open shift has words in place of the end time.
QString timePill(const ShiftRecord &shift) {
    const QString in = shift.clockIn.toString(QStringLiteral("HH:mm"));
    if (!shift.clockOut) return in + QStringLiteral(" → Đang làm");
    return in + QStringLiteral(" → ") + shift.clockOut->toString(QStringLiteral("HH:mm"));
}

// The date, the time pill, "LIVE" and the location badge of a row.
QWidget *timeLine(const ShiftRecord &shift, const StoreLocation *store) {
    auto *line = new QWidget;
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(text(shift.clockIn.toString(QStringLiteral("dd/MM")), 12, Palette::neutralText));
    // A missing clock-out is what marks a shift as running; the pill turns green on it and the
    // LIVE badge below depends on the same test.
    const QColor colour = shift.clockOut ? Palette::ink : Palette::positive;
    auto *pill = text(timePill(shift), 12, colour, true);
    pill->setObjectName(QStringLiteral("shiftTimePill"));
    // This replaces the whole sheet that text() set, so the text colour has to be given again. The
    // font stays, because text() sets it on the label and not in the sheet.
    pill->setStyleSheet(QStringLiteral("color:%1; background:%2; border-radius:6px; padding:2px 6px;").arg(css(colour), tint(colour, 0.08)));
    h->addWidget(pill);
    if (!shift.clockOut) h->addWidget(badge(QStringLiteral("LIVE"), Palette::positive));
    // The badge is optional: when locationBadge() has nothing to tell, the line ends without one
    // and no gap is left.
    if (const std::optional<LocationBadge> b = locationBadge(shift, store)) {
        QLabel *l = badge(b->text, b->background);
        l->setObjectName(QStringLiteral("locationBadge"));
        h->addWidget(l);
    }
    // Takes up the spare width, so the parts stay packed to the left at their own sizes.
    h->addStretch(1);
    return line;
}

// Keeps a long value from widening its row. The Ignored policy makes the layout disregard the
// text's width, down to 40 px; what does not fit is cut off at the label's edge without an
// ellipsis, and the tooltip holds the whole value. A `style` replaces the colour set by text(), so
// it must name its own.
QLabel *elided(const QString &value, int px, const QColor &colour, const QString &style = QString()) {
    QLabel *l = text(value, px, colour);
    if (!style.isEmpty()) l->setStyleSheet(style);
    l->setMinimumWidth(40);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setToolTip(value);
    return l;
}

QWidget *avatar(int size) {
    auto *ph = new QLabel;
    ph->setFixedSize(size, size);
    ph->setAlignment(Qt::AlignCenter);
    setIconPixmap(ph, QStringLiteral("person"), Palette::ink, size / 2);
    ph->setStyleSheet(QStringLiteral("background:%1; border-radius:10px;").arg(tint(Palette::ink, 0.08)));
    return ph;
}

// Blank text counts as missing, but a value that passes is returned as it stands, with its outer
// spaces.
QString orFallback(const std::optional<QString> &v, const QString &fallback) {
    return v && !v->trimmed().isEmpty() ? *v : fallback;
}

}  // namespace

// The base of nearly all labels here. PlainText matters because names, addresses and reasons are
// data: with Qt's automatic detection a value holding tags would be rendered as markup. The
// transparent background lets the card behind show through.
QLabel *text(const QString &value, int pixelSize, const QColor &colour, bool bold, QWidget *parent) {
    auto *l = new QLabel(value, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(css(colour)));
    return l;
}

// Maximum keeps the badge from growing past its text when the layout has room to spare, so the
// coloured box hugs the words.
QLabel *badge(const QString &value, const QColor &background, const QColor &foreground) {
    QLabel *l = text(value, 11, foreground, true);
    l->setStyleSheet(QStringLiteral("color:%1; background:%2; border-radius:6px; padding:2px 6px;").arg(css(foreground), css(background)));
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return l;
}

// QDate and QLocale both number the days from 1 for Monday to 7 for Sunday, so the value passes
// straight through. An invalid date has day 0 and an empty name, hence the test before the first
// letter is touched.
QString dateLine(const QDate &date) {
    const QLocale vi(QLocale::Vietnamese, QLocale::Vietnam);
    QString weekday = vi.dayName(date.dayOfWeek(), QLocale::LongFormat);
    if (!weekday.isEmpty()) weekday[0] = weekday[0].toUpper();
    return weekday + QStringLiteral(", ") + date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Trims first, so " ánh" gives "Á" and a name of nothing but spaces gives "?".
QString initial(const QString &name) {
    const QString t = name.trimmed();
    return t.isEmpty() ? QStringLiteral("?") : t.left(1).toUpper();
}

// ---------------------------------------------------------------------------------------------

ClockButton::ClockButton(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("clockButton"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // A repaint 20 times a second drives both the pulse and the busy arc. Their positions are
    // worked out from Clock at paint time, so a late or missed tick makes the motion coarser but
    // not slower.
    m_pulse = Clock::periodic(50ms, [this] { update(); });
}

// The timer's callback holds `this`, so it has to be stopped before the button goes.
ClockButton::~ClockButton() { m_pulse->cancel(); }

// Room for the outer glow at the pulse's largest scale.
QSize ClockButton::sizeHint() const {
    // Painting is clipped to the widget, so the side must cover disc and glow at full pulse:
    // radius plus glow, doubled, times the greatest scale, rounded up. The extra 4 px leave 2 on
    // each side for the soft edge. The constructor fixes the size to this, so the layout around
    // the button does not move with the pulse.
    const int side = int(std::ceil((kDiameter / 2.0 + kOuterGlow) * 2 * kPulseMost)) + 4;
    return QSize(side, side);
}

// Busy disables the button, so a second tap cannot start another action while one runs. The two
// flags are independent: the disc keeps the colour of the clocked-in state while the arc turns.
void ClockButton::setState(bool clockedIn, bool busy) {
    m_clockedIn = clockedIn;
    m_busy = busy;
    setEnabled(!busy);
    update();
}

double ClockButton::pulseScale() const {
    // 1400 ms out and 1400 ms back, eased in and out.
    const double t = double(Clock::nowMs() % 2800) / 2800.0;
    // Folds the 2800 ms cycle into a rise and a fall. At 350 ms t is 0.125 and `there` 0.25, which
    // the easing turns into 0.125 of the growth; at 700 ms it is half, at 1400 ms the full
    // kPulseMost, and at 2100 ms half again on the way back.
    const double there = t < 0.5 ? t * 2 : (1 - t) * 2;
    return 1.0 + (kPulseMost - 1.0) * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(there);
}

void ClockButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = m_clockedIn ? Palette::danger : Palette::positive;
    const QPointF c = QRectF(rect()).center();
    // The whole button, glows and labels with it, grows with the pulse from its 160 px.
    const double scale = pulseScale();
    // Scaling works about the origin, so the centre is moved there and back again; with the scale
    // alone the button would drift to the lower right as it grows.
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);
    const double r = kDiameter / 2.0;
    QColor glow = colour;
    glow.setAlphaF(0.15f);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    // Drawn from the outside in, since each circle paints over the one before: a faint wide glow,
    // a stronger one 12 px beyond the disc, then the solid disc.
    p.drawEllipse(c, r + kOuterGlow, r + kOuterGlow);
    glow.setAlphaF(0.35f);
    p.setBrush(glow);
    p.drawEllipse(c, r + 12, r + 12);
    p.setBrush(colour);
    p.drawEllipse(c, r, r);
    // While busy the arc stands in place of icon and label, so painting ends inside this branch.
    if (m_busy) {
        QPen pen(Qt::white, 4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree, counter-clockwise. One turn takes 1000 ms:
        // at 250 ms this is 90 * 16 = 1440, and passing it negated below makes the arc run
        // clockwise.
        const int start = int((Clock::nowMs() % 1000) * 360 / 1000) * 16;
        p.drawArc(QRectF(c.x() - 18, c.y() - 18, 36, 36), -start, 270 * 16);
        return;
    }
    // The icon box reaches from 36 px above the centre to 4 px below it and the label starts 6 px
    // below, so the two do not touch.
    MaterialIcons::paint(p, iconName(), QRectF(c.x() - 20, c.y() - 36, 40, 40), Qt::white);
    QFont f = font();
    f.setPixelSize(TextSize::headlineSmall);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(c.x() - r, c.y() + 6, 2 * r, 30), Qt::AlignHCenter | Qt::AlignTop,
               m_clockedIn ? QStringLiteral("RA CA") : QStringLiteral("VÀO CA"));
}

void TapFrame::mouseReleaseEvent(QMouseEvent *event) {
    QFrame::mouseReleaseEvent(event);
    // A tap counts on release and only inside the frame, so dragging off the row before letting go
    // calls it off. A frame without a handler ignores taps.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
}

// ---------------------------------------------------------------------------------------------

QWidget *shiftRow(const ShiftRecord &shift, bool showName, const StoreLocation *store, qint64 thresholdMinutes,
                  const QDateTime &now, std::function<void()> onTap) {
    // Decides the frame's colour and that of the duration, so a running shift stands out in green
    // at both ends of the row.
    const bool open = !shift.clockOut;
    auto *row = new TapFrame(std::move(onTap));
    row->setObjectName(QStringLiteral("shiftRow"));
    // The rows share one object name; the id is what tells them apart.
    row->setProperty("shiftId", shift.id);
    // border-left has to follow border, as the later rule wins: 1 px all round, then 4 px at the
    // left. Both take the same colour through %1. Limiting the rule to #shiftRow keeps the borders
    // off the labels inside.
    row->setStyleSheet(QStringLiteral("QFrame#shiftRow { background:" THEME_WHITE "; border:1px solid %1; border-left:4px solid %1; border-radius:12px; }")
                           .arg(open ? css(Palette::positive) : QStringLiteral(THEME_NEUTRAL_BORDER)));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(12, 10, 12, 10);
    h->setSpacing(10);
    h->addWidget(avatar(44), 0, Qt::AlignTop);

    auto *details = new QVBoxLayout;
    details->setSpacing(4);
    if (showName) {
        // A blank name is replaced by a general word for staff, so the row does not start with an
        // empty line.
        const QString name = shift.staffName.trimmed().isEmpty() ? QStringLiteral("Nhân viên") : shift.staffName;
        details->addWidget(text(name, 14, Palette::ink, true));
    }
    details->addWidget(timeLine(shift, store));
    if (shift.address && !shift.address->isEmpty()) details->addWidget(elided(*shift.address, 12, Palette::neutralText));
    // The record itself judges whether the clock-out was forgotten, measured at the `now` that was
    // passed in; the hours and percentage in the text are fixed wording and must be kept in step
    // with that rule by hand.
    if (shift.checkIsForgotClockout(now))
        details->addWidget(badge(QStringLiteral("🔴 Quên chốt ca (>14h) - Trừ 50% lương"), Palette::dangerTintStrong, Palette::danger));
    if (shift.isManagerOverridden) {
        // Both the person and the reason may be blank, so each has its own fallback. The line can
        // grow long, so it uses elided() and not badge(), with a style that makes it look like
        // one.
        details->addWidget(elided(QStringLiteral("🛡️ Điều chỉnh bởi ") + orFallback(shift.overrideBy, QStringLiteral("Quản lý")) +
                                      QStringLiteral(": ") + orFallback(shift.overrideReason, QStringLiteral("Khôi phục lương")),
                                  11, Palette::infoStrong,
                                  QStringLiteral("color:" THEME_INFO_STRONG "; background:" THEME_INFO_STRONG_TINT "; border-radius:6px; padding:2px 6px;")));
    }
    // Overtime is shown only past the threshold the caller gives for this member; an approval on a
    // shift below it leaves no mark. Approved and waiting badges share the name otBadge, so a
    // lookup finds whichever is there.
    if (attendance::shiftHasOvertime(shift, thresholdMinutes)) {
        if (shift.isOtApproved) {
            QLabel *ok = elided(QStringLiteral("🟢 OT đã duyệt (") + orFallback(shift.otApprovedBy, QStringLiteral("Quản lý")) +
                                    QStringLiteral("): ") + orFallback(shift.otReason, QStringLiteral("Tăng ca")),
                                11, Palette::positive, QStringLiteral("color:" THEME_POSITIVE_DARK "; background:" THEME_POSITIVE_TINT "; border-radius:6px; padding:2px 6px;"));
            ok->setObjectName(QStringLiteral("otBadge"));
            details->addWidget(ok);
        } else {
            QLabel *wait = badge(QStringLiteral("🟡 Chờ Quản lý duyệt OT"), Palette::cautionTintAmber, Palette::cautionDark);
            wait->setObjectName(QStringLiteral("otBadge"));
            details->addWidget(wait);
        }
    }
    // The stretch gives the details the free width, so the duration stays at the right edge.
    h->addLayout(details, 1);
    QLabel *duration = text(shift.durationStr(now), 18, open ? Palette::positive : Palette::ink, true);
    duration->setObjectName(QStringLiteral("shiftDuration"));
    h->addWidget(duration, 0, Qt::AlignVCenter);
    return row;
}

// The short form for rows inside employeeGroup(), whose header already carries the name. It leaves
// out the forgotten clock-out, correction and overtime marks too, so those show in shiftRow()
// alone.
QWidget *shiftRowCompact(const ShiftRecord &shift, const StoreLocation *store, const QDateTime &now, std::function<void()> onTap) {
    auto *row = new TapFrame(std::move(onTap));
    row->setObjectName(QStringLiteral("shiftRowCompact"));
    row->setProperty("shiftId", shift.id);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(8, 6, 8, 6);
    h->setSpacing(8);
    h->addWidget(avatar(36));
    auto *v = new QVBoxLayout;
    v->setSpacing(2);
    v->addWidget(timeLine(shift, store));
    if (shift.address && !shift.address->isEmpty()) v->addWidget(elided(*shift.address, 11, Palette::neutralText));
    h->addLayout(v, 1);
    h->addWidget(text(shift.durationStr(now), 14, shift.clockOut ? Palette::ink : Palette::positive, true));
    return row;
}

// The headline changes with the caller, while the hint below it is fixed and speaks of the clock
// button. Only the hint wraps, so a long headline widens the card.
QWidget *emptyShifts(const QString &value) {
    QFrame *f = card(QStringLiteral("emptyShifts"));
    auto *v = new QVBoxLayout(f);
    v->setContentsMargins(20, 24, 20, 24);
    v->setSpacing(6);
    QLabel *icon = text(QStringLiteral("☝"), 40, Palette::attendanceEmptyIcon);
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    QLabel *t = text(value, 15, Palette::ink, true);
    t->setObjectName(QStringLiteral("emptyShiftsText"));
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    QLabel *hint = text(QStringLiteral("Nhấn nút để bắt đầu ca làm việc đầu tiên"), 12, Palette::neutralText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    v->addWidget(hint);
    return f;
}

namespace {

// `name` serves twice: for the card, and with "Value" added for its figure, so chipToday holds
// chipTodayValue.
QWidget *statChip(const QString &label, const QString &value, const QString &icon, const QColor &colour, const QString &name) {
    QFrame *f = card(name);
    auto *v = new QVBoxLayout(f);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(2);
    v->addWidget(text(icon, 16, colour));
    QLabel *val = text(value, 18, colour, true);
    val->setObjectName(name + QStringLiteral("Value"));
    v->addWidget(val);
    v->addWidget(text(label, 11, Palette::neutralText));
    return f;
}

}  // namespace

QWidget *statsRow(const QList<ShiftRecord> &shifts, const QDateTime &now) {
    // The three figures come from one call with one `now`, so they describe the same moment. With
    // a shift running they go stale until the row is built again.
    const attendance::StatsRow s = attendance::statsRow(shifts, now);
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("statsRow"));
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(statChip(QStringLiteral("Ca hôm nay"), QString::number(s.todayShifts), QStringLiteral("📅"), Palette::ink, QStringLiteral("chipToday")));
    h->addWidget(statChip(QStringLiteral("Giờ hôm nay"), attendance::hoursMinutes(s.todayMinutes), QStringLiteral("⏱"), Palette::attendanceOrange,
                          QStringLiteral("chipTodayHours")));
    h->addWidget(statChip(QStringLiteral("Giờ tuần"), attendance::hoursMinutes(s.weekMinutes), QStringLiteral("🗓"), Palette::positive,
                          QStringLiteral("chipWeekHours")));
    return w;
}

// Has three results. Loading comes first and shows a spinner even if figures are at hand; without
// figures the result is nullptr, so the caller must test it before adding it to a layout;
// otherwise it is the full card.
QWidget *earningsCard(const std::optional<RealtimeMonthlyEarnings> &month, bool loading, const QDate &today) {
    if (loading) {
        QFrame *f = card(QStringLiteral("earningsLoading"));
        f->setFixedHeight(80);
        auto *v = new QVBoxLayout(f);
        v->addWidget(new ClockSpinner(20, Palette::neutralText, f, 2), 0, Qt::AlignCenter);
        return f;
    }
    if (!month) return nullptr;
    QFrame *f = card(QStringLiteral("earningsCard"),
                     QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_INK ", stop:1 " THEME_INK_BAND_END_DEEP "); border-radius:18px;"));
    auto *v = new QVBoxLayout(f);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->addWidget(text(QStringLiteral("⭐"), 14, Palette::attendanceStar));
    // The month in the heading is taken from `today`, not from the figures, so the caller has to
    // pass figures of that same month.
    QLabel *heading = text(QStringLiteral("LƯƠNG TÍCH LŨY THÁNG ") + QString::number(today.month()) + QLatin1Char('/') +
                               QString::number(today.year()),
                           12, Palette::payrollEarningsText, true);
    heading->setObjectName(QStringLiteral("earningsHeading"));
    top->addWidget(heading);
    top->addStretch(1);
    QLabel *chip = text(QString::number(month->shiftCount) + QStringLiteral(" ca làm"), 11, Qt::white, true);
    chip->setObjectName(QStringLiteral("earningsShifts"));
    chip->setStyleSheet(QStringLiteral("color:white; background:" THEME_ALPHA(THEME_WHITE, 40) "; border-radius:8px; padding:2px 8px;"));
    top->addWidget(chip);
    v->addLayout(top);
    QLabel *net = text(shiftpay::money(month->totalNet), 28, Qt::white, true);
    net->setObjectName(QStringLiteral("earningsNet"));
    v->addWidget(net);
    auto *strip = new QHBoxLayout;
    strip->setSpacing(8);
    // Adds one column to the strip. It and `divider` capture the local layouts by reference and so
    // must not outlive this call. The equal stretch gives the three columns the same share,
    // whatever the length of their amounts.
    auto item = [&](const QString &label, const QColor &colour, const QString &value, const QString &name) {
        auto *col = new QVBoxLayout;
        col->setSpacing(0);
        auto *row = new QHBoxLayout;
        row->addWidget(text(QStringLiteral("●"), 10, colour));
        row->addWidget(text(label, 11, Palette::onInkMuted));
        row->addStretch(1);
        col->addLayout(row);
        QLabel *val = text(value, 14, Qt::white, true);
        val->setObjectName(name);
        col->addWidget(val);
        strip->addLayout(col, 1);
    };
    auto divider = [&] {
        auto *line = new QFrame;
        line->setFixedWidth(1);
        line->setStyleSheet(QStringLiteral("background:" THEME_ALPHA(THEME_WHITE, 50) ";"));
        strip->addWidget(line);
    };
    item(QStringLiteral("Tổng giờ"), Palette::payrollEarningsHours, shiftpay::hoursText(month->totalMinutes) + QLatin1Char('h'),
         QStringLiteral("earningsHours"));
    divider();
    // The plus here and the minus below are plain characters set before the amount, so the totals
    // are expected without a sign of their own; a zero still gets one.
    item(QStringLiteral("Ghi nhận/OT"), Palette::positiveLight, QLatin1Char('+') + shiftpay::money(month->totalOvertimePay),
         QStringLiteral("earningsOt"));
    divider();
    item(QStringLiteral("Khấu trừ"), Palette::dangerBorder, QLatin1Char('-') + shiftpay::money(month->totalPenalty),
         QStringLiteral("earningsPenalty"));
    v->addLayout(strip);
    return f;
}

QWidget *rightPanel(const QList<ShiftRecord> &shifts, const QDateTime &now) {
    // One call yields the figures of the panel, so total, open and today's count are taken at the
    // same `now` and agree with one another.
    const attendance::Overview o = attendance::overview(shifts, now);
    QFrame *f = card(QStringLiteral("chamCongRightPanel"));
    auto *v = new QVBoxLayout(f);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(8);
    auto *title = new QHBoxLayout;
    title->addWidget(text(QStringLiteral("☝"), 16, Palette::ink));
    title->addWidget(text(QStringLiteral("Tổng quan"), 15, Palette::ink, true));
    title->addStretch(1);
    v->addLayout(title);
    // Each row brings the rule above itself, and the first one passes false, so rules stand
    // between rows and not under the title.
    auto row = [&](const QString &label, const QString &value, const QColor &colour, const QString &name, bool divider) {
        if (divider) {
            auto *line = new QFrame;
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background:" THEME_QUIET_RULE ";"));
            v->addWidget(line);
        }
        auto *h = new QHBoxLayout;
        h->addWidget(text(label, 13, Palette::neutralText));
        h->addStretch(1);
        QLabel *val = text(value, 14, colour, true);
        val->setObjectName(name);
        h->addWidget(val);
        v->addLayout(h);
    };
    row(QStringLiteral("Tổng ca"), QString::number(o.total), Palette::ink, QStringLiteral("panelTotal"), false);
    row(QStringLiteral("Đang làm"), QString::number(o.open), Palette::positive, QStringLiteral("panelOpen"), true);
    row(QStringLiteral("Hôm nay"), QString::number(o.today) + QStringLiteral(" ca"), Palette::attendanceOrange, QStringLiteral("panelToday"), true);
    row(QStringLiteral("Tổng giờ"), shiftpay::hoursText(o.closedMinutes) + QLatin1Char('h'), Palette::ink, QStringLiteral("panelHours"), true);
    // Pushes the rows to the top when the panel is taller than its content.
    v->addStretch(1);
    return f;
}

// Holds the place of the clock button and its caption. The radius of 80 is half of 160, which
// turns the square into a circle as large as the button's disc at rest; the bar's 7 is half of 14
// likewise.
QWidget *clockSkeleton() {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("clockSkeleton"));
    auto *v = new QVBoxLayout(w);
    v->setAlignment(Qt::AlignHCenter);
    auto *circle = new QFrame;
    circle->setFixedSize(160, 160);
    circle->setStyleSheet(QStringLiteral("background:" THEME_NEUTRAL_BORDER "; border-radius:80px;"));
    v->addWidget(circle, 0, Qt::AlignHCenter);
    auto *bar = new QFrame;
    bar->setFixedSize(100, 14);
    bar->setStyleSheet(QStringLiteral("background:" THEME_NEUTRAL_BORDER "; border-radius:7px;"));
    v->addWidget(bar, 0, Qt::AlignHCenter);
    return w;
}

// ---------------------------------------------------------------------------------------------

QWidget *managerStatsRow(const QList<ShiftRecord> &all, const QList<ShiftRecord> &period, int mode) {
    // Counted over `all` and not over the period, so who is at work now stays the same figure
    // whichever period is chosen, even for a shift begun before it.
    int open = 0;
    for (const ShiftRecord &s : all) open += s.clockOut ? 0 : 1;
    qint64 minutes = 0;
    // Running shifts add no hours here, though they count in the number of shifts. With two closed
    // ones of 240 and 300 minutes and one open, the row shows 3 shifts and 540 minutes.
    for (const ShiftRecord &s : period)
        if (s.clockOut) minutes += s.workedMinutes();
    QFrame *f = card(QStringLiteral("managerStatsRow"),
                     QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_INK ", stop:1 " THEME_INK_BAND_END_DEEP "); border-radius:16px;"));
    auto *h = new QHBoxLayout(f);
    h->setContentsMargins(12, 14, 12, 14);
    auto figure = [&](const QString &icon, const QString &value, const QString &label, const QString &name) {
        auto *v = new QVBoxLayout;
        v->setSpacing(2);
        QLabel *i = text(icon, 16, Qt::white);
        i->setAlignment(Qt::AlignCenter);
        v->addWidget(i);
        QLabel *val = text(value, 22, Qt::white, true);
        val->setObjectName(name);
        val->setAlignment(Qt::AlignCenter);
        v->addWidget(val);
        QLabel *l = text(label, 11, Palette::onInkMuted);
        l->setAlignment(Qt::AlignCenter);
        v->addWidget(l);
        h->addLayout(v, 1);
    };
    auto divider = [&] {
        auto *line = new QFrame;
        line->setFixedWidth(1);
        line->setStyleSheet(QStringLiteral("background:" THEME_ALPHA(THEME_WHITE, 50) ";"));
        h->addWidget(line);
    };
    // Modes 1 and 2 are week and month; any other value reads as today.
    const QString periodLabel = mode == 1 ? QStringLiteral("Ca tuần") : mode == 2 ? QStringLiteral("Ca tháng") : QStringLiteral("Ca hôm nay");
    figure(QStringLiteral("●"), QString::number(open), QStringLiteral("Đang làm"), QStringLiteral("mgrOpen"));
    divider();
    figure(QStringLiteral("📅"), QString::number(period.size()), periodLabel, QStringLiteral("mgrPeriod"));
    divider();
    figure(QStringLiteral("⏱"), attendance::hoursMinutes(minutes), QStringLiteral("Tổng giờ"), QStringLiteral("mgrHours"));
    return f;
}

QWidget *filterBar(int mode, std::function<void(int)> onMode) {
    QFrame *f = card(QStringLiteral("mgrFilterBar"), QStringLiteral("background:" THEME_WHITE "; border-radius:12px;"));
    auto *h = new QHBoxLayout(f);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(4);
    const QStringList labels{QStringLiteral("Hôm nay"), QStringLiteral("Tuần này"), QStringLiteral("Tháng này")};
    // The index is the mode passed to onMode and compared with `mode`, so the order of the labels
    // is fixed: 0 day, 1 week, 2 month, as managerStatsRow() reads it.
    for (int i = 0; i < labels.size(); ++i) {
        auto *b = new QPushButton(labels[i]);
        b->setObjectName(QStringLiteral("mgrMode%1").arg(i));
        b->setCursor(Qt::PointingHandCursor);
        const bool on = i == mode;
        b->setStyleSheet(QStringLiteral("QPushButton { min-height:34px; max-height:34px; border:none; border-radius:9px; font-weight:bold;"
                                        " background:%1; color:%2; }")
                             .arg(on ? css(Palette::ink) : QStringLiteral("transparent"), on ? QStringLiteral("white") : css(Palette::ink)));
        // `i` and onMode are copied, since both are gone when the click comes. The button already
        // chosen reports a click too, and onMode is called untested, so it must not be empty.
        QObject::connect(b, &QPushButton::clicked, b, [onMode, i] { onMode(i); });
        h->addWidget(b, 1);
    }
    return f;
}

namespace {

// Holds the navigation label, placed a share of the slot's width to one side while it comes in
// and faded as far; in place and whole once in.
class SlideInSlot : public QWidget {
public:
    // The animation is created at its end value 1, so a label that has not changed lately stands
    // in place with no effect attached.
    SlideInSlot(QWidget *child, int direction, std::optional<std::chrono::milliseconds> since)
        : m_child(child), m_direction(direction),
          m_in(kNavLabelChange, QEasingCurve(QEasingCurve::Linear), [this] { place(); }, 1.0) {
        setObjectName(QStringLiteral("navLabelSlot"));
        child->setParent(this);
        setSizePolicy(child->sizePolicy());
        // A change still under way starts at the share already elapsed: with a quarter of
        // kNavLabelChange gone it begins at 0.25. That way a rebuild in the middle does not send
        // the label back to the start.
        if (since && *since < kNavLabelChange) {
            m_fade = new QGraphicsOpacityEffect(child);
            child->setGraphicsEffect(m_fade);
            m_in.animate(double(since->count()) / double(kNavLabelChange.count()), 1.0);
        }
        place();
    }
    // The slot has no layout, so it must pass on the child's sizes itself; otherwise the bar would
    // leave no proper height for the label.
    QSize sizeHint() const override { return m_child->sizeHint(); }
    QSize minimumSizeHint() const override { return m_child->minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    void place() {
        const double v = std::clamp(m_in.value(), 0.0, 1.0);
        // The offset shrinks to nothing as v nears 1. In a slot 200 px wide, halfway through with
        // direction 1, it is 0.5 * 0.35 * 200 = 35 px to the right; direction -1 comes in from the
        // left.
        const int dx = int(std::lround((1.0 - v) * 0.35 * width() * m_direction));
        m_child->setGeometry(rect().translated(dx, 0));
        if (!m_fade) return;
        if (v < 1.0) {
            m_fade->setOpacity(v);
            return;
        }
        // Removing the effect deletes it, so the pointer is cleared at once; a later resize calls
        // place() again and would use it otherwise. From then on the label is painted directly.
        m_child->setGraphicsEffect(nullptr);
        m_fade = nullptr;
    }

    QWidget *m_child;
    int m_direction;
    QGraphicsOpacityEffect *m_fade = nullptr;
    // Last among the members, so it is destroyed first: its callback runs place(), which uses
    // those above.
    ClockAnimation m_in;
};

}  // namespace

// The row of previous, label and next over the manager's list. It knows no dates: the caller
// decides whether a step forward is allowed and does the stepping in the callbacks, which are
// called untested and so must all be set.
QWidget *navBar(const QString &label, bool nextAllowed, std::function<void()> onPrev, std::function<void()> onNext,
                std::function<void()> onPick, int direction, std::optional<std::chrono::milliseconds> sinceChange) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("mgrNavBar"));
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    // White with a soft shadow while it can step; a press shrinks it to 0.82 over 120 ms.
    auto navButton = [](const QString &glyph, const QString &name, bool enabled) {
        auto *b = new PressShrinkButton(glyph, 0.82, std::chrono::milliseconds(120));
        b->setObjectName(name);
        b->setEnabled(enabled);
        b->setFixedSize(40, 40);
        // The shadow goes only to a button that can step. A disabled one is transparent, and the
        // shadow would then be cast by the bare glyph.
        if (enabled) {
            auto *shadow = new QGraphicsDropShadowEffect(b);
            shadow->setColor(Palette::translucent(Palette::shade, 30));
            shadow->setOffset(0, 2);
            shadow->setBlurRadius(8);
            b->setGraphicsEffect(shadow);
        }
        b->setStyleSheet(QStringLiteral("QPushButton { min-height:40px; max-height:40px; border:none; border-radius:20px; " THEME_FONT(TITLE_LARGE) ""
                                        " background:white; color:" THEME_INK "; }"
                                        " QPushButton:disabled { background:transparent; color:" THEME_SLATE_DISABLED "; }"));
        return b;
    };
    // Stepping back has no limit here; only the forward button can be switched off.
    QPushButton *prev = navButton(QStringLiteral("‹"), QStringLiteral("navPrev"), true);
    QPushButton *next = navButton(QStringLiteral("›"), QStringLiteral("navNext"), nextAllowed);
    auto *mid = new QPushButton(QStringLiteral("📅 ") + label);
    mid->setObjectName(QStringLiteral("navLabel"));
    mid->setCursor(Qt::PointingHandCursor);
    mid->setStyleSheet(QStringLiteral("QPushButton { min-height:36px; max-height:36px; border:none; background:transparent; color:" THEME_INK ";"
                                      " font-weight:bold; " THEME_FONT(BODY) " }"));
    QObject::connect(prev, &QPushButton::clicked, prev, [onPrev] { onPrev(); });
    QObject::connect(next, &QPushButton::clicked, next, [onNext] { onNext(); });
    QObject::connect(mid, &QPushButton::clicked, mid, [onPick] { onPick(); });
    h->addWidget(prev);
    // The direction is reduced to -1 or 1, as it multiplies the offset: 0 counts as forward, and a
    // larger number would throw the label further out. The slot becomes the label's parent.
    h->addWidget(new SlideInSlot(mid, direction < 0 ? -1 : 1, sinceChange), 1);
    h->addWidget(next);
    return w;
}

QWidget *sectionHeader(const QString &icon, const QColor &colour, const QString &title, const QString &trailing) {
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 8, 0, 0);
    auto *glyph = new MaterialIconView(icon, colour, 16);
    glyph->setObjectName(QStringLiteral("sectionIcon"));
    h->addWidget(glyph);
    QLabel *t = text(title, 15, Palette::ink, true);
    h->addWidget(t);
    h->addStretch(1);
    QLabel *tr = text(trailing, 12, Palette::neutralText, true);
    tr->setObjectName(QStringLiteral("sectionTrailing"));
    // The title is part of the object name, so each section can be found by its heading; changing
    // a title changes the name as well.
    w->setObjectName(QStringLiteral("section:") + title);
    h->addWidget(tr);
    return w;
}

// Below one hour the minutes stand alone, so 45 gives "45p"; from 60 on hoursMinutes() writes
// them.
QString groupTime(qint64 minutes) {
    if (minutes < 60) return QString::number(minutes) + QLatin1Char('p');
    return attendance::hoursMinutes(minutes);
}

// The turn rests at 1, its end, unless the group was toggled less than kTurn ago; then it
// continues from the elapsed share. The arrow is built anew with the group, so it learns of the
// toggle only through `sinceToggle`.
GroupArrow::GroupArrow(bool expanded, std::optional<std::chrono::milliseconds> sinceToggle, QWidget *parent)
    : QWidget(parent), m_expanded(expanded),
      m_turn(std::make_unique<ClockAnimation>(kTurn, QEasingCurve(QEasingCurve::Linear), [this] { update(); }, 1.0)) {
    setObjectName(QStringLiteral("employeeGroupArrow"));
    setFixedSize(24, 24);
    if (sinceToggle && *sinceToggle < kTurn) m_turn->animate(double(sinceToggle->count()) / double(kTurn.count()), 1.0);
}

// Defined here because the unique_ptr needs the complete ClockAnimation type to delete it.
GroupArrow::~GroupArrow() = default;

// 0 degrees points down for a closed group, 180 up for an open one. `turned` runs forward in both
// cases, so closing counts back: a quarter of the way through, an opening arrow is at 45 and a
// closing one at 135.
double GroupArrow::angle() const {
    const double turned = std::clamp(m_turn->value(), 0.0, 1.0);
    return m_expanded ? 180.0 * turned : 180.0 * (1.0 - turned);
}

void GroupArrow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // With the origin in the middle the arrow turns on the spot. Its points lie evenly about that
    // origin, so the upturned chevron covers the same area.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(angle());
    // A chevron pointing down.
    QPen pen(Palette::neutralText, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawPolyline(QPolygonF{QPointF(-5, -2.5), QPointF(0, 2.5), QPointF(5, -2.5)});
}

QWidget *employeeGroup(const QString &name, const QList<ShiftRecord> &shifts, bool expanded, std::function<void()> onToggle,
                       const StoreLocation *store, const QDateTime &now, std::function<void(const ShiftRecord &)> onTap,
                       std::optional<std::chrono::milliseconds> sinceToggle) {
    QFrame *f = card(QStringLiteral("employeeGroup"));
    f->setProperty("staffName", name);
    auto *v = new QVBoxLayout(f);
    v->setContentsMargins(10, 8, 10, 8);
    v->setSpacing(4);
    // Only the header toggles the group; the rows below are frames of their own with their own
    // handler.
    auto *header = new TapFrame(std::move(onToggle));
    header->setObjectName(QStringLiteral("employeeGroupHeader"));
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    QLabel *letter = text(initial(name), 16, Palette::ink, true);
    letter->setFixedSize(36, 36);
    letter->setAlignment(Qt::AlignCenter);
    // %1 is filled with the pale ink tint; the colour is repeated because this sheet replaces that
    // of text().
    letter->setStyleSheet(QStringLiteral("color:" THEME_INK "; background:%1; border-radius:10px;").arg(tint(Palette::ink, 0.1)));
    h->addWidget(letter);
    auto *col = new QVBoxLayout;
    col->setSpacing(0);
    col->addWidget(text(name, 14, Palette::ink, true));
    qint64 minutes = 0;
    for (const ShiftRecord &s : shifts) minutes += s.workedMinutes(now);
    QLabel *line = text(QString::number(shifts.size()) + QStringLiteral(" ca · ") + groupTime(minutes) + QStringLiteral(" làm việc"), 12, Palette::neutralText);
    line->setObjectName(QStringLiteral("employeeGroupLine"));
    col->addWidget(line);
    h->addLayout(col, 1);
    h->addWidget(new GroupArrow(expanded, sinceToggle));
    v->addWidget(header);
    // A closed group builds no rows at all, so its shifts cannot be looked up among the widgets
    // until it is opened.
    if (expanded) {
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("employeeGroupBody"));
        auto *rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        auto *div = new QFrame;
        div->setFixedHeight(1);
        div->setStyleSheet(QStringLiteral("background:" THEME_QUIET_RULE ";"));
        rows->addWidget(div);
        // The record is copied into the handler, as `shifts` is a reference that need not last
        // until the tap.
        for (const ShiftRecord &s : shifts) rows->addWidget(shiftRowCompact(s, store, now, [onTap, s] { onTap(s); }));
        v->addWidget(body);
        // The body fades in only just after a toggle, and `elapsed` lets a rebuild go on from
        // where the fade stood. With a rise of 0 it does not move.
        if (sinceToggle && *sinceToggle < kGroupBodyFade)
            playEntry(body, EntryMotion{.duration = kGroupBodyFade, .rise = 0.0, .curve = QEasingCurve(QEasingCurve::Linear),
                                        .elapsed = *sinceToggle});
    }
    return f;
}

// Groups appear in the order in which each name first occurs, and shifts keep their order within a
// group; a hash would lose both. Open shifts are skipped, so A1, B1 (open), A2, C1 gives A with A1
// and A2, then C with C1, and no group for B.
QList<QPair<QString, QList<ShiftRecord>>> groupByName(const QList<ShiftRecord> &shifts) {
    QList<QPair<QString, QList<ShiftRecord>>> groups;
    for (const ShiftRecord &s : shifts) {
        if (!s.clockOut) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == s.staffName; });
        if (it == groups.end()) groups.append({s.staffName, {s}});
        else it->second.append(s);
    }
    return groups;
}

// The month is not padded, so March 2025 reads "Tháng 3 / 2025".
QString monthLabel(const QDate &month) {
    return QStringLiteral("Tháng ") + QString::number(month.month()) + QStringLiteral(" / ") + QString::number(month.year());
}

}  // namespace chamcong
