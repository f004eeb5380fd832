/*
 * Shows a chain's report for a day, week or month. loadAll() reads the chains and settles the
 * selected one, then loadReport() fetches its report and the comparison; both keep the outcome in
 * members and call rebuild(), which makes the whole page anew from them. Taps change a member and
 * go back through loadReport() or rebuild(). Fades and bar fills belong to the screen and not to
 * the page, so motion carries on across rebuilds. After a co_await, members are touched only once
 * a guard has confirmed that the screen still exists.
 */
#include "screens/chain_report_screen.h"

#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsView>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "core/clock/clock.h"
#include "core/models/chain_insights.h"
#include "core/providers/container/provider_container.h"
#include "core/services/app_services.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "platform/widgets/charts_module.h"
#include "screens/chain_manage_sheet.h"
#include "screens/chain_report_parts.h"
#include "screens/screen_style.h"
#include "platform/haptics.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_animation.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/fade_switch.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/fit_label.h"
#include "shared/widgets/pull_to_refresh.h"
#include "shared/widgets/scrolled_content.h"
#include "shared/widgets/clock_spinner.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace chain_compare;
using namespace chain_report;

// The fill a store's comparison bar shows: a new fraction is reached from the one shown now over
// 350 ms (ease-out), on Clock time; the bar drawing it now is repainted on every step.
class ChainBarFill {
public:
    // Progress starts at 1.0, so the first fraction shows at once, without motion. The repaint
    // callback holds `this`, so an instance has to stay at one address; the screen keeps each
    // behind a shared_ptr. The bar is held by QPointer because it goes away with its page while
    // the fill lives on.
    explicit ChainBarFill(double fraction)
        : m_from(fraction), m_to(fraction),
          m_progress(ChainReportScreen::kBarFill, QEasingCurve(QEasingCurve::OutCubic), [this] { if (m_view) m_view->update(); }, 1.0) {}
    void setTarget(double fraction) {
        // Compared with the target and not with the value shown, so a rebuild in mid-motion that
        // asks for the same fraction lets the running animation finish.
        if (fraction == m_to) return;
        // value() depends on m_to and on the progress, so it has to be read before either changes.
        // Going from 0.2 to 0.8 with progress at 0.5, the bar shows 0.5; a new target of 0.4 then
        // starts from 0.5 and the bar does not jump.
        m_from = value();
        m_to = fraction;
        m_progress.animate(0.0, 1.0);
    }
    double value() const { return m_from + (m_to - m_from) * m_progress.value(); }
    void setView(QWidget *view) { m_view = view; }

private:
    double m_from;
    double m_to;
    ClockAnimation m_progress;
    QPointer<QWidget> m_view;
};

namespace {
QLabel *chainText(const QString &t, int px, int weight, const QColor &color, bool wrap = true) {
    auto *l = new QLabel(t);
    l->setWordWrap(wrap);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    // Several callers append their own declarations to this style sheet, so it has to stay a bare
    // list without a selector and end with a semicolon. The HexArgb form keeps the alpha of
    // translucent text colours.
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name(QColor::HexArgb)));
    return l;
}

// A label that cuts its text with "…" instead of growing.
class StyledElidedLabel : public QLabel {
public:
    StyledElidedLabel(const QString &full, int px, int weight, const QColor &color) : m_full(full) {
        QFont f = font();
        f.setPixelSize(px);
        f.setWeight(QFont::Weight(weight));
        setFont(f);
        setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name(QColor::HexArgb)));
        // With the width hint ignored, the layout alone decides the width. Otherwise the text set
        // in resizeEvent() would change the size hint and feed back into the layout, and a long
        // name would push its neighbours out of the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(20);
        setToolTip(full);
        setText(full);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *e) override {
        QLabel::resizeEvent(e);
        // Cut from m_full and not from the text shown, so a label that grows wider gets its
        // letters back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

QFrame *chainCard(QVBoxLayout **column, const QString &name) {
    auto *frame = new QFrame;
    frame->setObjectName(name);
    // The rule names the frame by its object name because QLabel derives from QFrame: a plain
    // QFrame selector would draw the card's border and background around the labels inside too.
    // The name therefore has to be usable as a style sheet id. The layout handed back through
    // `column` belongs to the frame.
    frame->setStyleSheet(QStringLiteral("QFrame#%1{background:white;border-radius:16px;border:1px solid %2;}").arg(name, cssRgbaByte(Palette::primary, 20)));
    *column = new QVBoxLayout(frame);
    (*column)->setContentsMargins(16, 14, 16, 16);
    (*column)->setSpacing(10);
    return frame;
}

// `icon`: a Material icon by name, in a tinted square before the title.
QWidget *sectionHeader(const QString &iconName, const QColor &color, const QString &title) {
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("sectionIcon"));
    // The pixmap does not tell which icon it came from, so the name is kept beside it as a
    // property.
    icon->setProperty("iconName", iconName);
    icon->setPixmap(MaterialIconView::pixmap(iconName, color, 18, 2.0));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(32, 32);
    icon->setStyleSheet(icon->styleSheet() + QStringLiteral("background:%1;border-radius:9px;").arg(cssRgbaByte(color, 31)));
    h->addWidget(icon);
    h->addWidget(chainText(title, 16, 700, color), 1);
    return row;
}

QWidget *legendDot(const QColor &color, const QString &label) {
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    auto *dot = new QLabel;
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:3px;").arg(color.name()));
    h->addWidget(dot);
    h->addWidget(chainText(label, 12, 400, Palette::chainWarmGrey, false));
    return w;
}

QLabel *banner(const QString &t, const QColor &color, const QString &name) {
    QLabel *l = chainText(t, 13, 600, color);
    l->setObjectName(name);
    // Extends the style that chainText() has set; replacing it would lose the text colour.
    l->setStyleSheet(l->styleSheet() + QStringLiteral("background:%1;border-radius:12px;padding:10px 12px;").arg(cssRgbaByte(color, 26)));
    return l;
}

QWidget *emptyState(const QString &iconName, const QString &t) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("chainEmptyState"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 36, 0, 36);
    v->setSpacing(12);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("chainEmptyIcon"));
    icon->setProperty("iconName", iconName);
    icon->setPixmap(MaterialIconView::pixmap(iconName, Palette::warmGreyMuted, 30, 2.0));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(64, 64);
    icon->setStyleSheet(icon->styleSheet() + QStringLiteral("background:white;border-radius:16px;"));
    v->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *l = chainText(t, 14, 400, Palette::chainWarmGrey);
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
    return w;
}

QWidget *message(const QString &iconName, const QString &t, const std::optional<QString> &action, std::function<void()> run,
                 const QString &buttonName) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("chainMessage"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(24, 48, 24, 24);
    v->setSpacing(14);
    auto *icon = new MaterialIconView(iconName, Palette::emptyIconWarmLarge, 44);
    icon->setObjectName(QStringLiteral("chainMessageIcon"));
    v->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *l = chainText(t, 15, 400, Palette::chainWarmGrey);
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
    // `run` is called by the button alone, so a message without an action may pass an empty
    // function. With an action it has to be callable, as calling an empty std::function throws.
    if (action) {
        auto *b = new QPushButton(*action);
        b->setObjectName(buttonName);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(42);
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:12px;padding:0 22px;"
                                        "" THEME_FONT_WEIGHTED(BODY_LARGE, EMPHASIS) "}").arg(Palette::secondary.name()));
        QObject::connect(b, &QPushButton::clicked, w, [run] { run(); });
        v->addWidget(b, 0, Qt::AlignHCenter);
    }
    return w;
}

QWidget *loadingCard() {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("chainLoadingCard"));
    frame->setFixedHeight(140);
    frame->setStyleSheet(QStringLiteral("QFrame#chainLoadingCard{background:white;border-radius:16px;}"));
    auto *v = new QVBoxLayout(frame);
    v->addWidget(new ClockSpinner(32, Palette::primary, frame, 3), 0, Qt::AlignCenter);
    return frame;
}

// The change chip: a pill in the verdict's colour; a tap shows why for six seconds.
class GrowthChip : public QLabel {
public:
    // chipLook() decides the text, arrow and tone, and this constructor only maps them to colours
    // and glyphs. `emptyText` is shown when there was nothing to compare with, and each card
    // passes its own wording. The day counts and the note go into the tooltip alone.
    GrowthChip(const MetricChange &change, std::optional<QString> cmpLabel, std::optional<int> daysNow, std::optional<int> daysBefore,
               std::optional<QString> note, const QString &emptyText, bool compact) {
        setObjectName(QStringLiteral("chainChip"));
        const ChipLook look = chipLook(change, emptyText);
        const QColor color = look.tone == ChipTone::green ? Palette::success : look.tone == ChipTone::red ? Palette::error : Palette::chainWarmGrey;
        const QString arrow = look.arrow == ChipArrow::up     ? QStringLiteral("▲ ")
                              : look.arrow == ChipArrow::down ? QStringLiteral("▼ ")
                              : look.arrow == ChipArrow::flat ? QStringLiteral("– ")
                                                              : QString();
        setText(arrow + look.text);
        m_tip = chipTooltip(change, cmpLabel, daysNow, daysBefore, note);
        setToolTip(m_tip);
        QFont f = font();
        f.setPixelSize(compact ? TextSize::caption : TextSize::small);
        f.setBold(true);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:9px;padding:%3;")
                          .arg(color.name(), cssRgbaByte(color, 31), compact ? QStringLiteral("2px 6px") : QStringLiteral("3px 8px")));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QString tip() const { return m_tip; }

protected:
    void mousePressEvent(QMouseEvent *e) override {
        // QLabel has no clicked signal, so the press itself opens the tip. showText() wants a
        // global position; the rectangle, in the chip's own coordinates, makes the tip close early
        // once the pointer leaves the chip.
        QToolTip::showText(e->globalPosition().toPoint(), m_tip, this, rect(), 6000);
    }

private:
    QString m_tip;
};

QWidget *chainHeroCard(const QString &name, const QString &label, const QString &value, const QString &line,
                  const std::optional<MetricChange> &change, const std::optional<QString> &cmpLabel,
                  const std::optional<QString> &note, const QColor &accent) {
    auto *frame = new QFrame;
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("QFrame#%1{background:" THEME_ALPHA(THEME_ON_PRIMARY, 240) ";border-radius:16px;}").arg(name));
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *dot = new QLabel;
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(accent.name()));
    top->addWidget(dot);
    top->addWidget(chainText(label, 12, 600, Palette::chainWarmGrey, false), 1);
    v->addLayout(top);
    v->addWidget(new FitLabel(value, 24, Palette::primary));
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    bottom->addWidget(new StyledElidedLabel(line, 12, 400, QColor(Palette::primary.red(), Palette::primary.green(), Palette::primary.blue(), 150)), 1);
    // Without a change there is no chip at all. The day counts are passed as absent because this
    // card gets none, so the explanation leaves out its sentence part about selling days.
    if (change)
        bottom->addWidget(new GrowthChip(*change, cmpLabel, std::nullopt, std::nullopt, note, QStringLiteral("Chưa so sánh"), true));
    v->addLayout(bottom);
    return frame;
}

QWidget *chainSmallStat(const QString &label, const QString &value, const QColor &color) {
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(6, 0, 6, 0);
    v->setSpacing(2);
    v->addWidget(new StyledElidedLabel(label, 11, 400, Palette::translucent(Palette::onDark, 160)));
    v->addWidget(new FitLabel(value, 15, color));
    return w;
}

QWidget *chainVDivider() {
    auto *line = new QFrame;
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background:" THEME_ALPHA(THEME_ON_PRIMARY, 40) ";"));
    return line;
}

// A pill or chip `fill` of the way (0 .. 1) from its idle navy tint (`idleAlpha`) with grey text
// to navy with white text; `shape` is the rest of its style.
void paintPicked(QPushButton *b, int idleAlpha, double fill, const QString &shape) {
    QColor idle = Palette::primary;
    idle.setAlpha(idleAlpha);
    // The colours blend with the fill, but the weight is one of two steps and switches halfway:
    // 0.49 is still 600, 0.5 is 700. The whole style sheet is replaced each time, so `shape` has
    // to bring everything that is not a colour or a weight.
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;font-weight:%3;%4}")
                         .arg(mixColours(idle, Palette::primary, fill).name(QColor::HexArgb), mixColours(Palette::chainWarmGrey, Qt::white, fill).name(),
                              fill >= 0.5 ? QStringLiteral("700") : QStringLiteral("600"), shape));
}

// A period pill, with a soft shadow growing with its fill.
void paintPeriodPill(QPushButton *b, double fill) {
    paintPicked(b, 0, fill, QStringLiteral("border-radius:11px;" THEME_FONT(BODY)));
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(b->graphicsEffect());
    if (fill <= 0) {
        // Installing a null effect makes Qt delete the old one, so an idle pill carries no shadow
        // effect.
        if (shadow) b->setGraphicsEffect(nullptr);
        return;
    }
    // The effect is made once and then reused on each step of the fade; only its colour changes
    // below. At a fill of 0.5 the shadow's alpha is 32 of the full 64.
    if (!shadow) {
        shadow = new QGraphicsDropShadowEffect(b);
        shadow->setOffset(0, 2);
        shadow->setBlurRadius(8);
        b->setGraphicsEffect(shadow);
    }
    QColor c = Palette::primary;
    c.setAlpha(int(std::lround(64 * fill)));
    shadow->setColor(c);
}

QWidget *periodPills(std::function<double(ChainPeriod)> fill, std::function<void(ChainPeriod)> onChanged, QList<QPointer<QPushButton>> &made) {
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("chainPeriodPills"));
    bar->setStyleSheet(QStringLiteral("QFrame#chainPeriodPills{background:%1;border-radius:14px;}").arg(cssRgbaByte(Palette::primary, 15)));
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(4);
    const std::pair<ChainPeriod, QString> pills[] = {{ChainPeriod::day, QStringLiteral("Hôm nay")},
                                                     {ChainPeriod::week, QStringLiteral("Tuần này")},
                                                     {ChainPeriod::month, QStringLiteral("Tháng này")}};
    const char *names[] = {"chainPeriod_day", "chainPeriod_week", "chainPeriod_month"};
    int i = 0;
    // `made` is the screen's own list and still refers to the pills of the page before.
    // paintControls() takes a pill's index as its ChainPeriod value, so the pills have to be
    // appended in the order of the enum.
    made.clear();
    for (const auto &[period, label] : pills) {
        auto *b = new QPushButton(label);
        b->setObjectName(QLatin1String(names[i++]));
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(36);
        paintPeriodPill(b, fill(period));
        // The click handler outlives the local array that `period` refers to, so it takes its own
        // copy.
        const ChainPeriod p = period;
        QObject::connect(b, &QPushButton::clicked, bar, [onChanged, p] { onChanged(p); });
        h->addWidget(b, 1);
        made << b;
    }
    return bar;
}

// `icon`: a Material icon by name, a navy chevron while enabled, a faded grey one when not.
QToolButton *navButton(const QString &icon, const QString &tooltip, const QString &name, std::function<void()> onTap) {
    auto *b = new QToolButton;
    b->setObjectName(name);
    // An empty `onTap` is what makes the button disabled: the icon colour, the style, the enabled
    // flag and the connection below all follow from it.
    setButtonIcon(b, icon, onTap ? Palette::primary : Palette::rankOther, 22);
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setFixedSize(36, 36);
    b->setEnabled(bool(onTap));
    b->setStyleSheet(onTap ? QStringLiteral("QToolButton{background:white;border:none;border-radius:10px;color:%1;" THEME_FONT(TITLE_LARGE) ""
                                            "font-weight:700;}").arg(Palette::primary.name())
                           : QStringLiteral("QToolButton{background:transparent;border:none;color:" THEME_RANK_OTHER ";" THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) "}"));
    if (onTap) QObject::connect(b, &QToolButton::clicked, b, [onTap] { onTap(); });
    return b;
}

QWidget *periodNav(const QString &label, bool canGoForward, std::function<void()> onPrevious, std::function<void()> onNext) {
    auto *bar = new QWidget;
    bar->setFixedHeight(44);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(navButton(QStringLiteral("chevron_left"), QStringLiteral("Kỳ trước"), QStringLiteral("chainPrevPeriod"), onPrevious));
    auto *mid = new StyledElidedLabel(label, 15, 700, Palette::primary);
    mid->setObjectName(QStringLiteral("chainPeriodLabel"));
    mid->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(mid, 1);
    auto *calendar = new MaterialIconView(QStringLiteral("calendar_today"), Palette::primary, 14);
    calendar->setObjectName(QStringLiteral("chainPeriodIcon"));
    h->addSpacing(6);
    h->addWidget(calendar);
    // The right-aligned label and this stretch share the free width equally, which brings the end
    // of the text and the calendar icon close to the middle of the row.
    h->addStretch(1);
    // In the current period the next button gets an empty function and so appears disabled.
    // shift() refuses a step into the future on its own as well.
    h->addWidget(navButton(QStringLiteral("chevron_right"), QStringLiteral("Kỳ sau"), QStringLiteral("chainNextPeriod"),
                           canGoForward ? onNext : std::function<void()>()));
    return bar;
}

// A horizontal bar: a warm track, a fill in the colour, optionally the chain average's mark.
class Bar : public QWidget {
public:
    // A fraction that is not finite becomes 0 before the clamp, because std::clamp hands NaN back
    // unchanged. `height` is the track's height; with a mark the widget is 4 higher, so a 12-high
    // bar takes 16 and its track runs from 2 to 14, with the mark standing out above and below.
    Bar(double fraction, const QColor &color, int height, std::optional<double> mark = std::nullopt)
        : m_fraction(std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0)), m_color(color), m_mark(mark) {
        setFixedHeight(height + (mark ? 4 : 0));
        m_height = height;
    }
    // Once a motion is followed, it replaces the fraction given to the constructor.
    double fraction() const { return m_motion ? m_motion->value() : m_fraction; }
    // The fill follows the motion from now on (it keeps the bar of a store across rebuilds).
    void follow(std::shared_ptr<ChainBarFill> motion) {
        // The bar shares the motion with the screen. Taking over as its view means that the bar of
        // the page before is no longer repainted by it, so one motion drives one bar at a time.
        m_motion = std::move(motion);
        m_motion->setView(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const double fill = fraction();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(0, m_mark ? 2 : 0, width(), m_height);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::fillWarm);
        p.drawRoundedRect(track, m_height / 2.0, m_height / 2.0);
        if (fill > 0) {
            p.setBrush(m_color);
            p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fill, m_height), m_height / 2.0, m_height / 2.0);
        }
        if (m_mark) {
            // Centres the 2-wide mark on its position and keeps it inside the bar: at a width of
            // 200, a mark of 1.0 gives 199 and is pulled back to 198, and a mark of 0 gives -1 and
            // is raised to 0. The inner max() keeps the upper bound from falling below the lower
            // one on a very narrow bar, which std::clamp does not allow.
            const double x = std::clamp(std::clamp(*m_mark, 0.0, 1.0) * width() - 1, 0.0, std::max(0.0, width() - 2.0));
            QColor navy = Palette::primary;
            navy.setAlphaF(0.55);
            p.setBrush(navy);
            p.drawRect(QRectF(x, 0, 2, m_height + 4));
        }
    }

private:
    double m_fraction;
    QColor m_color;
    int m_height = 8;
    std::optional<double> m_mark;
    std::shared_ptr<ChainBarFill> m_motion;
};

QWidget *colourDot(const QColor &c) {
    auto *dot = new QLabel;
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(c.name()));
    return dot;
}

QWidget *insightsCard(const QList<ChainInsight> &insights) {
    QVBoxLayout *col = nullptr;
    QFrame *frame = chainCard(&col, QStringLiteral("chainInsightsCard"));
    col->addWidget(sectionHeader(QStringLiteral("lightbulb"), Palette::caution, QStringLiteral("Nhận xét nhanh")));
    for (const ChainInsight &i : insights) {
        // This choice and the three after it follow the same pattern: good and warn have their own
        // look, and whatever else arrives is shown as neutral information. A new kind needs a
        // branch in all four.
        const QColor tone = i.kind == InsightKind::good ? Palette::success : i.kind == InsightKind::warn ? Palette::error : Palette::primary;
        const QString iconName = i.kind == InsightKind::good ? QStringLiteral("trending_up") : i.kind == InsightKind::warn ? QStringLiteral("warning_amber") : QStringLiteral("info");
        const QString fill = i.kind == InsightKind::good ? cssRgbaByte(Palette::success, 20) : i.kind == InsightKind::warn ? cssRgbaByte(Palette::error, 18) : Palette::fillWarm.name();
        const QString border = i.kind == InsightKind::good ? cssRgbaByte(Palette::success, 90) : i.kind == InsightKind::warn ? cssRgbaByte(Palette::error, 60) : cssRgbaByte(Palette::chainWarmGrey, 40);
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("chainInsight"));
        box->setStyleSheet(QStringLiteral("QFrame#chainInsight{background:%1;border:1px solid %2;border-radius:12px;}").arg(fill, border));
        auto *h = new QHBoxLayout(box);
        h->setContentsMargins(10, 8, 10, 8);
        h->setSpacing(8);
        auto *icon = new MaterialIconView(iconName, tone, 18);
        icon->setObjectName(QStringLiteral("chainInsightIcon"));
        h->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(chainText(i.title, 13, 600, Palette::onSurface));
        if (i.detail) texts->addWidget(chainText(*i.detail, 12, 400, Palette::chainWarmGrey));
        h->addLayout(texts, 1);
        col->addWidget(box);
    }
    return frame;
}

QColor rankColor(int i) {
    // `i` counts from 0, so the badge numbered 1 gets the first colour; from the fourth place on,
    // the badges look alike.
    switch (i) {
    case 0: return Palette::rankGoldWarm;
    case 1: return Palette::disabledText;
    case 2: return Palette::rankBronze;
    default: return Palette::rankOther;
    }
}

QWidget *rankingCard(const QList<StoreRow> &rows, double chainRevenue, bool hasComparison,
                     const QHash<QString, StoreAnalysis> &analyses, const std::optional<QString> &cmpLabel) {
    QVBoxLayout *col = nullptr;
    QFrame *frame = chainCard(&col, QStringLiteral("chainRankingCard"));
    col->addWidget(sectionHeader(QStringLiteral("emoji_events"), Palette::primary, QStringLiteral("Xếp hạng doanh thu")));
    // The bars are scaled to the largest store, while the share in the text below is taken of the
    // whole chain. With revenues of 60, 30 and 10 the bars fill 1, 0.5 and about 0.17, and the
    // shares read 60, 30 and 10 percent. The maximum is searched for, but the badge numbers come
    // from the position, so the rows have to arrive sorted by revenue.
    double largest = 0;
    for (const StoreRow &r : rows) largest = std::max(largest, r.current.revenue.toDouble());
    for (int i = 0; i < rows.size(); ++i) {
        const StoreRow &r = rows.at(i);
        const StoreMetrics &m = r.current;
        if (i > 0) {
            auto *line = new QFrame;
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background:%1;").arg(cssRgbaByte(Palette::chainWarmGrey, 30)));
            col->addWidget(line);
        }
        auto *block = new QWidget;
        block->setObjectName(QStringLiteral("chainRankRow"));
        auto *v = new QVBoxLayout(block);
        v->setContentsMargins(0, 2, 0, 2);
        v->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        QLabel *badge = chainText(QString::number(i + 1), 12, 700, Qt::white, false);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(24, 24);
        badge->setStyleSheet(badge->styleSheet() + QStringLiteral("background:%1;border-radius:12px;").arg(rankColor(i).name()));
        top->addWidget(badge);
        top->addWidget(colourDot(storeColor(r.colorIndex)));
        top->addWidget(new StyledElidedLabel(m.name, 14, 600, Palette::onSurface), 1);
        top->addWidget(chainText(fmtVnd(m.revenue), 14, 700, Palette::primary, false));
        v->addLayout(top);
        v->addWidget(new Bar(largest > 0 ? m.revenue.toDouble() / largest : 0, storeColor(r.colorIndex), 8));
        auto *bottom = new QHBoxLayout;
        // A chain revenue of zero gives a share of 0 instead of a division by zero.
        const double share = chainRevenue > 0 ? m.revenue.toDouble() / chainRevenue * 100 : 0;
        bottom->addWidget(new StyledElidedLabel(QStringLiteral("%1 đơn · TB ").arg(m.orders) + shortMoney(m.avgOrderValue.toDouble()) +
                                              QStringLiteral(" · chiếm ") + fmtPct(share),
                                          12, 400, Palette::chainWarmGrey),
                          1);
        // The chip needs both a comparison report and an analysis of this very store. The analysis
        // supplies the selling days of both periods, which the tooltip names when the per-day
        // change tells a different story from the raw one.
        const auto a = analyses.constFind(m.storeId);
        if (hasComparison && a != analyses.constEnd())
            bottom->addWidget(new GrowthChip(a->revenue, cmpLabel, a->activeDays, a->prevActiveDays, std::nullopt, QStringLiteral("Mới"), false));
        v->addLayout(bottom);
        col->addWidget(block);
    }
    return frame;
}

void paintMetricChip(QPushButton *b, double fill) { paintPicked(b, 15, fill, QStringLiteral("border-radius:14px;padding:6px 14px;")); }

// Links the metric card to motion that the screen owns, so that a new card continues where the old
// one was. The struct is read only while the card is being built, but the click buttons it records
// stay in the screen's list. All three members have to be set, since the card uses them without a
// check.
struct MetricCardMotion {
    std::function<double(CompareMetric)> chipFill;
    QList<QPointer<QPushButton>> *chips = nullptr;
    // The bar motion of a store, moved towards its new fraction.
    std::function<std::shared_ptr<ChainBarFill>(const QString &storeId, double fraction)> fillFor;
};

QWidget *metricCompareCard(const QList<StoreRow> &rows, const ChainReport &report, CompareMetric metric,
                           std::function<void(CompareMetric)> onChanged, const QSet<QString> &newIds, const MetricCardMotion &motion) {
    QVBoxLayout *col = nullptr;
    QFrame *frame = chainCard(&col, QStringLiteral("chainMetricCard"));
    col->addWidget(sectionHeader(QStringLiteral("compare_arrows"), Palette::secondary, QStringLiteral("So sánh theo chỉ số")));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // Drops the chips of the page before. paintControls() turns a list index into a CompareMetric,
    // so the order of the loop below has to match the values of the enum.
    motion.chips->clear();
    for (CompareMetric m : {CompareMetric::revenue, CompareMetric::orders, CompareMetric::avgOrder, CompareMetric::discount}) {
        auto *b = new QPushButton(metricLabel(m));
        b->setObjectName(QStringLiteral("chainMetric_%1").arg(int(m)));
        b->setCursor(Qt::PointingHandCursor);
        paintMetricChip(b, motion.chipFill(m));
        *motion.chips << b;
        QObject::connect(b, &QPushButton::clicked, frame, [onChanged, m] { onChanged(m); });
        flow->addWidget(b);
    }
    col->addWidget(chips);
    const QList<StoreRow> sorted = sortedBy(rows, metric);
    // The rows are sorted from largest to smallest, so the first one sets the scale. With order
    // counts of 60, 30 and 0 the bars fill 1, 0.5 and 0, and the average of 30 puts its mark at
    // 0.5 on each of them.
    const double longest = sorted.isEmpty() ? 0 : rowValue(sorted.first(), metric);
    const double average = chainAverage(report, metric);
    const QList<std::optional<QString>> tags = tagsFor(sorted, metric, newIds);
    for (int i = 0; i < sorted.size(); ++i) {
        const StoreRow &r = sorted.at(i);
        const double value = rowValue(r, metric);
        auto *block = new QWidget;
        block->setObjectName(QStringLiteral("chainMetricRow"));
        auto *v = new QVBoxLayout(block);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(colourDot(storeColor(r.colorIndex)));
        top->addWidget(new StyledElidedLabel(r.current.name, 13, 600, Palette::onSurface), 1);
        if (const std::optional<QString> &tag = tags.at(i)) {
            // The colour is chosen by comparing the tag's text, so a change of wording in
            // tagsFor() has to be made here too, or the tag falls back to grey.
            const QColor c = *tag == QStringLiteral("Cao nhất") ? Palette::success : *tag == QStringLiteral("Thấp nhất") ? Palette::error : Palette::chainWarmGrey;
            QLabel *pill = chainText(*tag, 11, 700, c, false);
            pill->setObjectName(QStringLiteral("chainTag"));
            pill->setStyleSheet(pill->styleSheet() + QStringLiteral("background:%1;border-radius:8px;padding:2px 7px;").arg(cssRgbaByte(c, 31)));
            top->addWidget(pill);
        }
        top->addWidget(chainText(fmtValue(metric, value), 13, 700, Palette::primary, false));
        v->addLayout(top);
        const double fraction = longest > 0 ? std::clamp(value / longest, 0.0, 1.0) : 0.0;
        // An average of zero or less gives no mark, and the bar then keeps its plain height.
        auto *bar = new Bar(fraction, storeColor(r.colorIndex), 12,
                            average > 0 ? std::optional<double>(longest > 0 ? average / longest : 0) : std::nullopt);
        bar->setObjectName(QStringLiteral("chainMetricBar_") + r.current.storeId);
        // From here on the bar draws the store's shared fill and not `fraction` itself, so it
        // starts at the width last shown and moves to the new one. A value that is not finite must
        // not reach the fill: NaN never equals itself, so setTarget() would restart the motion on
        // every rebuild.
        bar->follow(motion.fillFor(r.current.storeId, std::isfinite(fraction) ? fraction : 0.0));
        v->addWidget(bar);
        col->addWidget(block);
    }
    auto *foot = new QHBoxLayout;
    auto *mark = new QLabel;
    mark->setFixedSize(3, 12);
    mark->setStyleSheet(QStringLiteral("background:%1;").arg(Palette::primary.name()));
    foot->addWidget(mark);
    QLabel *avg = chainText(QStringLiteral("Trung bình chuỗi: ") + fmtValue(metric, average), 12, 400, Palette::chainWarmGrey);
    avg->setObjectName(QStringLiteral("chainAverage"));
    foot->addWidget(avg, 1);
    col->addLayout(foot);
    return frame;
}

QColor segmentColor(int kind) {
    // The numbers are the positions that paymentMix() gives its parts. paymentMixCard() writes the
    // same colours into its legend separately, so both places have to change together.
    switch (kind) {
    case 0: return Palette::success;
    case 1: return Palette::infoAccent;
    case 2: return Palette::caution;
    default: return Palette::blueGrey;
    }
}

// The 22-high bar of one store's payments, or "Chưa có thanh toán".
class MixBar : public QWidget {
public:
    explicit MixBar(PaymentMix mix) : m_mix(std::move(mix)) { setFixedHeight(22); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 11, 11);
        // The segments are plain rectangles; this clip alone gives the bar its round ends, for the
        // empty state as well.
        p.setClipPath(clip);
        p.setPen(Qt::NoPen);
        if (m_mix.segments.isEmpty()) {
            p.fillRect(rect(), Palette::fillWarm);
            QFont f = font();
            f.setPixelSize(TextSize::caption);
            p.setFont(f);
            p.setPen(Palette::chainWarmGrey);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Chưa có thanh toán"));
            return;
        }
        // Rounding and the minimum of 1 keep the weights from adding up to exactly 1000: three
        // equal parts weigh 333 each, 999 in all. Dividing by the real sum lets the segments fill
        // the full width, and since each weight is at least 1, the sum of a non-empty list cannot
        // be zero.
        int total = 0;
        for (const PaymentSegment &s : m_mix.segments) total += s.weight;
        double x = 0;
        QFont f = font();
        f.setPixelSize(TextSize::caption);
        f.setBold(true);
        p.setFont(f);
        for (const PaymentSegment &s : m_mix.segments) {
            const double w = width() * double(s.weight) / total;
            const QRectF seg(x, 0, w, height());
            p.fillRect(seg, segmentColor(s.kind));
            if (s.label) {
                p.setPen(Qt::white);
                p.drawText(seg, Qt::AlignCenter, *s.label);
                p.setPen(Qt::NoPen);
            }
            x += w;
        }
    }

private:
    PaymentMix m_mix;
};

QWidget *paymentMixCard(const QList<StoreRow> &rows) {
    QVBoxLayout *col = nullptr;
    QFrame *frame = chainCard(&col, QStringLiteral("chainPaymentCard"));
    col->addWidget(sectionHeader(QStringLiteral("payments"), Palette::success, QStringLiteral("Cơ cấu thanh toán")));
    // The mixes are worked out before any row is drawn because the legend above the rows has to
    // know whether some store has an "other" part. They stay in the order of `rows`, so one index
    // serves both.
    QList<PaymentMix> mixes;
    bool anyOther = false;
    for (const StoreRow &r : rows) {
        mixes << paymentMix(r.current);
        anyOther = anyOther || mixes.last().other > 0;
    }
    auto *legend = new QWidget;
    auto *flow = new FlowLayout(legend, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(legendDot(Palette::success, QStringLiteral("Tiền mặt")));
    flow->addWidget(legendDot(Palette::infoAccent, QStringLiteral("Chuyển khoản")));
    flow->addWidget(legendDot(Palette::caution, QStringLiteral("Thẻ")));
    if (anyOther) flow->addWidget(legendDot(Palette::blueGrey, QStringLiteral("Ví/khác")));
    col->addWidget(legend);
    for (int i = 0; i < rows.size(); ++i) {
        auto *block = new QWidget;
        auto *v = new QVBoxLayout(block);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->addWidget(colourDot(storeColor(rows.at(i).colorIndex)));
        top->addWidget(new StyledElidedLabel(rows.at(i).current.name, 13, 600, Palette::onSurface), 1);
        // This is the total the segments are shares of, not the revenue: when 4 000 out of 1 000
        // 000 is unaccounted for, it shows 996 000 in short form.
        top->addWidget(chainText(shortMoney(mixes.at(i).paid), 12, 400, Palette::chainWarmGrey, false));
        v->addLayout(top);
        v->addWidget(new MixBar(mixes.at(i)));
        col->addWidget(block);
    }
    return frame;
}

// A white disc with a ring in the series colour, the point marker of short windows.
QImage pointMarker(const QColor &color) {
    QImage image(QSize(18, 18), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The image is 18 pixels wide for a marker of size 6.4, so the pen is scaled up: 1.8 * 18 /
    // 6.4 / 2 is about 2.53 pixels, which comes to 0.9 at marker size. Half the pen lies outside
    // the ellipse, and the inset of 2.5 leaves room for it and for the smoothed edge.
    p.setPen(QPen(color, 1.8 * 18 / 6.4 / 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(2.5, 2.5, 13, 13));
    return image;
}

QWidget *trendCard(const DailyTrend &trend, const QList<StoreRow> &rows) {
    QVBoxLayout *col = nullptr;
    QFrame *frame = chainCard(&col, QStringLiteral("chainTrendCard"));
    col->addWidget(sectionHeader(QStringLiteral("show_chart"), Palette::primary, QStringLiteral("Xu hướng doanh thu theo ngày")));
    auto *legend = new QWidget;
    auto *flow = new FlowLayout(legend, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const StoreRow &r : rows) flow->addWidget(legendDot(storeColor(r.colorIndex), r.current.name));
    col->addWidget(legend);

    const qsizetype n = trend.days.size();
    // Never zero, since the points below are divided by it.
    const double top = trend.maxValue() > 0 ? trend.maxValue() : 1;
    ChartsModule *charts = ChartsModule::get();
    // Without the charts module the card keeps its title and legend and simply has no chart.
    if (!charts) return frame;
    ChartsModule::TrendChart chart;
    chart.labelsFont.setPixelSize(TextSize::caption);
    chart.labelsFont.setWeight(QFont::DemiBold);
    chart.labelsColor = Palette::chainWarmGrey;
    chart.yGridPen = QPen(Palette::chainChartGrid, 1);
    chart.yMax = top;
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        // The ticks stand at 0, a third, two thirds and the full maximum, so 3 000 000 gives "0",
        // "1 tr", "2 tr" and "3 tr". Small maxima produce repeats: with a maximum of 1 the texts
        // are 0, 0, 1, 1, and the zero-width spaces added next tell them apart without being seen.
        QString label = shortMoney(i * top / 3);
        while (seen.contains(label)) label += QChar(0x200B);  // the axis wants distinct labels
        seen << label;
        chart.yTicks.append({label, i * top / 3});
    }
    // At least 1, so that the axis keeps a width when there is one day or none.
    chart.xMax = double(std::max<qsizetype>(1, n - 1));
    // Cuts the day and the month out by position, so the entries have to be written as yyyy-MM-dd;
    // the label then reads dd/MM.
    auto dayLabel = [&](qsizetype j) { return trend.days.at(j).mid(8, 2) + u'/' + trend.days.at(j).mid(5, 2); };
    if (n > 0) chart.xTicks.append({dayLabel(0), 0});
    // A middle label appears from five days on, when there is room for it: seven days are labelled
    // at positions 0, 3 and 6, while two to four days show only the first and the last.
    if (n >= 5) chart.xTicks.append({dayLabel(n / 2), double(n / 2)});
    if (n > 1) chart.xTicks.append({dayLabel(n - 1), double(n - 1)});

    for (const StoreRow &r : rows) {
        const QList<double> values = trend.series.value(r.id());
        // A point's position is its index in the list of days, so a series of another length would
        // put sales on the wrong day. Such a store, or one with no series at all, gets no line but
        // stays in the legend.
        if (values.size() != n || n == 0) continue;
        ChartsModule::TrendChart::Line line;
        line.name = r.id();
        const QColor color = storeColor(r.colorIndex);
        line.pen = QPen(color, 2.4);
        line.pen.setCapStyle(Qt::RoundCap);
        line.pen.setJoinStyle(Qt::RoundJoin);
        // A single day is placed at 0.5, the middle of the 0 to 1 axis. The clamp keeps each point
        // between the axis and the top line, so a negative value is drawn at 0.
        for (qsizetype j = 0; j < n; ++j) line.points.append(QPointF(n == 1 ? 0.5 : double(j), std::clamp(values.at(j) / top, 0.0, 1.0) * top));
        // Points are marked on windows of up to 14 days; on longer ones the line stands alone.
        if (n <= 14) {
            line.marker = pointMarker(color);
            line.markerSize = 6.4;
        }
        chart.lines.append(line);
    }
    QGraphicsView *view = charts->trendChart(chart);
    view->setObjectName(QStringLiteral("chainTrendChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(170);
    view->setStyleSheet(QStringLiteral("background:transparent;"));
    col->addWidget(view);
    return frame;
}

}  // namespace

ChainReportScreen::ChainReportScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_repo([c = &container]() -> SupabaseClient * {
          // The repository is given a way to look the client up and not the client itself, so
          // missing services lead to a null client here instead of a failure while the screen is
          // being built.
          AppServices *s = c->read(appServicesProvider);
          return s ? s->client() : nullptr;
      }) {
    setObjectName(QStringLiteral("chainReportScreen"));
    // One fade for each period, in the order of the enum, because rebuild() and pillFill() use the
    // enum value as the index. The fade of the current choice starts switched on, so the first
    // page shows it filled without motion. The fades have to exist before the first rebuild()
    // below, which sets them; the metric fades follow the same scheme.
    for (int i = 0; i < 3; ++i)
        m_pillFades << std::make_shared<FadeSwitch>(i == int(m_period), kPillFade, [this] { paintControls(); },
                                                    QEasingCurve(QEasingCurve::OutCubic));
    for (int i = 0; i < 4; ++i)
        m_metricFades << std::make_shared<FadeSwitch>(i == int(m_metric), kChipFade, [this] { paintControls(); },
                                                      QEasingCurve(QEasingCurve::OutCubic));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::surface);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:%1;}").arg(Palette::surface.name()));
    layout->addWidget(m_scroll);
    m_pull = new PullToRefresh(m_scroll, [this] {
        // The screen is a parameter and not a capture on purpose. A coroutine copies its
        // parameters into its frame, while captures stay in the lambda object, and that temporary
        // is gone once the coroutine first waits.
        detach([](ChainReportScreen *self) -> QCoro::Task<> {
            QCoro::Task<> load = self->loadAll();
            const AwaitGuard guard(self);
            co_await std::move(load);
            // The screen may have been closed during the load, and m_pull with it. Failed loads
            // end up in m_error and return normally, so the pull indicator is finished after those
            // as well.
            if (!guard) co_return;
            self->m_pull->finish();
        }(this), QStringLiteral("ChainReportScreen"));
    });
    m_pull->setParent(this);
    // Gives the scroll area a page before any data is there. loadAll() then runs inside the
    // constructor up to its first wait, so it rebuilds once more with the loading state.
    rebuild();
    detach(loadAll(), QStringLiteral("ChainReportScreen"));
}

const StoreChain *ChainReportScreen::chain() const {
    // The pointer returned leads into m_chains and is valid only until loadAll() replaces that
    // list, so it must not be kept across a co_await. A null result means that nothing is selected
    // or that the selected chain is no longer listed.
    if (!m_selected) return nullptr;
    for (const StoreChain &c : m_chains.chains)
        if (c.id == *m_selected) return &c;
    return nullptr;
}

QCoro::Task<> ChainReportScreen::loadAll() {
    m_loading = true;
    m_error.reset();
    // Shows the loading state. m_report is left alone here, so on a reload the figures already on
    // the page stay visible while the new ones are fetched.
    rebuild();
    // The copy lives in the coroutine's frame, so the request does not depend on a member of a
    // screen that may be closed while it runs.
    const ChainRepository repo = m_repo;
    std::optional<MyChains> mine;
    std::optional<QString> failure;
    const AwaitGuard guard(this);
    try {
        QCoro::Task<MyChains> listed = repo.listMine();
        mine = co_await std::move(listed);
    } catch (const ChainException &e) {
        // The handlers fill a local only. On the failing path too the screen may be gone, so its
        // members wait until the guard below has been checked.
        failure = e.message();
    } catch (...) {
        failure = QStringLiteral("Không tải được dữ liệu. Kiểm tra kết nối rồi thử lại.");
    }
    if (!guard) co_return;
    if (failure) {
        m_loading = false;
        // The chains and the report read earlier are kept. With chains at hand body() puts the
        // error in a banner above the old figures; without any, noChain() shows it with a retry
        // button.
        m_error = failure;
        rebuild();
        co_return;
    }
    m_chains = *mine;
    // A selection that is still listed survives the reload. Otherwise the first chain is taken, or
    // none when the list is empty, a case that loadReport() handles.
    if (!chain()) m_selected = m_chains.chains.isEmpty() ? std::nullopt : std::optional<QString>(m_chains.chains.first().id);
    QCoro::Task<> report = loadReport();
    // m_loading is still true at this point; loadReport() is the one that clears it.
    co_await std::move(report);
}

namespace {

// The comparison report, or none when it cannot be read: it only adds the chips.
QCoro::Task<std::optional<ChainReport>> comparisonOf(ChainRepository repo, QString chainId, QDateTime from, QDateTime to) {
    // The parameters are taken by value so that the coroutine's frame owns them while the request
    // is out. Nothing here refers to the screen, so the read may end after it has closed.
    std::optional<ChainReport> out;
    try {
        QCoro::Task<ChainReport> read = repo.report(chainId, from, to);
        out = co_await std::move(read);
    } catch (...) {
    }
    co_return out;
}

}  // namespace

QCoro::Task<> ChainReportScreen::loadReport() {
    // With no chain there is nothing to fetch. The old figures are dropped and the page falls back
    // to what noChain() or an empty body() shows.
    if (!m_selected) {
        m_report.reset();
        m_comparison.reset();
        m_loading = false;
        rebuild();
        co_return;
    }
    // Marks this call as the newest. If the week is loading as generation 4 and the user taps the
    // month, that load becomes 5; the week's late reply then finds 4 against 5 and leaves
    // everything, m_loading included, to the newer call.
    const int generation = ++m_generation;
    const PeriodWindow w = windowFor(m_period, m_offset);
    m_loading = true;
    m_error.reset();
    // Set before the wait, so that the rebuild below already shows the new period's label while
    // its figures are still on their way.
    m_window = w;
    rebuild();
    const AwaitGuard guard(this);
    const ChainRepository repo = m_repo;
    // Copied because m_selected may change during the waits below.
    const QString chainId = *m_selected;
    // The comparison goes out first; both are in flight together.
    std::optional<QCoro::Task<std::optional<ChainReport>>> pending;
    // A window without a comparison span, its start not before its end, sends no second request,
    // and the comparison then stays empty. The task starts running as soon as comparisonOf() is
    // called, not when it is awaited further down.
    if (w.cmpFrom < w.cmpTo) pending.emplace(comparisonOf(repo, chainId, w.cmpFrom, w.cmpTo));
    std::optional<ChainReport> current;
    std::optional<QString> failure;
    try {
        QCoro::Task<ChainReport> read = repo.report(chainId, w.from, w.to);
        current = co_await std::move(read);
    } catch (const ChainException &e) {
        failure = e.message();
    } catch (...) {
        failure = QStringLiteral("Không tải được báo cáo. Thử lại sau.");
    }
    std::optional<ChainReport> previous;
    // Awaited even when the main read has failed, so the comparison has ended by the time this
    // task does. comparisonOf() turns its own failures into an empty result, so no try block is
    // needed here.
    if (pending) previous = co_await std::move(*pending);
    // The guard has to be tested first: with the screen gone, m_generation can no longer be read.
    if (!guard || generation != m_generation) co_return;
    m_loading = false;
    if (failure) {
        // A reload that fails keeps the figures it already had. After a change of period or chain
        // they were cleared beforehand, so the banner stands there without a report.
        m_error = failure;
    } else {
        // Both are replaced in one go, so the chips compare two reports that were read for the
        // same window.
        m_report = current;
        m_comparison = previous;
    }
    rebuild();
}

void ChainReportScreen::setPeriod(ChainPeriod period) {
    if (period == m_period) return;
    Haptics::selectionClick();
    m_period = period;
    // Offset 0 is the current period. It is reset because a step count means something else in
    // another unit: three days back would turn into three months back.
    m_offset = 0;
    // Clearing both reports makes the page show its loading card, so the old period's figures do
    // not stand under the new period's label.
    m_report.reset();
    m_comparison.reset();
    detach(loadReport(), QStringLiteral("ChainReportScreen"));
}

void ChainReportScreen::shift(int step) {
    // 0 is the current period and negative numbers lie in the past. From 0 a step of -1 gives -1,
    // while a step of 1 would reach the future and is ignored without a haptic tick.
    const int next = m_offset + step;
    if (next > 0) return;
    Haptics::lightImpact();
    m_offset = next;
    m_report.reset();
    m_comparison.reset();
    detach(loadReport(), QStringLiteral("ChainReportScreen"));
}

void ChainReportScreen::pickChain(const QString &chainId) {
    // Picking the chain already shown sends no request. For another chain the period and offset
    // stay as they are, so the user compares the same time span.
    if (m_selected && *m_selected == chainId) return;
    m_selected = chainId;
    m_report.reset();
    m_comparison.reset();
    detach(loadReport(), QStringLiteral("ChainReportScreen"));
}

double ChainReportScreen::pillFill(ChainPeriod period) const {
    // value() gives a null pointer for an index outside the list, and such a pill then counts as
    // idle.
    const std::shared_ptr<FadeSwitch> fade = m_pillFades.value(int(period));
    return fade ? fade->value() : 0.0;
}

double ChainReportScreen::metricChipFill(CompareMetric metric) const {
    const std::shared_ptr<FadeSwitch> fade = m_metricFades.value(int(metric));
    return fade ? fade->value() : 0.0;
}

std::optional<double> ChainReportScreen::comparisonBarFill(const QString &storeId) const {
    const std::shared_ptr<ChainBarFill> fill = m_fills.value(storeId);
    // Empty until the store has been drawn in the comparison card for the first time.
    return fill ? std::optional<double>(fill->value()) : std::nullopt;
}

void ChainReportScreen::paintControls() {
    // Runs on the steps of the fades and restyles the buttons in place; a rebuild for each step
    // would replace the page under the user's finger. The pointers turn null when their page is
    // deleted, hence the check on each.
    for (int i = 0; i < m_pills.size(); ++i)
        if (m_pills.at(i)) paintPeriodPill(m_pills.at(i), pillFill(ChainPeriod(i)));
    for (int i = 0; i < m_metricChips.size(); ++i)
        if (m_metricChips.at(i)) paintMetricChip(m_metricChips.at(i), metricChipFill(CompareMetric(i)));
}

void ChainReportScreen::setMetric(CompareMetric metric) {
    // The report already holds all four metrics, so no request is needed. The rebuild sorts the
    // rows anew, moves each store's bar to its new fraction and starts the fades of the chips.
    m_metric = metric;
    rebuild();
}

QCoro::Task<> ChainReportScreen::openManage() {
    auto *sheet = new ChainManageSheet(m_repo, m_chains, m_selected);
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    const AwaitGuard guard(this);
    // Waits until the sheet is closed, during which the screen itself may go. The sheet works on
    // its own copy of the chains, so the screen learns of its changes only by reading the list
    // again, which it does after each closing, changes or not.
    co_await host->result();
    if (guard) detach(loadAll(), QStringLiteral("ChainReportScreen"));
}

void ChainReportScreen::rebuild() {
    // The fades are set first, because the pills and chips built further down read their starting
    // fill from them.
    for (int i = 0; i < m_pillFades.size(); ++i) m_pillFades.at(i)->set(i == int(m_period));
    for (int i = 0; i < m_metricFades.size(); ++i) m_metricFades.at(i)->set(i == int(m_metric));
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("chainPage"));
    page->setStyleSheet(QStringLiteral("QWidget#chainPage{background:%1;}").arg(Palette::surface.name()));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 24);
    v->setSpacing(0);
    v->addWidget(header());
    auto *margins = new QVBoxLayout;
    margins->setContentsMargins(16, 14, 16, 0);
    // An empty list covers the first load, a failed first load and an owner without a chain;
    // noChain() tells them apart.
    margins->addWidget(m_chains.chains.isEmpty() ? noChain() : body());
    v->addLayout(margins);
    v->addStretch(1);
    // This can run inside a click handler of a button on the very page it replaces, so the swap is
    // left to the helper and the old page is not deleted here. The scroll area itself stays, and
    // with it the pull gesture attached to it.
    replaceScrolledContent(m_scroll, page);
    m_page = page;
    // Sent last, so a listener finds the new page already in place.
    emit rebuilt();
}

QWidget *ChainReportScreen::header() {
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("chainHeader"));
    band->setStyleSheet(QStringLiteral("QFrame#chainHeader{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 " THEME_PRIMARY ",stop:1 " THEME_CHAIN_BAND_END ");}"));
    auto *v = new QVBoxLayout(band);
    v->setContentsMargins(16, 14, 16, 16);
    v->setSpacing(12);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    auto headerButton = [](const QString &icon, const QString &tip, const QString &name) {
        auto *b = new QToolButton;
        b->setObjectName(name);
        setButtonIcon(b, icon, Palette::white, 20);
        b->setIconSize(QSize(20, 20));
        b->setToolTip(tip);
        b->setFixedSize(38, 38);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QToolButton{background:" THEME_ALPHA(THEME_ON_PRIMARY, 30) ";border:none;border-radius:12px;color:white;"
                                        "" THEME_FONT(TITLE_LARGE) "} QToolButton:disabled{color:" THEME_ALPHA(THEME_ON_PRIMARY, 90) ";}"));
        return b;
    };
    QToolButton *back = headerButton(QStringLiteral("arrow_back"), QStringLiteral("Quay lại"), QStringLiteral("chainBack"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (AppNavigator *nav = AppNavigator::of(this)) nav->pop();
    });
    top->addWidget(back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(chainText(QStringLiteral("Báo cáo chuỗi"), 19, 700, Qt::white, false));
    if (const StoreChain *c = chain()) {
        // With one chain there is nothing to choose, so its name is a plain label; from two on it
        // becomes a button with a menu.
        if (m_chains.chains.size() < 2) {
            QLabel *name = new StyledElidedLabel(c->name, 13, 400, Palette::translucent(Palette::onDark, 170));
            name->setObjectName(QStringLiteral("chainName"));
            titles->addWidget(name);
        } else {
            auto *pick = new QToolButton;
            pick->setObjectName(QStringLiteral("chainPicker"));
            pick->setText(c->name);
            setButtonIcon(pick, QStringLiteral("arrow_drop_down"), Palette::white, 18);
            pick->setIconSize(QSize(18, 18));
            pick->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // A tool button puts its icon before the text; the reversed direction moves the arrow
            // behind the name.
            pick->setLayoutDirection(Qt::RightToLeft);
            pick->setToolTip(QStringLiteral("Chọn chuỗi"));
            pick->setPopupMode(QToolButton::InstantPopup);
            pick->setStyleSheet(QStringLiteral("QToolButton{color:white;background:transparent;border:none;" THEME_FONT(LABEL) "padding:0;}"
                                               "QToolButton::menu-indicator{image:none;}"));
            // setMenu() does not take ownership, so the button is made the parent and the menu
            // goes away with the page.
            auto *menu = new QMenu(pick);
            for (const StoreChain &option : m_chains.chains) {
                // `option` refers into m_chains, which a reload may replace before an entry is
                // chosen, so the handler keeps a copy of the id.
                const QString id = option.id;
                menu->addAction(option.name, this, [this, id] { pickChain(id); });
            }
            pick->setMenu(menu);
            titles->addWidget(pick, 0, Qt::AlignLeft);
        }
    }
    top->addLayout(titles, 1);
    QToolButton *manage = headerButton(QStringLiteral("storefront"), QStringLiteral("Quản lý chuỗi"), QStringLiteral("chainManage"));
    // Disabled only while the very first list is on its way, when the sheet would be handed an
    // empty MyChains. After a failed load it can be opened again.
    manage->setEnabled(!(m_loading && m_chains.chains.isEmpty() && !m_error));
    connect(manage, &QToolButton::clicked, this, [this] { detach(openManage(), QStringLiteral("ChainReportScreen")); });
    top->addWidget(manage);
    QToolButton *reload = headerButton(m_loading ? QStringLiteral("hourglass_top") : QStringLiteral("refresh"), QStringLiteral("Tải lại"), QStringLiteral("chainReload"));
    connect(reload, &QToolButton::clicked, this, [this] { detach(loadAll(), QStringLiteral("ChainReportScreen")); });
    top->addWidget(reload);
    v->addLayout(top);

    // The chain's change, when both reports and a window are held and it sold something.
    std::optional<ChainTotalsAnalysis> totals;
    // Without a comparison or without a single order there is no change to show, and the hero
    // cards then get neither a chip nor a note.
    if (m_report && m_comparison && m_window && m_report->totals.orders > 0) {
        const QList<StoreRow> rows = buildRows(*m_report, m_comparison);
        // The chain's change is worked out from the analyses of its stores. Stores left out of it
        // come back in `excluded`, and their names become the note in the chips' tooltips.
        totals = analyzeChainTotals(analyzeStores(rows, *m_report, m_comparison, *m_window));
    }
    const std::optional<QString> cmpLabel = m_window ? std::optional<QString>(m_window->cmpLabel) : std::nullopt;
    const std::optional<QString> note = excludedNote(totals ? std::optional<QStringList>(totals->excluded) : std::nullopt);
    auto *heroes = new QHBoxLayout;
    heroes->setSpacing(10);
    // Points into m_report and is used only while the header is being built. When it is null, the
    // cards and statistics show a dash in place of a figure.
    const StoreMetrics *t = m_report ? &m_report->totals : nullptr;
    heroes->addWidget(chainHeroCard(QStringLiteral("chainHeroRevenue"), QStringLiteral("Doanh thu chuỗi"), t ? fmtVnd(t->revenue) : QStringLiteral("—"),
                               t ? QStringLiteral("%1 cửa hàng").arg(m_report->storeCount) : QStringLiteral("Đang tải…"),
                               totals ? std::optional<MetricChange>(totals->revenue) : std::nullopt, cmpLabel, note, Palette::secondary),
                      1);
    heroes->addWidget(chainHeroCard(QStringLiteral("chainHeroOrders"), QStringLiteral("Số đơn"), t ? QString::number(t->orders) : QStringLiteral("—"),
                               t ? QStringLiteral("đơn hoàn tất") : QString(),
                               totals ? std::optional<MetricChange>(totals->orders) : std::nullopt, cmpLabel, note,
                               Palette::cashOnDark),
                      1);
    v->addLayout(heroes);

    auto *stats = new QHBoxLayout;
    stats->setSpacing(0);
    const QString none = QStringLiteral("—");
    stats->addWidget(chainSmallStat(QStringLiteral("TB/đơn"), t ? fmtVnd(t->avgOrderValue) : none, Palette::highlightAmber), 1);
    stats->addWidget(chainVDivider());
    stats->addWidget(chainSmallStat(QStringLiteral("Tiền mặt"), t ? shortMoney(t->cashRevenue.toDouble()) : none, Palette::successLight), 1);
    stats->addWidget(chainVDivider());
    stats->addWidget(chainSmallStat(QStringLiteral("Chuyển khoản"), t ? shortMoney(t->transferRevenue.toDouble()) : none, Palette::transferOnDark), 1);
    stats->addWidget(chainVDivider());
    stats->addWidget(chainSmallStat(QStringLiteral("Giảm giá"), t ? shortMoney(t->discount.toDouble()) : none, Palette::errorBorder), 1);
    v->addLayout(stats);
    return band;
}

QWidget *ChainReportScreen::noChain() {
    // The order of these checks matters: an empty list means nothing while the load is running,
    // and after a failure it does not prove that the owner has no chain. Only then does the number
    // of owned stores decide between the plain hint and the offer to create one.
    if (m_loading) {
        auto *box = new QWidget;
        box->setMinimumHeight(160);
        auto *v = new QVBoxLayout(box);
        auto *spin = new ClockSpinner(36, Palette::primary, box);
        spin->setObjectName(QStringLiteral("chainFirstLoad"));
        v->addWidget(spin, 0, Qt::AlignCenter);
        return box;
    }
    if (m_error)
        return message(QStringLiteral("error_outline"), *m_error, QStringLiteral("Thử lại"), [this] { detach(loadAll(), QStringLiteral("ChainReportScreen")); },
                       QStringLiteral("chainRetry"));
    const qsizetype owned = m_chains.ownedStores.size();
    // With fewer than two stores there is no button, as there would be nothing to compare; the
    // empty function is never called.
    if (owned < 2)
        return message(QStringLiteral("storefront"), QStringLiteral("Bạn cần là Chủ của từ 2 cửa hàng trở lên để lập chuỗi và so sánh."), std::nullopt, {},
                       QString());
    return message(QStringLiteral("storefront"),
                   QStringLiteral("Bạn có %1 cửa hàng. Tạo một chuỗi để so sánh số liệu các chi nhánh.").arg(owned),
                   QStringLiteral("Tạo chuỗi"), [this] { detach(openManage(), QStringLiteral("ChainReportScreen")); },
                   QStringLiteral("chainCreateFirst"));
}

QWidget *ChainReportScreen::body() {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("chainBody"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    // The pills and the arrows come before every early return below, so the user can leave a
    // period that is empty or failed to load.
    v->addWidget(periodPills([this](ChainPeriod p) { return pillFill(p); }, [this](ChainPeriod p) { setPeriod(p); }, m_pills));
    // The label is a placeholder until loadReport() has set a window for the first time. The
    // forward arrow works only from a past period.
    v->addWidget(periodNav(m_window ? m_window->label : QStringLiteral("…"), m_offset < 0, [this] { shift(-1); }, [this] { shift(1); }));
    if (m_error) v->addWidget(banner(*m_error, Palette::error, QStringLiteral("chainErrorBanner")));
    // Without a report the page ends here: with the loading card while one is on its way, or after
    // a failure with the banner alone.
    if (!m_report) {
        if (m_loading) v->addWidget(loadingCard());
        return w;
    }
    const ChainReport &report = *m_report;
    // Placed before the checks for an empty chain and for no orders, so that a chain whose stores
    // are all hidden from the user still says why.
    if (!report.excludedStores.isEmpty()) {
        QStringList names;
        for (const ChainStoreRef &s : report.excludedStores) names << s.name;
        v->addWidget(banner(QStringLiteral("Không hiển thị: ") + names.join(QStringLiteral(", ")) +
                                QStringLiteral(" (bạn không còn là Chủ của cửa hàng này)."),
                            Palette::warning, QStringLiteral("chainExcludedBanner")));
    }
    if (report.stores.isEmpty()) {
        v->addWidget(emptyState(QStringLiteral("storefront"), QStringLiteral("Chuỗi chưa có cửa hàng nào. Bấm biểu tượng cửa hàng ở trên để thêm.")));
        return w;
    }
    // With no orders the rankings, shares and averages would all be zero, so one sentence stands
    // in for the cards.
    if (report.totals.orders == 0) {
        v->addWidget(emptyState(QStringLiteral("bar_chart"), QStringLiteral("Chưa có đơn hoàn tất trong kỳ này")));
        return w;
    }
    const QList<StoreRow> rows = buildRows(report, m_comparison);
    // loadReport() sets m_window before it stores a report, so the second choice is a fallback
    // that keeps `window` from being optional.
    const PeriodWindow window = m_window ? *m_window : windowFor(m_period, m_offset);
    QHash<QString, StoreAnalysis> analyses;
    QSet<QString> newIds;
    // Done once here for two cards: the ranking looks analyses up by store id, and the comparison
    // card needs the ids of the new stores for its tags.
    for (const StoreAnalysis &a : analyzeStores(rows, report, m_comparison, window)) {
        analyses.insert(a.id(), a);
        if (a.isNewStore) newIds.insert(a.id());
    }
    const QList<ChainInsight> insights = chain_insights::buildInsights(rows, report, m_comparison, window);
    std::optional<DailyTrend> trend;
    if (m_window) trend = buildDailyTrend(report, m_window->from, m_window->to, Clock::nowLocal());
    // The ranking, payment and trend cards share this order, while the comparison card sorts by
    // its own metric. A store keeps its colour in all of them because the colour comes from the
    // row's colorIndex and not from its position.
    const QList<StoreRow> byRevenue = sortedBy(rows, CompareMetric::revenue);
    if (!insights.isEmpty()) v->addWidget(insightsCard(insights));
    v->addWidget(rankingCard(byRevenue, report.totals.revenue.toDouble(), m_comparison.has_value(), analyses, window.cmpLabel));
    MetricCardMotion motion;
    motion.chipFill = [this](CompareMetric m) { return metricChipFill(m); };
    // The card writes its new chips straight into the screen's list, where paintControls() finds
    // them after the card has been built.
    motion.chips = &m_metricChips;
    motion.fillFor = [this](const QString &storeId, double fraction) {
        // Keyed by store id, so a bar follows its store when another metric changes the order of
        // the rows. The lookup inserts an empty entry for an unknown store: its fill is then made
        // at the final fraction and does not move, while a known store's fill glides from the
        // width shown now.
        std::shared_ptr<ChainBarFill> &fill = m_fills[storeId];
        if (!fill) fill = std::make_shared<ChainBarFill>(fraction);
        else fill->setTarget(fraction);
        return fill;
    };
    v->addWidget(metricCompareCard(rows, report, m_metric, [this](CompareMetric m) { setMetric(m); }, newIds, motion));
    v->addWidget(paymentMixCard(byRevenue));
    // A line needs at least two days, and a window without any sales would draw only flat lines at
    // zero.
    if (trend && trend->days.size() >= 2 && trend->maxValue() > 0) v->addWidget(trendCard(*trend, byRevenue));
    // The clause on equal elapsed time is added only when window.partial is set, that is when the
    // comparison covers part of a period and not the whole of it.
    QLabel *foot = chainText(QStringLiteral("Chỉ gồm đơn đã hoàn tất. Số liệu từng cửa hàng tách riêng; chi tiết nhân viên/kho xem trong báo cáo "
                                       "của cửa hàng đó.\nSo với ") +
                            window.cmpLabel +
                            (window.partial ? QStringLiteral(" — cùng khoảng thời gian đã trôi qua, không so nửa kỳ với cả kỳ") : QString()) +
                            QStringLiteral(". Chip chỉ tô xanh/đỏ khi thay đổi vượt mức dao động thường ngày (đã quy đổi theo ngày có "
                                           "bán); chạm vào chip để xem lý do."),
                        11, 400, Palette::chainWarmGrey);
    foot->setObjectName(QStringLiteral("chainFootnote"));
    v->addWidget(foot);
    return w;
}
