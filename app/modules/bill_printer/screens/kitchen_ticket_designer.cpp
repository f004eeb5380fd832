/*
 * Edits the kitchen ticket template of one station, with a panel of controls and a preview of the
 * ticket. The station's provider holds the template, and the station's name picks the provider. A
 * control makes a one-field change, the panel's update applies it to the held template, and the
 * designer's listener hands the result to both panel and preview. The panel does not listen for
 * itself, so its owner must pass templates to setTemplate. Saving is a separate step that goes
 * through the same notifier.
 */
#include "modules/bill_printer/screens/kitchen_ticket_designer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/screens/designer_controls.h"
#include "modules/bill_printer/screens/designer_parts.h"
#include "modules/bill_printer/screens/template_gallery_screen.h"
#include "modules/bill_printer/widgets/designer_shell.h"
#include "modules/bill_printer/screens/template_save_feedback.h"
#include "modules/bill_printer/utils/paper_sizes.h"
#include "modules/bill_printer/widgets/kitchen_ticket_preview_widget.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {

// The one change a control makes.
template <class T, class V>
KitchenTicketTemplate::Changes changeOf(std::optional<T> KitchenTicketTemplate::Changes::*field, V value) {
    // The member pointer says which field to set, so one helper serves texts, switches and sizes
    // alike. The field is an optional, so a switch turned off is a value of false and differs from
    // a field that was not touched.
    KitchenTicketTemplate::Changes changes;
    changes.*field = T(value);
    return changes;
}

QWidget *tipRow(bool good, const QString &text) {
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(6);
    // The icon is aligned to the top so that it stays beside the first line when the words wrap.
    line->addWidget(new MaterialIconView(good ? QStringLiteral("check_circle") : QStringLiteral("cancel"),
                                         good ? Palette::positive : Palette::danger, 15),
                    0, Qt::AlignTop);
    auto *words = new QLabel(text);
    words->setWordWrap(true);
    words->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_TEXT_DARK "; " THEME_FONT(SMALL) " line-height:1.4; background:transparent; border:none;"));
    line->addWidget(words, 1);
    return row;
}

// The space above and below belongs to the returned box, so it disappears together with the line
// when the tips are closed. With 4 above and 6 below, the box asks for 11 pixels.
QWidget *rule(const QString &colour, int above = 0, int below = 0) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, above, 0, below);
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1; border:none;").arg(colour));
    column->addWidget(line);
    return box;
}

}  // namespace

// Any name other than "bepBar", an empty one included, gets the bepNong template; there is no
// error for an unknown station.
const NotifierProvider<KitchenTicketTemplateNotifier> &kitchenTicketProviderOf(const QString &station) {
    return station == QStringLiteral("bepBar") ? kitchenTicketTemplateBepBarProvider : kitchenTicketTemplateBepNongProvider;
}

namespace {

// A preview that keeps itself up to date, for places with no designer to feed it. It starts with
// the template held at that moment and redraws with each one the listener reports. The
// subscription is a member because its callback uses this object.
class WatchedKitchenPreview : public KitchenTicketPreviewWidget {
public:
    WatchedKitchenPreview(ProviderContainer &container, const QString &station)
        : KitchenTicketPreviewWidget(container.read(kitchenTicketProviderOf(station))) {
        m_watch = container.listen(kitchenTicketProviderOf(station),
                                   [this](const KitchenTicketTemplate &, const KitchenTicketTemplate &next) { setTemplate(next); });
    }

private:
    ProviderSubscription m_watch;
};

}  // namespace

KitchenTicketPreviewWidget *makeStationKitchenPreview(ProviderContainer &container, const QString &station) {
    // Made without a parent, so the caller has to place it in a layout or delete it.
    return new WatchedKitchenPreview(container, station);
}

// Builds the controls once; later changes only pass through setTemplate. The lists of chips,
// toggles and sliders are filled in a fixed order, because setTemplate finds each control by its
// index.
KitchenConfigPanel::KitchenConfigPanel(ProviderContainer &container, QString station, bool tipsOpen,
                                       std::function<void()> onToggleTips, QWidget *parent)
    : QScrollArea(parent), m_container(&container), m_station(std::move(station)) {
    setObjectName(QStringLiteral("kitchenConfigPanel"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    const KitchenTicketTemplate tpl = container.read(kitchenTicketProviderOf(m_station));
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("kitchenConfigPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Tips: the header row opens and closes them.
    auto *tips = new QFrame;
    tips->setObjectName(QStringLiteral("kitchenTips"));
    tips->setStyleSheet(QStringLiteral("#kitchenTips { background:" THEME_AMBER_FAINT "; border:1px solid " THEME_CAUTION_BORDER "; border-radius:12px; }"));
    auto *tipsColumn = new QVBoxLayout(tips);
    tipsColumn->setContentsMargins(12, 10, 12, 10);
    auto *tipsHead = new QPushButton;
    tipsHead->setObjectName(QStringLiteral("kitchenTipsHeader"));
    tipsHead->setCursor(Qt::PointingHandCursor);
    tipsHead->setFlat(true);
    tipsHead->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:none; }"));
    auto *headRow = new QHBoxLayout(tipsHead);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->addWidget(new MaterialIconView(QStringLiteral("lightbulb"), Palette::cautionDeep, 18));
    auto *tipsTitle = new QLabel(QStringLiteral("Hướng dẫn thiết kế phiếu bếp"));
    tipsTitle->setStyleSheet(QStringLiteral("color:" THEME_CAUTION_DARK "; font-weight:800; " THEME_FONT(LABEL) " background:transparent; border:none;"));
    headRow->addWidget(tipsTitle, 1);
    m_tipsChevron = new QLabel;
    headRow->addWidget(m_tipsChevron);
    // A push button takes its size from its own text and icon, not from a layout placed inside it.
    // This one has neither, so its height is set by hand to hold the row.
    tipsHead->setMinimumHeight(26);
    // The panel does not remember whether the tips are open. The click goes to the owner, which
    // answers with setTipsOpen.
    connect(tipsHead, &QPushButton::clicked, this, [onToggleTips] {
        if (onToggleTips) onToggleTips();
    });
    tipsColumn->addWidget(tipsHead);
    m_tipsBody = new QWidget;
    auto *tipsList = new QVBoxLayout(m_tipsBody);
    tipsList->setContentsMargins(0, 0, 0, 0);
    tipsList->setSpacing(2);
    tipsList->addWidget(rule(QStringLiteral(THEME_CAUTION_BORDER), 4, 6));
    for (const char16_t *t : {u"Font chữ to (14px+) — bếp đọc từ xa, tay dính dầu mỡ",
                              u"Số lượng nổi bật (vòng tròn to) — nhìn thoáng biết ngay", u"Bật tên bàn — biết mang ra bàn nào",
                              u"Bật ghi chú — ít cay, không hành, dị ứng... rất quan trọng",
                              u"Tiêu đề riêng theo trạm: \"BẾP NÓNG\" / \"BAR NƯỚC\""})
        tipsList->addWidget(tipRow(true, QString::fromUtf16(t)));
    tipsList->addWidget(rule(QStringLiteral(THEME_NEUTRAL_BORDER), 10, 6));
    for (const char16_t *t : {u"Không in giá tiền — bếp không cần, gây rối", u"Không thêm QR, điểm thưởng, quảng cáo — lãng phí giấy",
                              u"Không dùng font dưới 12px — bếp nóng, khói, đọc không rõ", u"Không in logo — chất lượng xấu, tốn giấy"})
        tipsList->addWidget(tipRow(false, QString::fromUtf16(t)));
    tipsColumn->addWidget(m_tipsBody);
    column->addWidget(tips);
    column->addSpacing(4);
    // Has to follow the creation of both the chevron and the tips body, since it changes the two
    // of them.
    setTipsOpen(tipsOpen);

    // Paper.
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const PaperSpec &spec : kKitchenPaperSpecs()) {
        // The tap callback runs long after this loop, so it captures its own copy of the key.
        const QString key = spec.key;
        auto *chip = new DesignerChip(spec.label, tpl.paperSize == key, [this, key] { update(changeOf(&KitchenTicketTemplate::Changes::paperSize, key)); });
        chip->setObjectName(QStringLiteral("paperChip_") + key);
        // The chips stand in the order of the paper list, and setTemplate compares chip i with
        // paper i.
        m_chips << chip;
        flow->addWidget(chip);
    }
    m_paperInfo = new QLabel;
    m_paperInfo->setObjectName(QStringLiteral("paperInfo"));
    m_paperInfo->setWordWrap(true);
    m_paperInfo->setStyleSheet(QStringLiteral("background:" THEME_ALPHA(THEME_INK, 0.05) "; color:" THEME_NEUTRAL_TEXT_DARK "; " THEME_FONT(CAPTION) " border-radius:8px;"
                                              " padding:8px; border:none;"));
    column->addWidget(fullWidthSection(QStringLiteral("straighten"), QStringLiteral("Khổ Giấy"), {chips, m_paperInfo}));

    // Header: every keystroke is the header, an empty field the generic one.
    m_header = new QLineEdit(tpl.headerText);
    m_header->setObjectName(QStringLiteral("headerField"));
    m_header->setPlaceholderText(QStringLiteral("VD: PHIẾU BẾP / BẾP NÓNG / BAR NƯỚC"));
    m_header->setStyleSheet(QStringLiteral("QLineEdit { background:white; border:1px solid " THEME_NEUTRAL_BORDER_STRONG "; border-radius:8px; padding:9px;"
                                           " " THEME_FONT(BODY) " } QLineEdit:focus { border:1.5px solid " THEME_INK "; }"));
    // textEdited is emitted for the user's typing only, not for setText, so a header put in by
    // setTemplate is not written back as an edit.
    connect(m_header, &QLineEdit::textEdited, this, [this](const QString &text) {
        // While this is set, setTemplate leaves the field alone. A template that comes back during
        // the update therefore cannot replace the text or move the cursor in the middle of a word.
        m_typing = true;
        update(changeOf(&KitchenTicketTemplate::Changes::headerText, text.isEmpty() ? QStringLiteral("PHIẾU BẾP") : text));
        m_typing = false;
    });
    auto *tip = new QLabel(QStringLiteral("💡 Gợi ý: Phân chia theo trạm → \"BếP NÓNG\" / \"BAR NƯỚC\" / \"GRILL\""));
    tip->setObjectName(QStringLiteral("headerTip"));
    tip->setWordWrap(true);
    tip->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_TEXT "; " THEME_FONT(CAPTION) " font-style:italic; margin-top:6px; border:none;"));
    column->addWidget(fullWidthSection(QStringLiteral("label"), QStringLiteral("Tiêu Đề Phiếu"), {m_header, tip}));

    // What the ticket shows.
    struct Toggle {
        const char16_t *label;
        const char16_t *icon;
        bool recommended;
        std::function<KitchenTicketTemplate::Changes(bool)> change;
        std::function<bool(const KitchenTicketTemplate &)> value;
    };
    // The order must match the switches array in setTemplate: row 0 is the table name, row 3 the
    // note and row 6 the waiter. A new row needs an entry at the same place there, because that
    // loop runs over the rows and would read past a shorter array.
    const QList<Toggle> toggles{
        {u"Tên bàn / Mang đi", u"table_restaurant", true, [](bool v) { return changeOf(&KitchenTicketTemplate::Changes::showTableName, v); },
         [](const KitchenTicketTemplate &t) { return t.showTableName; }},
        {u"Số thứ tự đơn", u"tag", false, [](bool v) { return changeOf(&KitchenTicketTemplate::Changes::showOrderNumber, v); },
         [](const KitchenTicketTemplate &t) { return t.showOrderNumber; }},
        {u"Thời gian gọi món", u"schedule", false, [](bool v) { return changeOf(&KitchenTicketTemplate::Changes::showDateTime, v); },
         [](const KitchenTicketTemplate &t) { return t.showDateTime; }},
        {u"Ghi chú đặc biệt", u"sticky_note_2", true, [](bool v) { return changeOf(&KitchenTicketTemplate::Changes::showNote, v); },
         [](const KitchenTicketTemplate &t) { return t.showNote; }},
        {u"Đường kẻ phân cách", u"horizontal_rule", false, [](bool v) { return changeOf(&KitchenTicketTemplate::Changes::showDivider, v); },
         [](const KitchenTicketTemplate &t) { return t.showDivider; }},
        {u"In đậm tên món", u"format_bold", true, [](bool v) { return changeOf(&KitchenTicketTemplate::Changes::boldItemName, v); },
         [](const KitchenTicketTemplate &t) { return t.boldItemName; }},
        {u"Tên nhân viên order", u"person", true, [](bool v) { return changeOf(&KitchenTicketTemplate::Changes::showWaiterName, v); },
         [](const KitchenTicketTemplate &t) { return t.showWaiterName; }},
    };
    QList<QWidget *> rows;
    for (const Toggle &t : toggles) {
        // Copied because the list is local to the constructor, while the row's callback lives as
        // long as the row.
        auto change = t.change;
        auto *row = new DesignerToggleRow(QString::fromUtf16(t.label), t.value(tpl), QString::fromUtf16(t.icon), t.recommended,
                                          [this, change](bool v) { update(change(v)); });
        m_toggles << row;
        rows << row;
    }
    column->addWidget(fullWidthSection(QStringLiteral("visibility"), QStringLiteral("Hiển Thị Trên Phiếu"), rows));

    // Sizes, whole numbers.
    struct Slider {
        const char16_t *label;
        const char16_t *hint;
        int min, max;
        QColor accent;
        std::function<KitchenTicketTemplate::Changes(int)> change;
        std::function<int(const KitchenTicketTemplate &)> value;
    };
    // This order must match the sizes array in setTemplate, for the same reason as the switches.
    // The bounds are whole numbers, so each slider step is one pixel: the header's 14 to 24 has 10
    // steps, and its step 3 is 17.
    const QList<Slider> sliders{
        {u"Tiêu đề phiếu", u"Chữ to nổi bật — nên từ 16px trở lên", 14, 24, Palette::stockAccent,
         [](int v) { return changeOf(&KitchenTicketTemplate::Changes::headerFontSize, v); }, [](const KitchenTicketTemplate &t) { return t.headerFontSize; }},
        {u"Tên bàn", u"Phải đọc được từ xa — nên từ 14px trở lên", 12, 22, Palette::positive,
         [](int v) { return changeOf(&KitchenTicketTemplate::Changes::tableFontSize, v); }, [](const KitchenTicketTemplate &t) { return t.tableFontSize; }},
        {u"Tên món", u"Bếp cần đọc nhanh — nên từ 12px trở lên", 10, 20, Palette::hot,
         [](int v) { return changeOf(&KitchenTicketTemplate::Changes::itemFontSize, v); }, [](const KitchenTicketTemplate &t) { return t.itemFontSize; }},
        {u"Số lượng (⬤ vòng tròn)", u"Càng to càng tốt — bếp nhìn thoáng là biết ngay", 14, 30, Palette::danger,
         [](int v) { return changeOf(&KitchenTicketTemplate::Changes::qtyFontSize, v); }, [](const KitchenTicketTemplate &t) { return t.qtyFontSize; }},
    };
    QList<QWidget *> sliderRows;
    for (const Slider &s : sliders) {
        auto change = s.change;
        // The row reports a double and the template holds an int. Rounding keeps a tiny error from
        // the step arithmetic from being cut down to the next lower size.
        auto *row = new DesignerSliderRow(QString::fromUtf16(s.label), QString::fromUtf16(s.hint), s.value(tpl), s.min, s.max, s.accent,
                                          [this, change](double v) { update(change(int(std::lround(v)))); });
        m_sliders << row;
        sliderRows << row;
    }
    DesignerSection *sizes = fullWidthSection(QStringLiteral("format_size"), QStringLiteral("Cỡ Chữ"), sliderRows);
    // Overrides the section's usual spacing of 8, so that a hint stands clearly closer to its own
    // slider than to the next row.
    sizes->layout()->setSpacing(12);
    column->addWidget(sizes);

    m_reset = designerResetButton(QStringLiteral("Đặt lại mặc định phiếu bếp"));
    connect(m_reset, &QPushButton::clicked, this, &KitchenConfigPanel::reset);
    column->addWidget(m_reset);
    column->addSpacing(20);
    // Takes up spare height at the bottom, so the sections keep their size when the panel is
    // taller than its content.
    column->addStretch(1);
    setWidget(page);
    // Comes last because it touches the controls made above. It also writes the paper description,
    // which has no text until now.
    setTemplate(tpl);
}

// Only shows the given state; the designer keeps it in m_tipsOpen.
void KitchenConfigPanel::setTipsOpen(bool open) {
    m_tipsBody->setVisible(open);
    m_tipsChevron->setPixmap(MaterialIconView::pixmap(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), Palette::cautionDeep, 20));
}

// Brings the controls in line with a template without causing an edit. Chips, switches and sliders
// have setters that do not call back, and setText does not emit textEdited, so the path from
// listener to panel ends here.
void KitchenConfigPanel::setTemplate(const KitchenTicketTemplate &tpl) {
    const QList<PaperSpec> &papers = kKitchenPaperSpecs();
    // A paper size that matches no key in the list leaves all chips unselected.
    for (int i = 0; i < m_chips.size(); ++i) m_chips[i]->setSelected(tpl.paperSize == papers[i].key);
    m_paperInfo->setText(paperSpecOf(tpl.paperSize).description);
    // A header that changed elsewhere (a reset, a preset, the store's copy arriving) replaces
    // the field, so the next keystroke does not write the old one back.
    if (!m_typing) {
        // An empty field stands for the generic header. If the user clears it, the template holds
        // "PHIẾU BẾP"; when a switch is flipped afterwards, the two count as equal and the field
        // stays empty instead of filling itself in.
        const QString shown = m_header->text().isEmpty() ? QStringLiteral("PHIẾU BẾP") : m_header->text();
        // The comparison matters because setText moves the cursor to the end and clears the undo
        // history, even when the text is the same.
        if (shown != tpl.headerText) m_header->setText(tpl.headerText);
    }
    // In the order in which the constructor adds the rows, since the loop pairs them by index.
    const bool switches[] = {tpl.showTableName, tpl.showOrderNumber, tpl.showDateTime, tpl.showNote,
                             tpl.showDivider,   tpl.boldItemName,    tpl.showWaiterName};
    for (int i = 0; i < m_toggles.size(); ++i) m_toggles[i]->setValue(switches[i]);
    const int sizes[] = {tpl.headerFontSize, tpl.tableFontSize, tpl.itemFontSize, tpl.qtyFontSize};
    // A dragged row still holds its old value, because dragging does not change it. Going from 17
    // to 18, it differs from the template's 18 and gets its badge refreshed here, while the rows
    // that already agree are left alone.
    for (int i = 0; i < m_sliders.size(); ++i)
        if (m_sliders[i]->value() != sizes[i]) m_sliders[i]->setValue(sizes[i]);
}

// Starts from the template held at this moment, not from a copy kept in the panel, so a change
// made elsewhere is not undone by the next edit. The controls are not touched here; they follow
// when the new template reaches setTemplate.
void KitchenConfigPanel::update(const KitchenTicketTemplate::Changes &changes) {
    const auto &provider = kitchenTicketProviderOf(m_station);
    const KitchenTicketTemplate next = m_container->read(provider).copyWith(changes);
    m_container->notifier(provider).update(next);
}

void KitchenConfigPanel::reset() {
    // The reset runs on after this method returns. The QPointer becomes null if the panel is
    // destroyed meanwhile, and a failure message is then dropped instead of being shown on a
    // deleted widget.
    detach(resetDesignerTemplate(QPointer<QWidget>(this), &m_container->notifier(kitchenTicketProviderOf(m_station))),
           QStringLiteral("printer"));
}

// Creates the panel and the preview first, then the listener that feeds them, and last the shell
// that takes them in.
KitchenTicketDesigner::KitchenTicketDesigner(ProviderContainer &container, QString station, QWidget *parent)
    : QWidget(parent), m_container(&container), m_station(std::move(station)) {
    setObjectName(QStringLiteral("kitchenTicketDesigner_") + m_station);
    const auto &provider = kitchenTicketProviderOf(m_station);
    m_panel = new KitchenConfigPanel(container, m_station, m_tipsOpen, [this] {
        // The open state lives here and the panel only displays it. This runs on a click, by which
        // time m_panel has been assigned.
        m_tipsOpen = !m_tipsOpen;
        m_panel->setTipsOpen(m_tipsOpen);
    });
    m_preview = new KitchenTicketPreviewWidget(container.read(provider), nullptr, KitchenSampleStyle::designer);
    m_preview->setObjectName(QStringLiteral("kitchenDesignerPreview"));
    // Registered after the panel and the preview exist, as the callback uses both. A single
    // listener gives them the same template, so this preview needs no subscription of its own.
    m_watch = container.listen(provider, [this](const KitchenTicketTemplate &, const KitchenTicketTemplate &next) {
        m_panel->setTemplate(next);
        m_preview->setTemplate(next);
    });

    m_action = makeDesignerSaveAction(Palette::stockAccent);
    connect(m_action.button, &QPushButton::clicked, this, &KitchenTicketDesigner::save);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The gallery's apply returns the shell to its design mode.
    auto *gallery = new KitchenPresetPicker(container, m_station, [this] {
        if (m_shell) m_shell->showConfig();
    });
    m_shell = new DesignerShell(Palette::stockAccent, m_panel, m_preview, gallery, {m_action.stack});
    column->addWidget(m_shell);
}

KitchenTicketDesigner::~KitchenTicketDesigner() = default;

// Stores what the notifier holds rather than reading the controls, since each edit has already
// gone there through update. The success text appears only if the store reports no failure and the
// designer still exists when the save ends.
void KitchenTicketDesigner::save() {
    m_action.save(this, &m_container->notifier(kitchenTicketProviderOf(m_station)), QStringLiteral("✅ Đã lưu thiết kế phiếu bếp"));
}
