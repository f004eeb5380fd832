/*
 * Lays out the allowed tabs as a three-column grid of tiles and saves the tapped one into a slot
 * of the bottom bar. The slots shown come from the list given by the caller or, if that doesn't
 * have four entries, from the watched provider; each update re-marks the tiles as current or
 * taken. A tap on a free tile goes from the tile's callback to choose, which saves once and then
 * closes the host sheet. Separate per-tab controllers drive the staggered entrance, and tiles stay
 * invisible until theirs starts to run.
 */
#include "shell/slot_picker_sheet.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_animation.h"
#include "shell/nav_slots.h"
#include "shell/shell_icons.h"
#include "core/providers/shell_tabs.h"

using namespace std::chrono_literals;

namespace {

// Shown when the watched provider holds no list, so the marks always have four slots to compare
// with.
const QList<int> kFallbackSlots{0, 1, 2, 6};

// The label in at most two lines broken between words, the second cut with an ellipsis.
QStringList twoLines(const QString &text, const QFontMetricsF &metrics, double width) {
    // Greedy split: words join the first line while they fit, and the rest goes to the second.
    // With room for about ten characters, "one two three four" becomes "one two" and "three four".
    if (metrics.horizontalAdvance(text) <= width) return {text};
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString first;
    int used = 0;
    for (const QString &word : words) {
        const QString candidate = first.isEmpty() ? word : first + QLatin1Char(' ') + word;
        // The first word is accepted even if it is too wide. Otherwise the first line would stay
        // empty; eliding below then shortens that word.
        if (!first.isEmpty() && metrics.horizontalAdvance(candidate) > width) break;
        first = candidate;
        ++used;
    }
    const QString rest = words.mid(used).join(QLatin1Char(' '));
    QStringList out{metrics.elidedText(first, Qt::ElideRight, width)};
    if (!rest.isEmpty()) out << metrics.elidedText(rest, Qt::ElideRight, width);
    return out;
}

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(a);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SlotTabTile::SlotTabTile(int tab, QColor color, bool isCurrent, bool isTaken, std::function<void()> onTap,
                         QWidget *parent)
    : QWidget(parent),
      m_tab(tab),
      m_color(color),
      m_current(isCurrent),
      m_taken(isTaken),
      m_onTap(std::move(onTap)),
      m_scale(std::make_unique<ClockAnimation>(120ms, QEasingCurve::InOutCubic, [this] { update(); })) {
    setObjectName(QStringLiteral("slotTile%1").arg(tab));
    setProperty("tabIndex", tab);
    if (!isTaken) setCursor(Qt::PointingHandCursor);
}

SlotTabTile::~SlotTabTile() = default;

void SlotTabTile::setMarks(bool isCurrent, bool isTaken) {
    m_current = isCurrent;
    m_taken = isTaken;
    // Set both ways, because a tile can become free again when the shown slots change.
    setCursor(isTaken ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void SlotTabTile::setEntrance(double fade, double slide) {
    m_fade = fade;
    m_slide = slide;
    update();
}

// Goes from 1.0 at rest to 0.93 fully pressed; halfway through the animation it is 0.965.
double SlotTabTile::pressScale() const { return 1.0 - 0.07 * m_scale->value(); }

void SlotTabTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(m_fade * (m_taken ? 0.3 : 1.0));
    // The inset of 1 leaves room for the 2 pixel pen of the current tile, which reaches 1 pixel
    // outside the rectangle and would be clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Only the drawing moves, starting 35% of the height too low; the widget's geometry and thus
    // its tap area stay in place.
    p.translate(0, (1.0 - m_slide) * 0.35 * height());
    const double scale = pressScale();
    // Moving the origin to the centre and back makes the tile shrink around its middle instead of
    // towards its top left corner.
    p.translate(r.center());
    p.scale(scale, scale);
    p.translate(-r.center());

    p.setPen(m_current ? QPen(m_color, 2) : QPen(Palette::cardBorderLight, 1));
    p.setBrush(m_current ? withAlpha(m_color, 0.10) : QColor(Qt::white));
    p.drawRoundedRect(r, 16, 16);

    // Sizes follow the tile: a drawing area of 120 by 134 gives a circle of 50.4, and the icon's
    // inset of 22% per side leaves it about 28.
    const double d = std::min(r.width(), r.height()) * 0.42;
    const QRectF circle(r.center().x() - d / 2, r.top() + r.height() * 0.16, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(m_current ? m_color : withAlpha(m_color, 0.12));
    p.drawEllipse(circle);
    ShellIcons::paint(p, ShellTabs::iconName(m_tab), circle.adjusted(d * 0.22, d * 0.22, -d * 0.22, -d * 0.22),
                      m_current ? QColor(Qt::white) : m_color);

    QFont font = this->font();
    font.setPixelSize(TextSize::small);
    font.setBold(m_current);
    p.setFont(font);
    p.setPen(m_current ? m_color : Palette::slotText);
    const QRectF labelBox(r.left() + 6, circle.bottom() + 8, r.width() - 12, 34);
    const QFontMetricsF metrics(font);
    const QStringList lines = twoLines(ShellTabs::label(m_tab), metrics, labelBox.width());
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRectF(labelBox.left(), labelBox.top() + i * metrics.lineSpacing(), labelBox.width(), metrics.lineSpacing()),
                   Qt::AlignHCenter | Qt::AlignVCenter, lines.at(i));
    if (m_current) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawRoundedRect(QRectF(r.center().x() - 10, r.bottom() - 12, 20, 3), 1.5, 1.5);
    }
}

void SlotTabTile::mousePressEvent(QMouseEvent *event) {
    // A taken tile never enters the pressed state, so it neither shrinks nor reacts to the
    // release.
    if (m_taken || event->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_scale->animateTo(1.0);
}

void SlotTabTile::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressed) return;
    m_pressed = false;
    m_scale->animateTo(0.0);
    // m_taken is checked again since setMarks may have run between press and release. The callback
    // comes last, after the tile's own state is settled, because it can close the sheet.
    if (!m_taken && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
}

// ---------------------------------------------------------------------------------------------

QColor SlotPickerSheet::accentColor(int tab) {
    static const QRgb colours[15] = {0x1C2151, 0xE07B39, 0x00796B, 0x2E7D32, 0xAD1457, 0x6A1B9A, 0x455A64, 0xF57F17,
                                     0xC62828, 0x1565C0, 0x283593, 0x00838F, 0x558B2F, 0x4527A0, 0x1C2151};
    // The tab index is the table index; anything outside 0 to 14 takes the first colour. QColor
    // ignores the alpha of a QRgb, so the entries come out opaque although they carry none.
    return QColor(tab >= 0 && tab < 15 ? colours[tab] : colours[0]);
}

SlotPickerSheet::SlotPickerSheet(ProviderContainer &container, int slotIndex, QSet<int> allowedTabs,
                                 QList<int> currentSlots, QWidget *parent)
    : QWidget(parent),
      m_container(container),
      m_slotIndex(slotIndex),
      m_allowed(std::move(allowedTabs)),
      m_currentSlots(std::move(currentSlots)) {
    setObjectName(QStringLiteral("SlotPickerSheet"));

    m_header = new QWidget(this);
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(kPadding, 10, kPadding, 10);
    header->setSpacing(8);
    auto *handle = new QWidget(m_header);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: " THEME_FIELD_BORDER "; border-radius: 2px;"));
    header->addWidget(handle, 0, Qt::AlignHCenter);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    // Slots count from 0 in the code and from 1 for the user: slotIndex 2 reads "Ô 3".
    auto *pill = new QLabel(QStringLiteral("Ô ") + QString::number(slotIndex + 1), m_header);
    pill->setObjectName(QStringLiteral("slotPill"));
    pill->setStyleSheet(QStringLiteral("background: " THEME_INK "; color: white; " THEME_FONT_WEIGHTED(SMALL, STRONG) ""
                                       "border-radius: 10px; padding: 3px 10px;"));
    titleRow->addWidget(pill);
    auto *title = new QLabel(QStringLiteral("Chọn mục hiển thị"), m_header);
    title->setObjectName(QStringLiteral("slotPickerTitle"));
    title->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(TITLE, HEAVY) " color: " THEME_INK "; background: transparent;"));
    titleRow->addWidget(title, 1);
    header->addLayout(titleRow);
    auto *hint = new QLabel(QStringLiteral("Giữ lâu vào ô để thay đổi"), m_header);
    hint->setStyleSheet(QStringLiteral(THEME_FONT(SMALL) " color: " THEME_PLACEHOLDER "; background: transparent;"));
    header->addWidget(hint);
    auto *divider = new QWidget(m_header);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: " THEME_CARD_BORDER_LIGHT ";"));
    header->addWidget(divider);

    for (int tab = 0; tab < ShellTabs::kCount; ++tab) {
        // Created for tabs without a tile too, so the start loop below needs no check. kCount must
        // not exceed the array's 15 places. The animation is linear because tickEntrance applies
        // its own curves. Starts are 35 ms apart: tab 0 after 40 ms, tab 6 after 250 ms.
        m_controllers[tab] = std::make_unique<ClockAnimation>(380ms, QEasingCurve::Linear, [this, tab] { tickEntrance(tab); });
        if (!m_allowed.contains(tab)) continue;
        auto *tile = new SlotTabTile(tab, accentColor(tab), false, false, [this, tab] { choose(tab); }, this);
        m_tiles << tile;
    }

    // Built after the tiles, since its callback marks them. A caller's list of exactly four slots
    // wins and the provider is then not watched; a list of another length is passed over here.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) {
        if (m_currentSlots.size() == 4) {
            applyShownSlots(m_currentSlots);
            return;
        }
        const AsyncValue<QList<int>> &saved = ref.watch(navSlotsProvider);
        applyShownSlots(saved.valueOrNull() ? *saved.valueOrNull() : kFallbackSlots);
    }, m_container);

    // Tiles come in by ascending tab index, with gaps for tabs that are not offered.
    for (int tab = 0; tab < ShellTabs::kCount; ++tab)
        m_controllers[tab]->animateAfter(std::chrono::milliseconds(40 + 35 * tab), 0.0, 1.0);
}

SlotPickerSheet::~SlotPickerSheet() {
    // The entrance controllers go before the tiles they drive.
    for (auto &c : m_controllers) c.reset();
}

SlotTabTile *SlotPickerSheet::tileFor(int tab) const {
    for (SlotTabTile *tile : m_tiles)
        if (tile->tab() == tab) return tile;
    // Null means the tab is not among the allowed ones; tickEntrance relies on this to skip it.
    return nullptr;
}

// Marks each tile from the list: with {0, 1, 2, 6} and slot index 1, tab 1 is current and 0, 2 and
// 6 are taken. A tab that is in this slot and in another one gets both marks.
void SlotPickerSheet::applyShownSlots(const QList<int> &shown) {
    m_shown = shown;
    for (SlotTabTile *tile : m_tiles) {
        const int t = tile->tab();
        bool taken = false;
        for (int i = 0; i < shown.size(); ++i)
            if (i != m_slotIndex && shown.at(i) == t) taken = true;
        // An index past the end of the list yields -1, which matches no tile, so nothing is drawn
        // as current.
        tile->setMarks(shown.value(m_slotIndex, -1) == t, taken);
    }
}

void SlotPickerSheet::choose(int tab) {
    if (m_closing) return;
    // Set before saving and never cleared, so further taps while the sheet is closing cannot save
    // a second choice. Tapping the current tile also saves and closes.
    m_closing = true;
    // An empty list is passed on as "no value", not as a bar without slots.
    const std::optional<QList<int>> current =
        m_currentSlots.isEmpty() ? std::nullopt : std::optional<QList<int>>(m_currentSlots);
    m_container.notifier(navSlotsProvider).updateSlot(m_slotIndex, tab, current);
    // Without a host around the sheet the choice is still saved; only the closing is skipped.
    if (auto *host = BottomSheetHost::of(this)) host->finish(tab);
}

void SlotPickerSheet::tickEntrance(int tab) {
    SlotTabTile *tile = tileFor(tab);
    if (!tile) return;
    // One raw progress feeds two curves, so the slide runs ahead of the fade: at 0.5 the opacity
    // is 0.75 and the slide 0.875.
    const double v = m_controllers[tab]->rawValue();
    tile->setEntrance(QEasingCurve(QEasingCurve::OutQuad).valueForProgress(v),
                      QEasingCurve(QEasingCurve::OutCubic).valueForProgress(v));
}

int SlotPickerSheet::headerHeight() const { return m_header->sizeHint().height(); }

// Must use the same measures as placeTiles, or the last row would be cut off or leave a gap. For
// width 420 and 7 tiles: tile height 136, 3 rows, so the header plus 8 + 408 + 20 + 16 + 8 = 460.
int SlotPickerSheet::heightForWidth(int width) const {
    const double tileW = double(width - 2 * kPadding - (kColumns - 1) * kSpacing) / kColumns;
    const int tileH = int(tileW / 0.9);
    const int rows = (int(m_tiles.size()) + kColumns - 1) / kColumns;
    return headerHeight() + 8 + rows * tileH + std::max(0, rows - 1) * kSpacing + kPadding + 8;
}

QSize SlotPickerSheet::sizeHint() const { return {420, heightForWidth(420)}; }

void SlotPickerSheet::resizeEvent(QResizeEvent *) { placeTiles(); }

void SlotPickerSheet::placeTiles() {
    m_header->setGeometry(0, 0, width(), headerHeight());
    // Kept fractional and cut to whole pixels only per tile, so rounding doesn't add up across
    // columns: at width 420 they start at 16, 148 and 281.
    const double tileW = double(width() - 2 * kPadding - (kColumns - 1) * kSpacing) / kColumns;
    const double tileH = tileW / 0.9;
    const int top = headerHeight() + 8;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / kColumns, col = i % kColumns;
        m_tiles.at(i)->setGeometry(int(kPadding + col * (tileW + kSpacing)), int(top + row * (tileH + kSpacing)),
                                   int(tileW), int(tileH));
    }
}

void SlotPickerSheet::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    const QRectF r = rect();
    // The panel extends 28 below the widget, more than the corner radius of 24, so the lower
    // rounded corners are clipped away and only the top ones show.
    panel.addRoundedRect(r.adjusted(0, 0, 0, 28), 24, 24);
    p.fillPath(panel, Palette::surface);
}
