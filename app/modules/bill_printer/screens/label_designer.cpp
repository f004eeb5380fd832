/*
 * Shows a cup label on screen at a fixed scale and lets the user change its size, its visible
 * parts and its font sizes. The template held by barLabelTemplateProvider is the one shared state.
 * A control in the panel builds a change with one field set and writes the merged template to the
 * notifier. The designer's listener then passes the new template to both the panel and the
 * preview, so neither updates the other directly. The preview works out its rows from the template
 * whenever it is painted or asked for its texts, while saving is a separate step started by the
 * button.
 */
#include "modules/bill_printer/screens/label_designer.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/screens/designer_controls.h"
#include "modules/bill_printer/screens/designer_parts.h"
#include "modules/bill_printer/widgets/designer_shell.h"
#include "shared/widgets/flow_layout.h"

namespace {

// Sample texts that stand in for a real order. The template decides which of them appear and in
// what font, never what they say.
const QString kOrderNo = QStringLiteral("#MV-018");
const QString kTable = QStringLiteral("Bàn 5");
const QString kCup = QStringLiteral("1/2");
const QString kItem = QStringLiteral("Trà sữa trân châu đường đen");
const QString kNote = QStringLiteral("Ít đường, 50% đá");
const QString kTime = QStringLiteral("13:45");
// In preview pixels, so 10 is 2 mm of label at 5 pixels per millimetre.
constexpr double kInset = 10;
constexpr double kLineHeight = 1.15;
constexpr double kCaptionGap = 14;

// Sizes are set in pixels so that the text keeps its proportion to the box whatever the screen's
// DPI. For example, 6 points is 6 × 1.764 = 10.58, rounded to 11 pixels. The floor of 1 is there
// because Qt rejects a pixel size of zero or less.
QFont roboto(double points, bool bold, bool italic = false) {
    QFont f;
    f.setFamilies({QStringLiteral("Roboto")});
    f.setPixelSize(std::max(1, int(std::lround(points * LabelPreviewBox::kPixelsPerPoint))));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Always 6 points, whatever the sliders say.
QFont timeFont() { return roboto(6, false); }

// Needs a font sized in pixels, as pixelSize() is -1 for one sized in points. An 11 pixel font
// gives a row of 12.65.
double lineHeightOf(const QFont &font) { return font.pixelSize() * kLineHeight; }

// Sets no family, so the texts around the label keep the application's font and only the label
// itself uses Roboto. The caption is 12 pixels and the footnote 11 in both the measuring and the
// painting code; the two must stay equal.
QFont captionFont(int pixels) {
    QFont f;
    f.setPixelSize(pixels);
    return f;
}

const QString kFootnote = QStringLiteral("Mỗi ly in một tem riêng; 2 ly cùng món → 2 tem (1/2, 2/2).");

// Builds a change that sets one field, picked by a pointer to member, so chips, switches and
// sliders can share the same path. T comes from the field and V from the value, which is converted
// to the field's type.
template <class T, class V>
BarLabelTemplate::Changes labelChange(std::optional<T> BarLabelTemplate::Changes::*field, V value) {
    BarLabelTemplate::Changes changes;
    changes.*field = T(value);
    return changes;
}

}  // namespace

LabelPreviewBox::LabelPreviewBox(BarLabelTemplate tpl, QWidget *parent) : QWidget(parent), m_tpl(std::move(tpl)) {
    setObjectName(QStringLiteral("labelPreview"));
}

// An equal template costs no repaint. Otherwise the layout has to be told as well, because
// sizeHint() depends on the label's size.
void LabelPreviewBox::setTemplate(const BarLabelTemplate &tpl) {
    if (tpl == m_tpl) return;
    m_tpl = tpl;
    updateGeometry();
    update();
}

// A 50 × 30 mm label becomes 250 × 150 pixels.
QSize LabelPreviewBox::boxSize() const {
    return {int(std::lround(m_tpl.widthMm() * kPixelsPerMm)), int(std::lround(m_tpl.heightMm() * kPixelsPerMm))};
}

QString LabelPreviewBox::caption() const {
    return QStringLiteral("Xem trước tem %1×%2mm (đúng tỉ lệ)").arg(std::lround(m_tpl.widthMm())).arg(std::lround(m_tpl.heightMm()));
}

// Adds up what paintEvent() draws from top to bottom: caption, gap, box, gap and two footnote
// lines, plus 8 spare pixels. The width leaves 20 pixels on each side of the box but is at least
// 300, so a 250 pixel box asks for 300.
QSize LabelPreviewBox::sizeHint() const {
    const QSize box = boxSize();
    const int top = int(QFontMetricsF(captionFont(12)).height() + kCaptionGap);
    const int bottom = int(kCaptionGap + QFontMetricsF(captionFont(11)).height() * 2);
    return {std::max(box.width() + 40, 300), top + box.height() + bottom + 8};
}

// The top offset must be computed as in sizeHint(), or the box would drift from the space reserved
// for it. The box is centred across the widget, and its left edge goes negative when the widget is
// narrower than the box.
QRect LabelPreviewBox::boxRect() const {
    const QSize box = boxSize();
    const int top = int(QFontMetricsF(captionFont(12)).height() + kCaptionGap);
    return QRect((width() - box.width()) / 2, top, box.width(), box.height());
}

// Lays out the rows from the top down, with positions measured from the box's top edge. painting,
// texts() and fontOf() all use this result, so they agree on what is shown. `ruleAt` must not be
// null; it receives the divider's position, or -1 when there is none. The time is not among the
// rows because it is anchored to the bottom of the box.
QList<LabelPreviewBox::Line> LabelPreviewBox::lines(double *ruleAt) const {
    QList<Line> out;
    double y = kInset;
    QStringList info;
    if (m_tpl.showOrderNumber) info << kOrderNo;
    if (m_tpl.showTableName) info << kTable;
    const QString infoText = info.join(QStringLiteral(" - "));
    *ruleAt = -1;
    // The row is kept for the cup index alone, with an empty left side. With all three parts off
    // it takes no height and the rows below move up.
    if (!infoText.isEmpty() || m_tpl.showQtyIndex) {
        Line l{infoText, m_tpl.showQtyIndex ? kCup : QString(), roboto(m_tpl.infoFontSize, true), y, 0};
        l.height = lineHeightOf(l.font);
        out << l;
        y += l.height;
    }
    // With an info row of 11 pixel text, y goes from 10 to 22.65, the rule sits at 24.65, and the
    // name starts at 28.15 after the rule's 0.5, the 2 below it and the 1 added next.
    if (m_tpl.showDivider) {
        y += 2;
        *ruleAt = y;
        y += 0.5 + 2;
    }
    y += 1;
    Line name{kItem, {}, roboto(m_tpl.nameFontSize, m_tpl.boldName), y, 0};
    name.height = lineHeightOf(name.font);
    out << name;
    y += name.height;
    // The note is the last row, so y is not advanced past it.
    if (m_tpl.showNote) {
        y += 1;
        Line note{kNote, {}, roboto(m_tpl.noteFontSize, false, true), y, 0};
        note.height = lineHeightOf(note.font);
        out << note;
    }
    return out;
}

// The rule position is required by lines() but not used here. The time comes last, as it is drawn
// at the bottom.
QStringList LabelPreviewBox::texts() const {
    double rule = 0;
    QStringList out;
    for (const Line &l : lines(&rule)) {
        if (!l.left.isEmpty()) out << l.left;
        if (!l.right.isEmpty()) out << l.right;
    }
    if (m_tpl.showTime) out << kTime;
    return out;
}

// Matches a whole side of a row, not a part of it. With both order number and table shown, the
// left side is "#MV-018 - Bàn 5", so "Bàn 5" alone is not found and a default QFont is returned.
QFont LabelPreviewBox::fontOf(const QString &text) const {
    double rule = 0;
    for (const Line &l : lines(&rule))
        if (l.left == text || l.right == text) return l.font;
    if (m_tpl.showTime && text == kTime) return timeFont();
    return {};
}

void LabelPreviewBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont caption = captionFont(12);
    p.setFont(caption);
    p.setPen(Palette::neutralText);
    p.drawText(QRectF(0, 0, width(), QFontMetricsF(caption).height()), Qt::AlignCenter, this->caption());

    const QRect box = boxRect();
    // Builds a soft shadow from six faint layers, each one pixel larger than the next. They
    // overlap most near the box and fade outward, and the shift of 2 makes the shadow reach 8
    // pixels below but only 4 above. It has to be drawn before the white box, which covers its
    // middle.
    for (int i = 6; i >= 1; --i) {
        QPainterPath shade;
        shade.addRoundedRect(QRectF(box).translated(0, 2).adjusted(-i, -i, i, i), 4 + i, 4 + i);
        p.fillPath(shade, Palette::translucent(Palette::shade, 4));
    }
    QPainterPath path;
    // The half pixel inset centres the 1 pixel outline on whole pixels, which keeps it sharp under
    // antialiasing.
    path.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.fillPath(path, Qt::white);
    p.setPen(QPen(Palette::neutralBorderStrong, 1));
    p.drawPath(path);

    // Text is cut at the box's inner edge, never wrapped or shortened with an ellipsis.
    const QRectF inner = QRectF(box).adjusted(kInset, kInset, -kInset, -kInset);
    // The saved state is restored before the footnote, which lies outside the clip and would not
    // be visible with it still set.
    p.save();
    p.setClipRect(inner);
    p.setPen(Qt::black);
    double rule = -1;
    for (const Line &l : lines(&rule)) {
        p.setFont(l.font);
        // The rectangle is four times the inner width so that the clip does the cutting, not the
        // text layout. The right side below uses the plain inner width, since it must end at the
        // inner edge.
        const QRectF r(inner.left(), box.top() + l.top, inner.width() * 4, l.height);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.left);
        if (!l.right.isEmpty())
            p.drawText(QRectF(inner.left(), box.top() + l.top, inner.width(), l.height), Qt::AlignRight | Qt::AlignVCenter, l.right);
    }
    // A negative value means that lines() placed no divider.
    if (rule >= 0) p.fillRect(QRectF(inner.left(), box.top() + rule, inner.width(), 0.5), Qt::black);
    if (m_tpl.showTime) {
        const QFont time = timeFont();
        p.setFont(time);
        // Measured up from the inner bottom edge, so the time stays in place however many rows are
        // above it.
        const double h = lineHeightOf(time);
        p.drawText(QRectF(inner.left(), inner.bottom() - h, inner.width(), h), Qt::AlignRight | Qt::AlignVCenter, kTime);
    }
    p.restore();

    const QFont note = captionFont(11);
    p.setFont(note);
    p.setPen(Palette::neutralText);
    p.drawText(QRectF(0, box.bottom() + kCaptionGap, width(), QFontMetricsF(note).height() * 2),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, kFootnote);
}

// Builds the controls with placeholder values and lets setTemplate() fill in the real ones at the
// end. The order in which chips, switches and sliders are added matters, because setTemplate()
// finds them by index.
LabelConfigPanel::LabelConfigPanel(ProviderContainer &container, QWidget *parent) : QScrollArea(parent), m_container(&container) {
    setObjectName(QStringLiteral("labelConfigPanel"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    const BarLabelTemplate tpl = container.read(barLabelTemplateProvider);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("labelConfigPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const BarLabelSize &size : barLabelSizes()) {
        // A copy for the callback, which runs long after this loop has ended.
        const QString key = size.key;
        auto *chip = new DesignerChip(size.label, tpl.sizeKey == key,
                                      [this, key] { update(labelChange(&BarLabelTemplate::Changes::sizeKey, key)); });
        chip->setObjectName(QStringLiteral("sizeChip_") + key);
        m_chips << chip;
        flow->addWidget(chip);
    }
    auto *sizeNote = new QLabel(QStringLiteral("Chọn đúng khổ giấy decal đang lắp trong máy in tem. Chọn sai khổ tem có thể bị cắt chữ."));
    sizeNote->setWordWrap(true);
    sizeNote->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_TEXT "; " THEME_FONT(CAPTION) " line-height:1.5; border:none; margin-top:8px;"));
    column->addWidget(fullWidthSection(QStringLiteral("straighten"), QStringLiteral("Khổ Tem"), {chips, sizeNote}));

    using C = BarLabelTemplate::Changes;
    // One switch: its texts, its icon and the template field it writes.
    struct Toggle {
        const char16_t *label;
        const char16_t *icon;
        bool recommended;
        std::optional<bool> C::*field;
    };
    // Keep this order in step with `switches` in setTemplate(). A row added or moved in only one
    // of them would show another field's value.
    const Toggle toggles[] = {
        {u"Số đơn", u"tag", false, &C::showOrderNumber},
        {u"Tên bàn / Mang đi", u"table_restaurant", false, &C::showTableName},
        {u"Thứ tự ly (1/2)", u"format_list_numbered", true, &C::showQtyIndex},
        {u"Ghi chú / topping", u"sticky_note_2", true, &C::showNote},
        {u"Giờ gọi món", u"schedule", false, &C::showTime},
        {u"Đường kẻ phân cách", u"horizontal_rule", false, &C::showDivider},
        {u"In đậm tên món", u"format_bold", false, &C::boldName},
    };
    QList<QWidget *> rows;
    for (const Toggle &t : toggles) {
        // Captured by value because the table is local to the constructor.
        const auto field = t.field;
        auto *row = new DesignerToggleRow(QString::fromUtf16(t.label), true, QString::fromUtf16(t.icon), t.recommended,
                                          [this, field](bool v) { update(labelChange(field, v)); });
        m_toggles << row;
        rows << row;
    }
    column->addWidget(fullWidthSection(QStringLiteral("visibility"), QStringLiteral("Hiển Thị Trên Tem"), rows));

    // One font size slider: its texts, its range in points, its colour and the field it writes.
    struct Slider {
        const char16_t *label;
        const char16_t *hint;
        int min, max;
        QColor accent;
        std::optional<int> C::*field;
    };
    // Same order as `fonts` in setTemplate().
    const Slider sliders[] = {
        {u"Tên món", u"Tên dài sẽ bị cắt ở cuối dòng — chọn cỡ vừa khổ tem", 8, 16, Palette::hot, &C::nameFontSize},
        {u"Dòng số đơn / bàn / thứ tự ly", u"Chữ phụ phía trên tên món", 6, 12, Palette::positive, &C::infoFontSize},
        {u"Ghi chú / topping", u"Chữ nghiêng bên dưới tên món", 5, 10, Palette::teal, &C::noteFontSize},
    };
    QList<QWidget *> sliderRows;
    for (const Slider &s : sliders) {
        const auto field = s.field;
        // Starts at its minimum until setTemplate() runs. The slider reports a double while the
        // template holds whole points, so 10.6 is stored as 11.
        auto *row = new DesignerSliderRow(QString::fromUtf16(s.label), QString::fromUtf16(s.hint), s.min, s.min, s.max, s.accent,
                                          [this, field](double v) { update(labelChange(field, int(std::lround(v)))); });
        m_sliders << row;
        sliderRows << row;
    }
    DesignerSection *sizes = fullWidthSection(QStringLiteral("format_size"), QStringLiteral("Cỡ Chữ"), sliderRows);
    sizes->layout()->setSpacing(12);
    column->addWidget(sizes);

    m_reset = designerResetButton(QStringLiteral("Đặt lại mặc định tem ly"));
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // The QPointer becomes null if the panel is destroyed, so the reset can tell whether its
        // widget still exists.
        detach(resetDesignerTemplate(QPointer<QWidget>(this), &m_container->notifier(barLabelTemplateProvider)), QStringLiteral("printer"));
    });
    column->addWidget(m_reset);
    column->addSpacing(20);
    column->addStretch(1);
    setWidget(page);
    // Must come after all controls exist, as it only reaches those already in the lists.
    setTemplate(tpl);
}

// Brings the controls in line with a template, including one changed elsewhere. Chips are matched
// by position, so barLabelSizes() has to return the same sizes in the same order as when the panel
// was built. A slider that already has the value is left alone, which matters when the change came
// from that slider.
void LabelConfigPanel::setTemplate(const BarLabelTemplate &tpl) {
    const QList<BarLabelSize> &sizes = barLabelSizes();
    for (int i = 0; i < m_chips.size(); ++i) m_chips[i]->setSelected(tpl.sizeKey == sizes[i].key);
    const bool switches[] = {tpl.showOrderNumber, tpl.showTableName, tpl.showQtyIndex, tpl.showNote,
                             tpl.showTime,        tpl.showDivider,   tpl.boldName};
    for (int i = 0; i < m_toggles.size(); ++i) m_toggles[i]->setValue(switches[i]);
    const int fonts[] = {tpl.nameFontSize, tpl.infoFontSize, tpl.noteFontSize};
    for (int i = 0; i < m_sliders.size(); ++i)
        if (m_sliders[i]->value() != fonts[i]) m_sliders[i]->setValue(fonts[i]);
}

// Starts from the provider's current template rather than a copy kept here, so edits made one
// after another add up. The controls are refreshed through the designer's listener, not from here.
void LabelConfigPanel::update(const BarLabelTemplate::Changes &changes) {
    const BarLabelTemplate next = m_container->read(barLabelTemplateProvider).copyWith(changes);
    m_container->notifier(barLabelTemplateProvider).update(next);
}

// The panel and preview are created before the listener, whose callback uses both. Each reads the
// current template itself, so they start out showing the same one.
LabelDesigner::LabelDesigner(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(&container) {
    setObjectName(QStringLiteral("labelDesigner"));
    m_panel = new LabelConfigPanel(container);
    m_preview = new LabelPreviewBox(container.read(barLabelTemplateProvider));
    m_watch = container.listen(barLabelTemplateProvider, [this](const BarLabelTemplate &, const BarLabelTemplate &next) {
        m_panel->setTemplate(next);
        m_preview->setTemplate(next);
    });
    // Made before the shell, which is given the action's stack to show.
    m_action = makeDesignerSaveAction(Palette::teal);
    connect(m_action.button, &QPushButton::clicked, this, &LabelDesigner::save);

    auto *previewScroll = new QScrollArea;
    previewScroll->setObjectName(QStringLiteral("labelPreviewScroll"));
    previewScroll->setWidgetResizable(true);
    previewScroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget;
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(20, 20, 20, 20);
    holderColumn->addWidget(m_preview);
    holderColumn->addStretch(1);
    previewScroll->setWidget(holder);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // No gallery: the shell offers no preset mode.
    m_shell = new DesignerShell(Palette::teal, m_panel, previewScroll, nullptr, {m_action.stack});
    column->addWidget(m_shell);
}

// m_watch is declared last and so is destroyed first, while the panel and preview its callback
// uses still exist; they are deleted later, as child widgets.
LabelDesigner::~LabelDesigner() = default;

// Hands over the notifier rather than a template, as the edits are already in it. The message is
// the text for a finished save.
void LabelDesigner::save() {
    m_action.save(this, &m_container->notifier(barLabelTemplateProvider), QStringLiteral("✅ Đã lưu thiết kế tem dán ly"));
}
