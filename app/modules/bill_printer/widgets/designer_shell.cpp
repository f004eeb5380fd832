/*
 * Builds the frame of a designer screen: a header with mode chips and the host's action widgets,
 * above a body that holds the design, preview and optional presets panels. A chip click goes
 * through setMode, which stores the choice and calls arrange; resizing, showing and reparenting
 * the shell lead to arrange as well. arrange measures the window, turns the stored mode into the
 * one that can be shown at that width, and sets chip looks and panel visibility from it. The chips
 * fade between their two looks through a FadeSwitch that repaints them on each step.
 */
#include "modules/bill_printer/widgets/designer_shell.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/fade_switch.h"
#include "shared/widgets/module_tile.h"

namespace {
const QColor kIdleFill(0xF1, 0xF3, 0xF6);
constexpr int kIcon = 16;
// Room permitting a chip pads its icon and label generously; in a narrow header it gives up
// padding first, so that all three labelled chips stand whole beside the host's actions from
// 420 pixels on.
constexpr int kPad = 12;
constexpr int kGap = 6;
constexpr int kTightPad = 5;
constexpr int kTightGap = 4;
// Both size hints return this width for a chip without its label, so a layout has no padding to
// take from it.
constexpr int kIconOnly = 36;

// Measuring and painting both go through this font; a different one in either place would make the
// label overrun or underfill its chip.
QFont chipFont(QFont f) {
    f.setPixelSize(TextSize::small);
    f.setBold(true);
    return f;
}
}  // namespace

DesignerModeChip::DesignerModeChip(int mode, QString icon, const QString &label, QColor accent, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_mode(mode), m_icon(std::move(icon)), m_label(label), m_accent(accent) {
    setObjectName(QStringLiteral("designerModeChip%1").arg(mode));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(label);
    m_look = std::make_unique<FadeSwitch>(selected, std::chrono::milliseconds(180), [this] { update(); });
}

DesignerModeChip::~DesignerModeChip() = default;

// A selected chip keeps its label even in the compact layout. When the label is hidden it moves to
// the tooltip, so the mode can still be read. The layout is told of a new size only when the label
// appears or disappears, since selection alone does not alter the width.
void DesignerModeChip::setLook(bool selected, bool compact) {
    m_look->set(selected);
    const bool showLabel = selected || !compact;
    setToolTip(showLabel ? QString() : m_label);
    if (showLabel != m_showLabel) {
        m_showLabel = showLabel;
        updateGeometry();
    }
    update();
}

bool DesignerModeChip::isSelected() const { return m_look->isOn(); }

int DesignerModeChip::labelWidth() const { return QFontMetrics(chipFont(font())).horizontalAdvance(m_label); }

// With a label 60 pixels wide this gives 2 * 12 + 16 + 6 + 60 = 106, while minimumSizeHint gives 2
// * 5 + 16 + 4 + 60 = 90; the layout may settle anywhere between.
QSize DesignerModeChip::sizeHint() const {
    if (!m_showLabel) return {kIconOnly, 32};
    return {2 * kPad + kIcon + kGap + labelWidth(), 32};
}

QSize DesignerModeChip::minimumSizeHint() const {
    if (!m_showLabel) return {kIconOnly, 32};
    return {2 * kTightPad + kIcon + kTightGap + labelWidth(), 32};
}

void DesignerModeChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_look->value();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(mixColours(kIdleFill, m_accent, t));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor ink = mixColours(Palette::neutralText, Qt::white, t);
    // Below the preferred width the tight gap is used, which keeps icon and label inside the chip
    // down to its minimum size.
    const int gap = width() >= sizeHint().width() ? kGap : kTightGap;
    const double content = m_showLabel ? kIcon + gap + labelWidth() : kIcon;
    const double iconX = std::max(0.0, (width() - content) / 2.0);
    MaterialIcons::paint(p, m_icon, QRectF(iconX, (height() - kIcon) / 2.0, kIcon, kIcon), ink);
    if (!m_showLabel) return;
    p.setFont(chipFont(font()));
    p.setPen(ink);
    p.drawText(QRectF(iconX + kIcon + gap, 0, width() - iconX - kIcon - gap, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

DesignerShell::DesignerShell(QColor accent, QWidget *designPanel, QWidget *previewPanel, QWidget *presetsPanel,
                             const QList<QWidget *> &actions, QWidget *parent)
    : QWidget(parent), m_accent(accent), m_design(designPanel), m_preview(previewPanel), m_presets(presetsPanel) {
    setObjectName(QStringLiteral("designerShell"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("designerShellHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#designerShellHeader { background:white; }"));
    auto *headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(8, 6, 4, 6);
    header->setFixedHeight(50);
    headRow->setSpacing(4);
    auto *chipStrip = new QWidget;
    chipStrip->setObjectName(QStringLiteral("designerModeChips"));
    auto *chipRow = new QHBoxLayout(chipStrip);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    const auto addChip = [&](int mode, const QString &icon, const QString &label) {
        auto *chip = new DesignerModeChip(mode, icon, label, m_accent, mode == design);
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { setMode(mode); });
        m_chips << chip;
        chipRow->addWidget(chip);
    };
    addChip(design, QStringLiteral("tune"), QStringLiteral("Thiết kế"));
    if (m_presets) addChip(presets, QStringLiteral("collections_bookmark"), QStringLiteral("Mẫu dựng sẵn"));
    addChip(preview, QStringLiteral("preview"), QStringLiteral("Xem trước"));
    chipRow->addStretch(1);
    auto *chipScroll = new QScrollArea;
    chipScroll->setObjectName(QStringLiteral("designerModeScroll"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    // The strip fills the viewport but does not shrink below the chips' minimum widths. What does
    // not fit is cut off by the scroll area instead of forcing the whole header wider.
    chipScroll->setWidgetResizable(true);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(34);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:white; }"));
    chipScroll->setWidget(chipStrip);
    headRow->addWidget(chipScroll, 1);
    for (QWidget *action : actions) headRow->addWidget(action);
    column->addWidget(header);
    auto *rule = new QFrame;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:" THEME_NEUTRAL_BORDER "; border:none;"));
    column->addWidget(rule);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("designerShellBody"));
    auto *bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);
    bodyRow->addWidget(m_design);
    m_split = new QFrame;
    m_split->setFixedWidth(1);
    m_split->setStyleSheet(QStringLiteral("background:" THEME_NEUTRAL_BORDER "; border:none;"));
    bodyRow->addWidget(m_split);
    bodyRow->addWidget(m_preview, 1);
    if (m_presets) bodyRow->addWidget(m_presets, 1);
    column->addWidget(body, 1);
    // This comes last because arrange touches the chips, the split line and the panels. By now the
    // layouts have given each of them a parent, so show() does not open a panel as a window of its
    // own.
    arrange();
}

// The surrounding window decides the layout, not the shell's own share of it; the shell's width
// counts only when it is itself the window.
int DesignerShell::layoutWidth() const { return window() && window() != this ? window()->width() : width(); }
// Both limits are exclusive: a width of 700 is still narrow, and 420 is no longer compact.
bool DesignerShell::isWide() const { return layoutWidth() > kWideAbove; }
bool DesignerShell::isCompact() const { return layoutWidth() < kCompactBelow; }

// Preview chosen at 800 pixels yields design, as both panels stand side by side there; at 600 the
// same stored choice yields preview again. Presets without a presets panel also falls back to
// design.
int DesignerShell::effectiveMode() const {
    if (m_mode == preview && isWide()) return design;
    if (m_mode == presets && !m_presets) return design;
    return m_mode;
}

// Returns null for a mode without a chip, such as presets when the host gave no presets panel.
DesignerModeChip *DesignerShell::chip(int mode) const {
    for (DesignerModeChip *c : m_chips)
        if (c->mode() == mode) return c;
    return nullptr;
}

void DesignerShell::showConfig() { setMode(design); }

void DesignerShell::setMode(int mode) {
    m_mode = mode;
    arrange();
}

void DesignerShell::arrange() {
    const bool wide = isWide();
    const int shown = effectiveMode();
    for (DesignerModeChip *c : m_chips) {
        // In a wide window the preview is already on screen, so its chip would have nothing to
        // switch to.
        c->setVisible(c->mode() != preview || !wide);
        c->setLook(c->mode() == shown, isCompact());
    }
    if (m_presets) m_presets->setVisible(shown == presets);
    // Presets take the whole body at any width, so this case is settled before the wide and narrow
    // ones.
    if (shown == presets) {
        m_design->hide();
        m_split->hide();
        m_preview->hide();
        return;
    }
    if (wide) {
        m_design->setFixedWidth(kDesignPanelWidth);
        m_design->show();
        m_split->show();
        m_preview->show();
        return;
    }
    // Undoes the fixed width set by the wide branch; otherwise the design panel would stay 420
    // pixels wide in a narrow window.
    m_design->setMinimumWidth(0);
    m_design->setMaximumWidth(QWIDGETSIZE_MAX);
    m_split->hide();
    m_design->setVisible(shown == design);
    m_preview->setVisible(shown == preview);
}

void DesignerShell::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange();
}

// A new parent can mean another window, and thus another width to judge by, without the shell
// itself being resized.
bool DesignerShell::event(QEvent *event) {
    // Shown in a window that is already sized, the shell lays itself out by that window.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) arrange();
    return QWidget::event(event);
}
