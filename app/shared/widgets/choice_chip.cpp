/*
 * Draws and sizes a chip from its text, glyph, shape and closable flag, and turns a release on the
 * close mark into its own signal. Selection is kept twice: m_selected flips at once and picks the
 * font weight, while m_look supplies a share from 0 to 1 that paintEvent uses to mix the fill,
 * border and text colours. Each step of m_look asks for a repaint through the callback it was
 * built with. sizeHint, closeMarkRect and paintEvent share the same paddings, so a change to one
 * has to be carried into the others.
 */
#include "shared/widgets/choice_chip.h"

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/fade_switch.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kPillHeight = 34;
constexpr int kTileHeight = 64;
constexpr int kCloseMark = 16;

QFont chipFont(const QFont &base, bool bold) {
    QFont f = base;
    f.setPixelSize(TextSize::label);
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return f;
}
}  // namespace

ChoiceChip::ChoiceChip(const QString &text, const QColor &color, QWidget *parent)
    : QAbstractButton(parent), m_color(color) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_look = std::make_unique<FadeSwitch>(false, kLookChange, [this] { update(); });
}

// Defined here because the header only forward-declares FadeSwitch, and unique_ptr needs the
// complete type to delete it.
ChoiceChip::~ChoiceChip() = default;

void ChoiceChip::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    // A chip not yet on screen takes its look at once; one on screen eases into it.
    if (isVisible()) m_look->set(selected);
    else m_look = std::make_unique<FadeSwitch>(selected, kLookChange, [this] { update(); });
    update();
}

// The mark sits 8 px from the right edge and is centred vertically: in a pill 100 px wide and 34
// high it starts at x 76, y 9.
QRect ChoiceChip::closeMarkRect() const {
    if (!m_closable) return {};
    return QRect(width() - kCloseMark - 8, (height() - kCloseMark) / 2, kCloseMark, kCloseMark);
}

QSize ChoiceChip::sizeHint() const {
    // Measured in the bold font even when unselected, so that selecting a chip does not change its
    // width and shift its neighbours.
    const QFontMetrics fm(chipFont(font(), true));
    const int textWidth = fm.horizontalAdvance(text());
    if (m_shape == Shape::Tile) return {qMax(textWidth + 24, 90), kTileHeight};
    // The 28 is the 14 px margin on both sides. A closable pill with 50 px of text is 50 + 28 + 22
    // = 100 wide: the text ends at 64 and the mark starts at 76.
    int w = textWidth + 28;
    if (!m_glyph.isEmpty()) w += fm.horizontalAdvance(m_glyph) + 6;
    if (m_closable) w += kCloseMark + 6;
    return {w, kPillHeight};
}

void ChoiceChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Pulled in by half a pixel so that the border's stroke falls inside the widget instead of
    // being cut at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_shape == Shape::Tile ? 14 : box.height() / 2;
    const double on = m_look->value();
    QColor fill = mixColours(Qt::white, m_color, on);
    if (!isEnabled()) fill.setAlpha(120);
    p.setPen(QPen(mixColours(Palette::neutralBorderStrong, m_color, on), 1 + 0.5 * on));
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);

    const QColor ink = mixColours(Palette::neutralTextDark, Qt::white, on);
    p.setPen(ink);
    p.setFont(chipFont(font(), m_selected));
    if (m_shape == Shape::Tile) {
        QFont glyphFont = p.font();
        glyphFont.setPixelSize(TextSize::headline);
        p.save();
        p.setFont(glyphFont);
        p.drawText(QRect(0, 6, width(), 30), Qt::AlignCenter, m_glyph);
        p.restore();
        p.drawText(QRect(0, 36, width(), 22), Qt::AlignCenter, text());
        return;
    }
    int x = 14;
    const QFontMetrics fm(p.font());
    if (!m_glyph.isEmpty()) {
        p.drawText(QRect(x, 0, fm.horizontalAdvance(m_glyph) + 2, height()), Qt::AlignVCenter, m_glyph);
        x += fm.horizontalAdvance(m_glyph) + 6;
    }
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_closable) {
        const QRectF mark = closeMarkRect();
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = mark.center();
        p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
    }
}

void ChoiceChip::mouseReleaseEvent(QMouseEvent *event) {
    // The target reaches 4 px beyond the drawn mark to be easier to hit, but stays within the
    // chip.
    if (m_closable && closeMarkRect().adjusted(-4, -4, 4, 4).contains(event->position().toPoint()) &&
        rect().contains(event->position().toPoint())) {
        // The base class is skipped on this path so that no click is emitted; the pressed state it
        // would have cleared has to be cleared here.
        setDown(false);
        event->accept();
        emit closeClicked();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}
