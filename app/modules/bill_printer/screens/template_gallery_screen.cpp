/*
 * Shows two galleries of ready-made print designs, one for kitchen tickets and one for receipts,
 * each with cards above a larger preview. Both pickers build their cards and preview first, then
 * hand them to one shared page builder that returns the widgets they must fill and connect. A
 * click on a card changes only the picker's own selection and preview; the apply button starts a
 * coroutine that passes the chosen template to a notifier and reports the result. Cards and
 * presets are matched by list index, so both lists must keep the same order and length.
 */
#include "modules/bill_printer/screens/template_gallery_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/services/app_services.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/widgets/bill_preview_widget.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/screens/template_save_feedback.h"
#include "modules/bill_printer/widgets/kitchen_ticket_preview_widget.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/fade_switch.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {

// The four trailing sizes are positional: header, table, item, quantity. Thus 18, 16, 14, 22 gives
// an 18 header and a 22 quantity, and swapping two still compiles. Bold item names and the
// waiter's name are switched on for each preset here and cannot be set per call.
KitchenPreset kitchenPreset(const char16_t *id, const char16_t *name, const char16_t *tag, const char16_t *description,
                     const char16_t *paper, const char16_t *header, bool orderNo, bool dateTime, bool table, bool note,
                     bool divider, int h, int t, int i, int q) {
    KitchenTicketTemplate tpl;
    tpl.paperSize = QString::fromUtf16(paper);
    tpl.headerText = QString::fromUtf16(header);
    tpl.showOrderNumber = orderNo;
    tpl.showDateTime = dateTime;
    tpl.showTableName = table;
    tpl.showNote = note;
    tpl.showDivider = divider;
    tpl.headerFontSize = h;
    tpl.tableFontSize = t;
    tpl.itemFontSize = i;
    tpl.qtyFontSize = q;
    tpl.boldItemName = true;
    tpl.showWaiterName = true;
    return {QString::fromUtf16(id), QString::fromUtf16(name), QString::fromUtf16(tag), QString::fromUtf16(description), tpl};
}

// The label starts without a parent and is owned once its layout is installed on a widget. An
// empty name leaves the object name unset.
QLabel *label(const QString &text, const QString &style, const QString &name = {}) {
    auto *l = new QLabel(text);
    l->setStyleSheet(style);
    l->setWordWrap(true);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

}  // namespace

// Built on the first call and kept until the program ends, so references into the list stay valid.
// KitchenPresetPicker opens with the first entry and pairs entry i with card i, so a reordering
// here changes the default design too.
const QList<KitchenPreset> &kitchenPresets() {
    static const QList<KitchenPreset> presets{
        kitchenPreset(u"standard_kitchen", u"Bếp Tiêu Chuẩn", u"Phổ biến", u"Font cân đối, đủ tên bàn + ghi chú.", u"80mm",
               u"PHIẾU BẾP", true, true, true, true, true, 18, 16, 14, 22),
        kitchenPreset(u"large_font", u"Font Siêu To", u"Dễ đọc", u"Số lượng & tên món cực to, bếp nhìn xa vẫn đọc rõ.", u"80mm",
               u"PHIẾU BẾP", true, true, true, true, true, 22, 20, 18, 28),
        kitchenPreset(u"compact_kitchen_58", u"Gọn Nhẹ 58mm", u"Nhỏ gọn", u"Máy in cầm tay, chữ to để bù khổ nhỏ.", u"58mm",
               u"PHIẾU BẾP", true, true, true, true, true, 20, 18, 16, 24),
        kitchenPreset(u"bar_counter", u"Bar Nước", u"Bar", u"Tiêu đề BAR NƯỚC, ẩn ghi chú không cần thiết.", u"80mm", u"BAR NƯỚC",
               true, false, true, false, true, 20, 16, 14, 22),
        kitchenPreset(u"hot_kitchen", u"Bếp Nóng", u"Bếp nóng", u"Tiêu đề BẾP NÓNG, số lượng nổi bật.", u"80mm", u"BẾP NÓNG", true,
               true, true, true, true, 20, 16, 14, 24),
        kitchenPreset(u"minimal_kitchen", u"Tối Giản Bếp", u"Nhanh", u"Chỉ tên bàn + món + số lượng. In siêu nhanh.", u"80mm",
               u"PHIẾU BẾP", false, false, true, false, false, 16, 14, 12, 18),
    };
    return presets;
}

// Sizes not named here, "80mm" among them, fall through to the counter printer text, so an unknown
// or empty size still gets a hint.
QString galleryPaperHint(const QString &paper) {
    const QString key = paper.toLower();
    if (key == QStringLiteral("50mm")) return QStringLiteral("Máy POS cầm tay, giấy rất nhỏ");
    if (key == QStringLiteral("58mm")) return QStringLiteral("Máy in cầm tay, nhỏ gọn");
    if (key == QStringLiteral("a5")) return QStringLiteral("Máy in văn phòng, khổ vừa");
    if (key == QStringLiteral("a4")) return QStringLiteral("Máy in văn phòng, khổ lớn");
    return QStringLiteral("Máy in quầy, phổ biến nhất");
}

PresetCard::PresetCard(QString name, QString tag, QString paperSize, bool selected, QColor accent, QWidget *parent)
    : QAbstractButton(parent), m_name(std::move(name)), m_tag(std::move(tag)), m_paper(std::move(paperSize)), m_accent(accent) {
    setObjectName(QStringLiteral("presetCard"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_name);
    // The callback only requests a repaint; paintEvent() then reads the current blend from m_look.
    // The initial state is passed in here, so a card can start out selected.
    m_look = std::make_unique<FadeSwitch>(selected, 180ms, [this] { update(); });
}

// Defined here because the header only forward-declares FadeSwitch, and the unique_ptr needs the
// complete type to delete it.
PresetCard::~PresetCard() = default;

void PresetCard::setSelected(bool selected) { m_look->set(selected); }

bool PresetCard::isSelected() const { return m_look->isOn(); }

// Draws the card from top to bottom, with y moving down past each finished row. Colours computed
// from t blend gradually, while the check mark, the name's width and the badge colours depend on
// isSelected() and switch in one step.
void PresetCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_look->value();
    // The border is centred on the path and grows to 2 px, so half of it falls outside the box.
    // The inset keeps that part within the widget.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    if (t > 0) {
        QColor glow = m_accent;
        glow.setAlphaF(0.18 * t);
        QPainterPath shade;
        shade.addRoundedRect(box.translated(0, 2).adjusted(-1, -1, 1, 1), 13, 13);
        p.fillPath(shade, glow);
    }
    p.fillPath(path, mixColours(Qt::white, m_accent, t));
    p.setPen(QPen(mixColours(Palette::neutralBorder, m_accent, t), 1 + t));
    p.drawPath(path);

    const QColor text = mixColours(Palette::ink, Qt::white, t);
    const QColor soft = mixColours(Palette::neutralText, Palette::translucent(Palette::white, 220), t);
    const double left = box.left() + 10;
    const double right = box.right() - 10;
    QFont nameFont = font();
    nameFont.setPixelSize(TextSize::label);
    nameFont.setWeight(QFont::Bold);
    const QFontMetricsF nameMetrics(nameFont);
    double y = box.top() + 8;
    p.setFont(nameFont);
    p.setPen(text);
    // The 20 px are the 16 px check mark plus its 4 px gap. On a card 180 px wide the text area is
    // 156 px, so a selected name is cut to 136 px and the check mark still ends before the right
    // margin.
    const double nameRoom = right - left - (isSelected() ? 20 : 0);
    const QString shownName = nameMetrics.elidedText(m_name, Qt::ElideRight, nameRoom);
    p.drawText(QRectF(left, y, nameRoom, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shownName);
    if (isSelected())
        p.drawPixmap(QPointF(left + nameMetrics.horizontalAdvance(shownName) + 4, y + (nameMetrics.height() - 16) / 2),
                     MaterialIconView::pixmap(QStringLiteral("check_circle"), Qt::white, 16));
    y += nameMetrics.height() + 4;

    QFont badgeFont = font();
    badgeFont.setPixelSize(TextSize::tiny);
    badgeFont.setWeight(QFont::DemiBold);
    const QFontMetricsF badgeMetrics(badgeFont);
    p.setFont(badgeFont);
    double x = left;
    // Works on the x and y of the enclosing function by reference. Each call moves x past the
    // badge it drew plus a 6 px gap, so the order of calls is the order from left to right.
    const auto badge = [&](const QString &label, const QColor &fill, const QColor &ink) {
        const double w = badgeMetrics.horizontalAdvance(label) + 12;
        const QRectF r(x, y, w, badgeMetrics.height() + 4);
        QPainterPath pill;
        pill.addRoundedRect(r, 6, 6);
        p.fillPath(pill, fill);
        p.setPen(ink);
        p.drawText(r, Qt::AlignCenter, label);
        x += w + 6;
    };
    QColor tagFill = m_accent;
    // The tint goes from 0.12 opacity at t = 0 to 0.25 at t = 1, and is used only while the card
    // is not selected.
    tagFill.setAlphaF(0.12 + 0.13 * t);
    badge(m_tag, isSelected() ? Palette::translucent(Palette::white, 60) : tagFill, isSelected() ? Qt::white : m_accent);
    badge(m_paper.toUpper(), isSelected() ? Palette::translucent(Palette::white, 40) : Palette::slateFill,
          isSelected() ? Qt::white : Palette::slateText);
    // Of these 8 px, 4 belong to the badge, which is that much taller than its text, and 4 are the
    // gap to the hint.
    y += badgeMetrics.height() + 8;

    QFont hintFont = font();
    hintFont.setPixelSize(TextSize::caption);
    const QFontMetricsF hintMetrics(hintFont);
    p.setFont(hintFont);
    p.setPen(soft);
    p.drawText(QRectF(left, y, right - left, hintMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               hintMetrics.elidedText(hint(), Qt::ElideRight, right - left));
}

// The height depends on the width, so the policy must announce it for a parent layout to ask
// heightForWidth(). Fixed keeps the layout from stretching the rows vertically.
PresetGrid::PresetGrid(QWidget *parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Reparenting makes the grid the owner of the cards but also hides them; place() shows them again
// after giving them their geometry.
void PresetGrid::setCards(QList<QWidget *> cards) {
    m_cards = std::move(cards);
    for (QWidget *card : m_cards) card->setParent(this);
    updateGeometry();
    place();
}

// A grid narrower than its window still follows the window: 600 px inside a window of 1000 px
// gives four columns. Exactly 700 gives two. Before the grid is put into a page it is its own
// window, so its own width decides.
int PresetGrid::columnsFor(int width) const {
    // The width of the screen decides, as the page fills it.
    const int screen = window() ? window()->width() : width;
    return std::max(screen, width) > 700 ? 4 : 2;
}

int PresetGrid::columns() const { return columnsFor(width()); }

// With six cards at width 730 in four columns, a cell is (730 - 30) / 4 = 175 wide and 70 high;
// two rows and one gap make 150. Without cards the result is 0. The ratio and gap must match those
// in place(), or the last row is cut off or followed by a blank strip.
int PresetGrid::heightForWidth(int width) const {
    const int cols = columnsFor(width);
    const double ratio = cols == 4 ? 2.5 : 2.0;
    const double cell = (width - 10.0 * (cols - 1)) / cols;
    // Integer division rounded up, so a partly filled last row counts: six cards in four columns
    // give (6 + 3) / 4 = 2.
    const int rows = (int(m_cards.size()) + cols - 1) / cols;
    return int(std::ceil(rows * cell / ratio + std::max(0, rows - 1) * 10.0));
}

void PresetGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
    // The rows need this much at this width, whatever the enclosing scroll area asked for.
    const int needed = heightForWidth(width());
    // A new minimum can cause another resize, and the comparison ends that cycle once the value
    // has settled.
    if (minimumHeight() != needed) setMinimumHeight(needed);
}

// Fills the rows from left to right. At width 730 with four columns, card 5 lands in row 1, column
// 1, at x = 185 and y = 80. Positions are computed as fractions and rounded per card, so rounding
// errors do not add up along a row.
void PresetGrid::place() {
    const int cols = columns();
    const double ratio = cols == 4 ? 2.5 : 2.0;
    const double cell = (width() - 10.0 * (cols - 1)) / cols;
    const double h = cell / ratio;
    for (int i = 0; i < m_cards.size(); ++i) {
        const int r = i / cols, c = i % cols;
        m_cards[i]->setGeometry(QRectF(c * (cell + 10), r * (h + 10), cell, h).toRect());
        m_cards[i]->show();
    }
}

namespace {

// Parameters are taken by value because they must live in the coroutine's frame across the wait,
// when the click that started it is long over. The QPointer turns null if the picker is destroyed,
// and the weak pointer tells whether the container is still alive.
QCoro::Task<> applyKitchenPreset(QPointer<KitchenPresetPicker> picker, KitchenTicketTemplateNotifier *notifier,
                                 std::weak_ptr<void> containerLife, KitchenPreset chosen, QString station,
                                 std::function<void()> onApplied) {
    // Shown at once as the station's design, header included, then stored.
    notifier->update(chosen.tpl);
    std::optional<TemplateSaveResult> result;
    // The exception is stored rather than reported in the catch block, so the check for a living
    // picker comes before either message.
    std::exception_ptr failure;
    try {
        result = co_await notifier->save();
    } catch (...) {
        failure = std::current_exception();
    }
    // The gallery may have been closed during the save. Nothing below may touch the picker then,
    // and onApplied is skipped as well. There is no further wait after this point, so one check is
    // enough.
    if (!picker || containerLife.expired()) co_return;
    if (failure) {
        showTemplateSaveFailure(picker, failure);
        co_return;
    }
    if (!showTemplateStoreFailure(picker, *result)) {
        // Any station other than "bepBar" is named as the hot kitchen, the same split that apply()
        // uses to pick the notifier. The two must change together.
        const QString where = station == QStringLiteral("bepBar") ? QStringLiteral("Bếp Bar (Nước)") : QStringLiteral("Bếp Nóng");
        SnackBar::Appearance look;
        look.background = Palette::stockAccent;
        SnackBar::show(picker, QStringLiteral("✅ Đã áp dụng mẫu \"") + chosen.name + QStringLiteral("\" cho ") + where, look, 2s);
    }
    // Also reached when the store copy failed and its error was shown; only an exception or a
    // vanished picker or container skips it. An empty function is allowed.
    if (onApplied) onApplied();
}

}  // namespace

namespace {

// The page both galleries share: the count line, the grid, and the preview section with the
// selected preset's name and description, "Dùng mẫu này" and a 380-pixel frame.
struct GalleryFrame {
    QLabel *name;
    QLabel *description;
    QPushButton *apply;
    PresetGrid *grid;
    QWidget *section;
};

// Cards and preview come in without a parent and end up owned by the host through its layouts, so
// the returned pointers are valid as long as those widgets live. The host must not have a layout
// yet. Name and description start empty, and the apply button is unconnected: both are left to the
// caller.
GalleryFrame buildGalleryFrame(QWidget *host, const QString &count, const QList<PresetCard *> &cards, QWidget *preview,
                               const QColor &accent) {
    GalleryFrame f;
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("galleryScroll"));
    // Lets the page follow the viewport's width, which is how the grid learns of a new width and
    // lays out its cards again.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("galleryPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 20);
    column->setSpacing(12);
    column->addWidget(label(count, QStringLiteral("color:" THEME_NEUTRAL_TEXT "; " THEME_FONT(LABEL)), QStringLiteral("galleryCount")));
    f.grid = new PresetGrid;
    f.grid->setObjectName(QStringLiteral("presetGrid"));
    f.grid->setCards(QList<QWidget *>(cards.begin(), cards.end()));
    column->addWidget(f.grid);

    f.section = new QFrame;
    f.section->setObjectName(QStringLiteral("galleryPreview"));
    // The id selector limits the fill and border to the section itself, so its child widgets do
    // not each get a frame.
    f.section->setStyleSheet(QStringLiteral("#galleryPreview { background:%1; border:1px solid %2; border-radius:14px; }")
                                 .arg(cssRgba(accent, 0.06), cssRgba(accent, 0.25)));
    auto *sectionColumn = new QVBoxLayout(f.section);
    sectionColumn->setContentsMargins(14, 14, 14, 14);
    auto *head = new QHBoxLayout;
    auto *words = new QVBoxLayout;
    f.name = label({}, QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " border:none; background:transparent;"),
                   QStringLiteral("galleryPreviewName"));
    f.description = label({}, QStringLiteral("color:" THEME_NEUTRAL_TEXT "; " THEME_FONT(SMALL) " border:none; background:transparent;"),
                          QStringLiteral("galleryPreviewDescription"));
    words->addWidget(f.name);
    words->addWidget(f.description);
    head->addLayout(words, 1);
    f.apply = new QPushButton(QStringLiteral("Dùng mẫu này"));
    f.apply->setObjectName(QStringLiteral("galleryApply"));
    f.apply->setIcon(MaterialIconView::icon(QStringLiteral("check"), Qt::white, 18));
    f.apply->setCursor(Qt::PointingHandCursor);
    f.apply->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:white; border:none; border-radius:10px;"
                                          " padding:9px 14px; font-weight:700; " THEME_FONT(LABEL) " }")
                               .arg(accent.name()));
    head->addWidget(f.apply, 0, Qt::AlignTop);
    sectionColumn->addLayout(head);
    preview->setObjectName(QStringLiteral("galleryPreviewFrame"));
    // A fixed height keeps a long template from stretching the section when the selection changes.
    preview->setFixedHeight(380);
    sectionColumn->addWidget(preview);
    column->addWidget(f.section);
    // Takes up spare height on a tall screen, so the cards and preview stay at the top.
    column->addStretch(1);
    scroll->setWidget(page);
    return f;
}

}  // namespace

// Sets the first preset's state by hand instead of calling select(), because select() writes to
// labels that exist only after the page is built. The container is kept as a plain pointer, so it
// must still exist when apply() runs.
KitchenPresetPicker::KitchenPresetPicker(ProviderContainer &container, QString station, std::function<void()> onApplied,
                                         QWidget *parent)
    : QWidget(parent), m_container(&container), m_station(std::move(station)), m_onApplied(std::move(onApplied)) {
    setObjectName(QStringLiteral("kitchenPresetPicker"));
    const KitchenPreset &first = kitchenPresets().first();
    m_selectedId = first.id;
    m_preview = first.tpl;
    for (const KitchenPreset &p : kitchenPresets()) {
        auto *card = new PresetCard(p.name, p.tag, p.tpl.paperSize, p.id == m_selectedId, Palette::stockAccent);
        // Captures a copy of the preset, not a reference to the loop variable.
        connect(card, &QAbstractButton::clicked, this, [this, p] { select(p); });
        m_cards << card;
    }
    auto *frame = new QScrollArea;
    frame->setWidgetResizable(true);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setStyleSheet(QStringLiteral("QScrollArea { background:" THEME_NEUTRAL_FILL "; border-radius:10px; }"));
    auto *holder = new QWidget;
    holder->setStyleSheet(QStringLiteral("background:" THEME_NEUTRAL_FILL ";"));
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 14, 0, 14);
    m_previewCard = new KitchenTicketCard(m_preview, KitchenSampleStyle::gallery);
    holderColumn->addWidget(m_previewCard);
    holderColumn->addStretch(1);
    frame->setWidget(holder);
    // The count in this text is a literal, so it has to be edited along with the list in
    // kitchenPresets().
    const GalleryFrame f = buildGalleryFrame(this, QStringLiteral("6 mẫu phiếu bếp có sẵn"), m_cards, frame, Palette::stockAccent);
    m_previewName = f.name;
    m_previewDescription = f.description;
    m_apply = f.apply;
    m_previewName->setText(first.name);
    m_previewDescription->setText(first.description);
    connect(m_apply, &QPushButton::clicked, this, &KitchenPresetPicker::apply);
}

KitchenPresetPicker::~KitchenPresetPicker() = default;

void KitchenPresetPicker::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Those keep the user's current choice.
    if (!event->spontaneous()) select(kitchenPresets().first());
}

// Changes only what is on screen; nothing is stored until apply(). Each card is told its state, so
// the previously selected one is cleared in the same pass.
void KitchenPresetPicker::select(const KitchenPreset &preset) {
    m_selectedId = preset.id;
    m_preview = preset.tpl;
    for (int i = 0; i < m_cards.size(); ++i) m_cards[i]->setSelected(kitchenPresets()[i].id == m_selectedId);
    m_previewName->setText(preset.name);
    m_previewDescription->setText(preset.description);
    m_previewCard->setTemplate(m_preview);
}

// Looks the preset up again by id and falls back to the first if none matches. The station selects
// one of two separate notifiers, so applying a design for the bar leaves the hot kitchen's
// notifier alone.
void KitchenPresetPicker::apply() {
    const QList<KitchenPreset> &all = kitchenPresets();
    auto it = std::find_if(all.begin(), all.end(), [&](const KitchenPreset &p) { return p.id == m_selectedId; });
    const KitchenPreset chosen = it == all.end() ? all.first() : *it;
    auto &notifier = m_station == QStringLiteral("bepBar") ? m_container->notifier(kitchenTicketTemplateBepBarProvider)
                                                           : m_container->notifier(kitchenTicketTemplateBepNongProvider);
    detach(applyKitchenPreset(this, &notifier, m_container->lifetime(), chosen, m_station, m_onApplied),
           QStringLiteral("printer"));
}

namespace {

// Follows the same pattern as applyKitchenPreset(), but hands the template to the notifier in a
// single applyPreset() call instead of an update followed by a save.
QCoro::Task<> applyBillPreset(QPointer<BillPresetPicker> picker, BillTemplateNotifier *notifier, std::weak_ptr<void> containerLife,
                              BillPreset chosen, std::function<void()> onApplied) {
    BillTemplateSaveOutcome outcome;
    std::exception_ptr failure;
    try {
        // A separate copy is moved into the call, so the chosen preset stays whole for the message
        // below.
        BillBlockTemplate tpl = chosen.template_;
        outcome = co_await notifier->applyPreset(std::move(tpl));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!picker || containerLife.expired()) co_return;
    if (failure) {
        showTemplateSaveFailure(picker, failure);
        co_return;
    }
    if (!showTemplateStoreFailure(picker, outcome)) {
        SnackBar::Appearance look;
        look.background = Palette::ink;
        SnackBar::show(picker, QStringLiteral("✅ Đã áp dụng mẫu \"") + chosen.name + QStringLiteral("\""), look, 2s);
    }
    if (onApplied) onApplied();
}

}  // namespace

BillPresetPicker::BillPresetPicker(ProviderContainer &container, std::function<void()> onApplied, QWidget *parent)
    : QWidget(parent), m_container(&container), m_onApplied(std::move(onApplied)) {
    setObjectName(QStringLiteral("billPresetPicker"));
    // The presets are built from the settings once, at construction; this picker does not read the
    // settings again afterwards.
    m_presets = billPresets(appServices(container).settings());
    // With no presets, both the selection and the preview stay empty, which refresh() takes as the
    // sign to hide the preview section.
    if (!m_presets.isEmpty()) {
        m_selectedId = m_presets.first().id;
        m_preview = m_presets.first().template_;
    }
    for (const BillPreset &p : m_presets) {
        auto *card = new PresetCard(p.name, p.tag, p.template_.paperSize(), p.id == m_selectedId, Palette::ink);
        // Only the id is captured, since select() finds the preset in m_presets.
        const QString id = p.id;
        connect(card, &QAbstractButton::clicked, this, [this, id] { select(id); });
        m_cards << card;
    }
    // The widget needs a template even when there are no presets, so the default one stands in;
    // the section around it is hidden in that case.
    m_previewWidget = new BillPreviewWidget(m_preview.value_or(BillBlockTemplate::defaultTemplate()),
                                            container.read(billPreviewImagesProvider));
    const GalleryFrame f = buildGalleryFrame(this, QString::number(m_presets.size()) + QStringLiteral(" mẫu hoá đơn có sẵn"), m_cards,
                                             m_previewWidget, Palette::ink);
    m_previewName = f.name;
    m_previewDescription = f.description;
    m_apply = f.apply;
    m_section = f.section;
    connect(m_apply, &QPushButton::clicked, this, &BillPresetPicker::apply);
    // Must come last, as it uses the cards, the labels, the section and the preview widget.
    refresh();
}

BillPresetPicker::~BillPresetPicker() = default;

// Returns null when nothing is selected or the list is empty, and the first preset when the id
// matches none. The pointer leads into m_presets, which is filled only in the constructor.
const BillPreset *BillPresetPicker::selected() const {
    if (!m_selectedId) return nullptr;
    for (const BillPreset &p : m_presets)
        if (p.id == *m_selectedId) return &p;
    return m_presets.isEmpty() ? nullptr : &m_presets.first();
}

// An unknown id leaves the selection and preview as they were, and the refresh then simply redraws
// the current state.
void BillPresetPicker::select(const QString &id) {
    for (const BillPreset &p : m_presets)
        if (p.id == id) {
            m_selectedId = id;
            m_preview = p.template_;
        }
    refresh();
}

// Brings the widgets in line with m_selectedId and m_preview, so those must be set before the
// call.
void BillPresetPicker::refresh() {
    const BillPreset *current = selected();
    for (int i = 0; i < m_cards.size(); ++i) m_cards[i]->setSelected(current && m_presets[i].id == current->id);
    // The apply button lies inside this section, so hiding it also removes the way to apply a
    // design that does not exist.
    m_section->setVisible(current && m_preview);
    if (!current || !m_preview) return;
    m_previewName->setText(current->name);
    m_previewDescription->setText(current->description);
    m_previewWidget->setTemplate(*m_preview);
}

void BillPresetPicker::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The empty check is needed because first() must not be called on an empty list.
    if (!event->spontaneous() && !m_presets.isEmpty()) select(m_presets.first().id);
}

// The preset is passed on as a copy, so the coroutine holds no pointer into m_presets, which goes
// away with the picker.
void BillPresetPicker::apply() {
    const BillPreset *current = selected();
    if (!current) return;
    detach(applyBillPreset(this, &m_container->notifier(billTemplateProvider), m_container->lifetime(), *current, m_onApplied),
           QStringLiteral("printer"));
}
