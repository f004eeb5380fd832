/*
 * Draws the controls of the designers' panels and turns clicks and drags into calls to the
 * caller's functions. A user's action is only a request: the row or chip calls back, and the
 * caller answers by passing the new value to setSelected or setValue. Those setters never call
 * back themselves, so a caller may use them from inside its own callback without starting a loop.
 * Sliders work in whole positions, and SliderSteps translates both ways, from a value to a
 * position for display and from a position to a value for the callback.
 */
#include "modules/bill_printer/screens/designer_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/fade_switch.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/toggle_switch.h"

namespace {
constexpr auto kLookChange = std::chrono::milliseconds(180);
}  // namespace

// With whole bounds and no limit in the way, one step is one unit: 14 to 24 gives 10 divisions. A
// cap of 20 on 0 to 100 gives 20 divisions of 5 each, and a range of 0 to 0.4 rounds to 0 and is
// lifted to the floor. The floor must not be above the cap, as std::clamp requires.
SliderSteps SliderSteps::over(double min, double max, int floor, int cap) {
    // std::lround rounds halves away from zero, as the step rule asks.
    const long n = std::lround(max - min);
    // The type is spelled out because n is long while the limits are int, and std::clamp takes one
    // type. The cast to int comes after the clamp, when the number already fits.
    return SliderSteps{min, max, int(std::clamp<long>(n, floor, cap))};
}

// Computed in double throughout, so steps need not be whole: 12 to 22 in 10 divisions gives 15 at
// step 3, and in 4 divisions gives 14.5 at step 1. The index is not clamped here; the slider's own
// range keeps it within 0 and divisions.
double SliderSteps::valueAt(int i) const {
    // With no divisions there is a single position, and the formula below would divide by zero.
    if (divisions <= 0) return min;
    return min + (max - min) * i / divisions;
}

// The reverse of valueAt. For 14 to 24 in 10 divisions, 17.4 lies at 3.4 and takes step 3, 30 lies
// at 16 and takes step 10, and 8 lies at -6 and takes step 0.
int SliderSteps::indexOf(double value) const {
    // An empty or reversed range has no scale to divide by, so it stays at the first position.
    if (divisions <= 0 || max <= min) return 0;
    const double at = (value - min) / (max - min) * divisions;
    return int(std::clamp<long>(std::lround(at), 0, divisions));
}

// Only the text is rounded: 17.5 reads as 18px while the row goes on holding 17.5.
QString sliderBadgeText(double value, const QString &unit) { return QString::number(std::lround(value)) + unit; }

DesignerSection::DesignerSection(const QString &icon, const QString &title, const QList<QWidget *> &children,
                                 QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("designerSection"));
    // The rule names the card by its object name. Without that selector the border and background
    // would also pass down to the widgets inside it.
    setStyleSheet(QStringLiteral("#designerSection { background:white; border:1px solid " THEME_NEUTRAL_BORDER "; border-radius:12px; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new MaterialIconView(icon, Palette::ink, 18));
    auto *caption = new QLabel(title);
    caption->setObjectName(QStringLiteral("designerSectionTitle"));
    caption->setStyleSheet(QStringLiteral("font-weight:700; " THEME_FONT(BODY) " color:" THEME_INK "; border:none;"));
    head->addWidget(caption, 1);
    column->addLayout(head);
    // The layout makes the card the parent of each child. Left alignment keeps a child at its
    // preferred width; fullWidthSection clears it again for rows that should stretch.
    for (QWidget *child : children) column->addWidget(child, 0, Qt::AlignLeft);
}

// A click does not select the chip. It only runs the callback, and the look changes when the
// caller uses setSelected.
DesignerChip::DesignerChip(const QString &label, bool selected, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_onTap(std::move(onTap)), m_accent(Palette::ink) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The callback given to the fade asks for a repaint, and paintEvent then reads the fade's
    // value of that moment.
    m_look = std::make_unique<FadeSwitch>(selected, kLookChange, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a chip may be made without a callback.
        if (m_onTap) m_onTap();
    });
}

// Defined here because the header only declares FadeSwitch, and std::unique_ptr needs the full
// type to delete it.
DesignerChip::~DesignerChip() = default;

void DesignerChip::setSelected(bool selected) { m_look->set(selected); }
bool DesignerChip::isSelected() const { return m_look->isOn(); }
QColor DesignerChip::fillNow() const { return mixColours(Palette::neutralFill, m_accent, m_look->value()); }

// The font must be the same as in paintEvent, or the text would be measured at one size and drawn
// at another. The 28 leaves 14 pixels on each side of the centred text, so a label 52 pixels wide
// makes a chip of 80.
QSize DesignerChip::sizeHint() const {
    QFont f = font();
    f.setPixelSize(TextSize::label);
    f.setBold(true);
    return {QFontMetrics(f).horizontalAdvance(text()) + 28, 34};
}

void DesignerChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One value drives border, fill and text, so the three change together.
    const double t = m_look->value();
    // A one-pixel pen is centred on its path. The half-pixel inset puts the whole stroke inside
    // the widget: a chip 34 high gets a box of 33 and a radius of 16.5, which makes the ends half
    // circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(mixColours(Palette::neutralBorderStrong, m_accent, t), 1));
    p.setBrush(fillNow());
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    QFont f = font();
    f.setPixelSize(TextSize::label);
    f.setBold(true);
    p.setFont(f);
    p.setPen(mixColours(Palette::neutralTextMid, Qt::white, t));
    p.drawText(rect(), Qt::AlignCenter, text());
}

DesignerToggleRow::DesignerToggleRow(const QString &label, bool value, const QString &icon, bool recommended,
                                     std::function<void(bool)> onChange, QWidget *parent)
    : QWidget(parent), m_onChange(std::move(onChange)) {
    setObjectName(QStringLiteral("designerToggleRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    row->addWidget(new MaterialIconView(icon, Palette::neutralText, 20));
    m_label = new ElidedLabel;
    m_label->setObjectName(QStringLiteral("designerToggleLabel"));
    m_label->setStyleSheet(QStringLiteral(THEME_FONT(LABEL) " color:" THEME_NEUTRAL_INK ";"));
    m_label->setFullText(label);
    // The preferred width is ignored so that a long label can shrink and be cut, instead of
    // pushing the badge and the switch out of the row.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_label, 1);
    // A row that is not recommended has no badge at all, and badge() then returns nullptr.
    if (recommended) {
        m_badge = new QLabel(QStringLiteral("nên bật"));
        m_badge->setObjectName(QStringLiteral("designerRecommended"));
        m_badge->setStyleSheet(QStringLiteral("background:" THEME_POSITIVE_TINT "; color:" THEME_POSITIVE_DARK "; " THEME_FONT_WEIGHTED(TINY, STRONG) ""
                                              " border-radius:6px; padding:1px 6px;"));
        row->addWidget(m_badge);
    }
    m_switch = new ToggleSwitch(nullptr, Palette::ink);
    m_switch->setObjectName(QStringLiteral("designerSwitch"));
    m_switch->setChecked(value);
    // The flip only asks: the switch shows the caller's value until the caller passes a new one.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool asked) {
        // By the time clicked arrives the button has already flipped, so this puts the old state
        // back. It must come before the callback: the caller may call setValue inside it, and
        // undoing the flip afterwards would overwrite the accepted value. setChecked does not emit
        // clicked, so this does not run again.
        m_switch->setChecked(!asked);
        if (m_onChange) m_onChange(asked);
    });
    row->addWidget(m_switch);
}

void DesignerToggleRow::setValue(bool value) { m_switch->setChecked(value); }
bool DesignerToggleRow::value() const { return m_switch->isChecked(); }

// Passes a floor of 0, so a range with no width gives a slider with one position rather than a
// step that changes nothing.
DesignerSliderRow::DesignerSliderRow(const QString &label, const QString &hint, double value, double minimum,
                                     double maximum, const QColor &accent, std::function<void(double)> onChange,
                                     QWidget *parent)
    : DesignerSliderRow(label, hint, value, SliderSteps::over(minimum, maximum, 0), QStringLiteral("px"), accent,
                        std::move(onChange), parent) {}

DesignerSliderRow::DesignerSliderRow(const QString &label, const QString &hint, double value, const SliderSteps &steps,
                                     const QString &unit, const QColor &accent, std::function<void(double)> onChange,
                                     QWidget *parent)
    : QWidget(parent), m_steps(steps), m_unit(unit), m_value(value), m_onChange(std::move(onChange)) {
    setObjectName(QStringLiteral("designerSliderRow"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto *head = new QHBoxLayout;
    auto *caption = new QLabel(label);
    caption->setObjectName(QStringLiteral("designerSliderLabel"));
    caption->setStyleSheet(QStringLiteral(THEME_FONT(LABEL) " color:" THEME_NEUTRAL_INK ";"));
    head->addWidget(caption, 1);
    m_badge = new QLabel;
    m_badge->setObjectName(QStringLiteral("designerSliderBadge"));
    // The badge background is the accent at an alpha of 30 out of 255, about 12 percent. HexArgb
    // writes the alpha first, so the colour name starts with #1e.
    m_badge->setStyleSheet(QStringLiteral("color:%1; background:%2; font-weight:700; " THEME_FONT(SMALL) " border-radius:6px;"
                                          " padding:2px 8px;")
                               .arg(accent.name(), QColor(accent.red(), accent.green(), accent.blue(), 30).name(QColor::HexArgb)));
    head->addWidget(m_badge);
    column->addLayout(head);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("designerSlider"));
    // QSlider holds whole numbers only, so it counts steps, and m_steps turns them into values.
    m_slider->setRange(0, m_steps.divisions);
    // The default page step is 10, which would cross a whole range such as 14 to 24 in one go.
    m_slider->setPageStep(1);
    m_slider->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height:4px; background:" THEME_NEUTRAL_BORDER "; border-radius:2px; }"
                                           " QSlider::sub-page:horizontal { background:%1; border-radius:2px; }"
                                           " QSlider::handle:horizontal { background:%1; width:16px; margin:-6px 0;"
                                           " border-radius:8px; }")
                                .arg(accent.name()));
    column->addWidget(m_slider);
    if (!hint.isEmpty()) {
        auto *note = new QLabel(hint);
        note->setObjectName(QStringLiteral("designerSliderHint"));
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_HINT "; " THEME_FONT(CAPTION) " font-style:italic;"));
        column->addWidget(note);
    }
    setValue(value);
    // Neither m_value nor the badge changes here. Both wait for the caller's setValue, so value()
    // still gives the old number while the callback runs.
    connect(m_slider, &QSlider::valueChanged, this, [this](int i) {
        if (m_onChange) m_onChange(m_steps.valueAt(i));
    });
}

// Keeps the value exactly as given, even between steps or outside the range. With 14 to 24, a
// value of 30 shows 30px on the badge while the handle stands at the end, on 24.
void DesignerSliderRow::setValue(double value) {
    m_value = value;
    m_badge->setText(sliderBadgeText(value, m_unit));
    // Without the blocker, moving the handle would report the nearest step as if the user had
    // chosen it, and that 30 would come back to the caller as 24.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(m_steps.indexOf(value));
}
