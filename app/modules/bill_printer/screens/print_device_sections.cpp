/*
 * Builds the printer settings cards for this device and for cup labels, and turns taps on them
 * into new print setups. The cards are drawn from `inputs.working`; a choice starts from that
 * setup, has the rule helpers build a changed one and passes it to `inputs.onChange`. Bill choices
 * run as coroutines because they may first ask whether to seed rules from the older configuration,
 * so they check that the screen still exists after waiting. The quick modes end in the same
 * function as the printer picker, except "win", which only removes this device's rules.
 */
#include "modules/bill_printer/screens/print_device_sections.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/screens/print_device_rules.h"
#include "modules/bill_printer/screens/print_page.h"
#include "shared/widgets/snack_bar.h"

namespace {

constexpr std::chrono::seconds kNoteFor{4};

QLabel *wrappedLabel(const QString &text, const QString &style) {
    // Made without a parent; the layout it is added to gives it one, and with that an owner.
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

QLabel *heading(const QString &text) {
    return wrappedLabel(text, QStringLiteral("color:" THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(SUBTITLE, STRONG) " border:none;"));
}
QLabel *grey(const QString &text) { return wrappedLabel(text, QStringLiteral("color:" THEME_PRINTER_MUTED_TEXT "; " THEME_FONT(SMALL_PLUS) " border:none;")); }
// `name` becomes the object name, by which the note can be found; `font` is spliced into the style
// sheet, so it has to be a complete declaration ending in a semicolon.
QLabel *amber(const QString &name, const QString &text, const QString &font = QStringLiteral(THEME_FONT(SMALL_PLUS))) {
    QLabel *l = wrappedLabel(text, QStringLiteral("color:" THEME_CAUTION_DARK "; ") + font + QStringLiteral(" border:none;"));
    l->setObjectName(name);
    return l;
}

struct SectionCard {
    QFrame *card;
    QVBoxLayout *column;
};
// A white card with its column; the heading and the grey note when given.
SectionCard sectionCard(const QString &name, const QString &title = {}, const QString &note = {}) {
    auto *card = new QFrame;
    card->setObjectName(name);
    // The selector names this one card, so the border and background do not spread to the widgets
    // inside it.
    card->setStyleSheet(QStringLiteral("#%1 { background:white; border:1px solid " THEME_PRINTER_CARD_BORDER "; border-radius:12px; }").arg(name));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    if (!title.isEmpty()) column->addWidget(heading(title));
    if (!note.isEmpty()) column->addWidget(grey(note));
    return {card, column};
}

// A desktop PC has no built-in receipt printer: the choices that need one stay disabled.
constexpr bool hasBuiltinPrinter() { return false; }

// A card that a tap runs; its texts wrap to the width it gets, which a button's would not.
class OptionCard : public QFrame {
public:
    // Runs on a completed tap; it may be left empty, and then a tap does nothing.
    std::function<void()> onTap;

protected:
    // Accepting the press makes this card the receiver of the release; an ignored press would pass
    // to the parent, and the release with it.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override {
        event->accept();
        // Sliding off the card before letting go cancels the tap.
        if (isEnabled() && rect().contains(event->position().toPoint()) && onTap) onTap();
    }
};

// `mode` is compared with the answer of quickBillMode and handed to applyQuickBillMode, so its
// spelling has to match in all three places. `needAndroid` disables the option where there is no
// built-in printer.
struct QuickOption {
    QString mode, icon, title, desc;
    bool needAndroid;
};

}  // namespace

QCoro::Task<bool> confirmLegacySeed(QPointer<QWidget> anchor) {
    const QString name = QStringLiteral("seedQuestion");
    const QString title = QStringLiteral("Chuyển sang dùng Luật in?");
    const QString text = QStringLiteral("Quán đang in theo 4 trạm cũ. Để đặt riêng cho máy này, app sẽ dựng sẵn máy in và luật từ cấu "
                                        "hình hiện tại (bếp, bar, bill vẫn in như cũ), rồi thêm một luật riêng cho máy này. Bạn vẫn "
                                        "phải bấm Lưu để áp dụng.");
    const QString no = QStringLiteral("Hủy");
    const QString yes = QStringLiteral("Tiếp tục");
    // The texts are named locals, so they live in the coroutine frame for as long as the dialog is
    // open.
    const bool answer = co_await confirmPrintDialog(anchor, name, title, text, no, yes, false);
    co_return answer;
}

// Arguments are taken by value because the coroutine can outlast its caller while the question is
// open. `choice` is none for the store's rules, empty for no bills, or a printer id.
QCoro::Task<> chooseDeviceBillPrinter(QPointer<QWidget> anchor, DeviceSectionInputs inputs, std::optional<QString> choice,
                                      bool dual, std::optional<PrintSetup> baseOverride) {
    if (inputs.deviceId.isEmpty()) co_return;
    PrintSetup base = baseOverride ? *baseOverride : inputs.working;
    // The question comes up only when a rule is about to be added to an empty setup: adding one
    // alone would leave the setup with nothing but this device's pair. Going back to the store's
    // rules adds nothing, and a given base has already been through the question.
    if (choice && !baseOverride && base.isEmpty() && inputs.seed) {
        const PrintSetup seeded = inputs.seed();
        if (!seeded.isEmpty()) {
            const bool go = co_await confirmLegacySeed(anchor);
            // The QPointer is null if the screen was destroyed during the wait. Either way out
            // leaves the setup as it was, since onChange has not run.
            if (!go || !anchor) co_return;
            base = seeded;
        }
    }
    inputs.onChange(withDeviceBillChoice(base, inputs.deviceId, inputs.deviceName, choice, dual));
}

// The three modes become rule edits here: "win" drops this device's pair, "pos" and "dual" write a
// pair aimed at the built-in printer. Text other than "win" and "dual" is handled as "pos".
QCoro::Task<> applyQuickBillMode(QPointer<QWidget> anchor, DeviceSectionInputs inputs, QString mode) {
    if (inputs.deviceId.isEmpty()) co_return;
    // Nothing is added in this mode, so neither a built-in printer nor the seeding question is
    // needed.
    if (mode == u"win") {
        PrintSetup next;
        next.printers = inputs.working.printers;
        next.rules = rulesWithoutDeviceRules(inputs.working, inputs.deviceId);
        inputs.onChange(next);
        SnackBar::show(anchor, QStringLiteral("Bill của máy này sẽ in ra máy in quầy (máy Windows). Bấm Lưu để áp dụng."),
                       SnackBar::Kind::Normal, kNoteFor);
        co_return;
    }
    // A copy, because a printer entry may be appended below and must reach the caller only through
    // onChange.
    PrintSetup base = inputs.working;
    if (base.isEmpty() && inputs.seed) {
        const PrintSetup seeded = inputs.seed();
        if (!seeded.isEmpty()) {
            const bool go = co_await confirmLegacySeed(anchor);
            if (!go || !anchor) co_return;
            base = seeded;
        }
    }
    // An existing built-in printer is reused, so choosing a mode twice does not declare it twice.
    // The id is copied out because `found` points into the list.
    QString builtinId;
    if (const PrinterEntry *found = findBuiltinPrinter(base, inputs.deviceId)) {
        builtinId = found->id;
    } else {
        const PrinterEntry entry = builtinPrinterEntry(inputs.deviceId, inputs.deviceName);
        builtinId = entry.id;
        base.printers.push_back(entry);
    }
    const bool dual = mode == u"dual";
    const std::optional<QString> choice = builtinId;
    // Passing the base along keeps a printer entry added above and stops chooseDeviceBillPrinter
    // from asking the seeding question a second time.
    const std::optional<PrintSetup> given = base;
    co_await chooseDeviceBillPrinter(anchor, inputs, choice, dual, given);
    // onChange has run by now, and the note needs a screen that still exists to appear on.
    if (!anchor) co_return;
    SnackBar::show(anchor,
                   dual ? QStringLiteral("Bill sẽ ra cả máy này và máy in quầy. Bấm Lưu để áp dụng.")
                        : QStringLiteral("Bill thanh toán trên máy này sẽ in ra máy in tích hợp; máy quầy nhường. Bấm Lưu để áp dụng."),
                   SnackBar::Kind::Normal, kNoteFor);
}

// Returns a widget without a parent, which the caller has to place. With an empty device id the
// cards are still built, but their controls are disabled.
QWidget *makeThisDeviceSection(QWidget *anchor, DeviceSectionInputs inputs) {
    // The callbacks can fire after the screen is gone, so they hold this guarded pointer and not
    // the raw one.
    const QPointer<QWidget> screen(anchor);
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("thisDeviceSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // These references serve only while the section is built. `inputs` ends with this function, so
    // the callbacks capture a copy of it.
    const PrintSetup &working = inputs.working;
    const QString &deviceId = inputs.deviceId;
    const bool known = !deviceId.isEmpty();
    const bool builtin = hasBuiltinPrinter();

    // Quick options.
    {
        const auto [card, c] = sectionCard(QStringLiteral("quickSetupCard"), QStringLiteral("Thiết lập nhanh"),
                                           QStringLiteral("Chọn cách in bill khi thanh toán TRÊN MÁY NÀY. Bếp và bar không đổi. Chọn xong bấm Lưu."));
        const std::vector<PrintRule> mine = deviceRulesOf(working, deviceId);
        // The dual choice is recorded nowhere but in the rule ids that deviceRule writes.
        const bool anyDual = std::any_of(mine.begin(), mine.end(), [](const PrintRule &r) { return r.id.contains(QStringLiteral("_dual_")); });
        const std::optional<QString> current = quickBillMode(working, deviceId, mine, anyDual);
        const QList<QuickOption> options{
            {QStringLiteral("win"), QStringLiteral("🖥"), QStringLiteral("Dùng máy Win làm máy in"),
             QStringLiteral("Bill ra máy in quầy (máy Windows). Máy này không tự in."), false},
            {QStringLiteral("pos"), QStringLiteral("📱"), QStringLiteral("Dùng máy POS cầm tay làm máy in"),
             QStringLiteral("Bill ra máy in gắn trong máy này. Máy Windows tự nhường, không in trùng."), true},
            {QStringLiteral("dual"), QStringLiteral("⧉"), QStringLiteral("Dùng song song 2 máy"),
             QStringLiteral("Mỗi bill ra 2 bản: một ở máy này, một ở máy in quầy."), true},
        };
        for (const QuickOption &o : options) {
            const bool disabled = !known || (o.needAndroid && !builtin);
            // A disabled option is not marked as in use, even when it is the current mode. When
            // `current` is none, no option matches.
            const bool inUse = !disabled && current == o.mode;
            auto *button = new OptionCard;
            const QString name = QStringLiteral("quickOption_") + o.mode;
            button->setObjectName(name);
            button->setProperty("inUse", inUse);
            button->setEnabled(!disabled);
            button->setCursor(Qt::PointingHandCursor);
            // Each option has its own object name, so the highlighted border stays on one card and
            // off its labels.
            button->setStyleSheet(inUse ? QStringLiteral("#%1 { background:" THEME_DEVICE_IN_USE_FILL "; border:2px solid " THEME_PRIMARY "; border-radius:10px; }").arg(name)
                                        : QStringLiteral("#%1 { background:white; border:1px solid " THEME_DEVICE_BORDER "; border-radius:10px; }").arg(name));
            auto *texts = new QVBoxLayout(button);
            texts->setContentsMargins(12, 10, 12, 10);
            texts->setSpacing(4);
            auto *row = new QHBoxLayout;
            row->setSpacing(12);
            QLabel *icon = wrappedLabel(o.icon, QStringLiteral(THEME_FONT(DISPLAY_SMALL) " border:none; background:transparent;"));
            icon->setWordWrap(false);
            row->addWidget(icon);
            QLabel *title = wrappedLabel(o.title + (inUse ? QStringLiteral("  ✓ đang dùng") : QString()),
                                  QStringLiteral("color:%1; " THEME_FONT_WEIGHTED(BODY_PLUS, STRONG) " border:none; background:transparent;")
                                      .arg(disabled ? QStringLiteral(THEME_DEVICE_DISABLED_TEXT) : QStringLiteral(THEME_ON_SURFACE)));
            title->setObjectName(QStringLiteral("quickTitle"));
            row->addWidget(title, 1);
            texts->addLayout(row);
            QLabel *desc = wrappedLabel(o.desc + (o.needAndroid && !builtin ? QStringLiteral(" (chỉ có trên máy Sunmi/Android)") : QString()),
                                 QStringLiteral("color:" THEME_PRINTER_MUTED_TEXT "; " THEME_FONT(SMALL_PLUS) " border:none; background:transparent;"));
            desc->setObjectName(QStringLiteral("quickDesc"));
            texts->addWidget(desc);
            // The labels cover most of the card; letting the mouse through them sends press and
            // release straight to the card.
            for (QWidget *w : {static_cast<QWidget *>(icon), static_cast<QWidget *>(title), static_cast<QWidget *>(desc)})
                w->setAttribute(Qt::WA_TransparentForMouseEvents);
            const QString mode = o.mode;
            button->onTap = [screen, inputs, mode] {
                if (screen) detach(applyQuickBillMode(screen, inputs, mode), QStringLiteral("printer"));
            };
            c->addWidget(button);
        }
        // None means the receipt rules mix built-in and other printers, which no quick option
        // describes.
        if (!current)
            c->addWidget(amber(QStringLiteral("quickOwnRules"), QStringLiteral("Máy này đang in hoá đơn theo luật riêng — xem thẻ Luật in.")));
        column->addWidget(card);
    }

    // "Máy này in bill ra".
    {
        const auto [card, c] = sectionCard(QStringLiteral("deviceBillCard"), QStringLiteral("Máy này in bill ra"),
                                           QStringLiteral("Chỉ áp dụng cho hóa đơn và phiếu tạm tính khi thao tác trên máy này. Bếp và bar vẫn theo luật chung."));
        auto *picker = new QComboBox;
        picker->setObjectName(QStringLiteral("deviceBillPrinter"));
        // Runs parallel to the picker's items: entry i is the choice behind item i, so each
        // addItem needs its push_back. It is shared because the callback below outlives this
        // function.
        auto values = std::make_shared<std::vector<std::optional<QString>>>();
        picker->addItem(QStringLiteral("Theo luật chung của quán"));
        values->push_back(std::nullopt);
        for (const PrinterEntry &p : working.printers) {
            // Skipped in both lists, which keeps the indexes aligned.
            if (!p.enabled) continue;
            picker->addItem(p.name + (p.kind == PrinterKind::sunmiBuiltin ? QStringLiteral(" (chỉ in được trên Sunmi)") : QString()));
            values->push_back(p.id);
        }
        picker->addItem(QStringLiteral("Không in bill từ máy này"));
        // Empty text, unlike the none behind the first item, writes rules without a target, so
        // this device's bills go nowhere.
        values->push_back(QString());
        const std::optional<QString> current = currentDeviceBillPrinter(working, deviceId);
        // Stays at the first item when the device has no rule, or when its printer is disabled or
        // gone. With printers A, B (disabled) and C the items are 0 store rules, 1 A, 2 C, 3 no
        // bills, so a rule on C selects 2 and one without targets selects 3.
        int selected = 0;
        for (int i = 0; i < int(values->size()); ++i)
            if (current && (*values)[i] && *(*values)[i] == *current) selected = i;
        picker->setCurrentIndex(selected);
        picker->setEnabled(known);
        // `activated` fires only when the user picks an item, so setting the index above does not
        // trigger an edit.
        QObject::connect(picker, &QComboBox::activated, picker, [screen, inputs, values](int index) {
            if (!screen || index < 0 || index >= int(values->size())) return;
            const std::optional<QString> choice = (*values)[index];
            const std::optional<PrintSetup> none;
            // The picker always writes a plain, not dual, pair. It passes no base, so the seeding
            // question can still come up.
            detach(chooseDeviceBillPrinter(screen, inputs, choice, false, none), QStringLiteral("printer"));
        });
        c->addWidget(picker);
        if (!known)
            c->addWidget(amber(QStringLiteral("deviceUnknown"), QStringLiteral("Chưa nhận diện được thiết bị này nên chưa đặt riêng được.")));
        // None and empty text name no printer, so neither is looked up.
        const PrinterEntry *named = current && !current->isEmpty() ? working.printerById(*current) : nullptr;
        if (named && named->kind == PrinterKind::sunmiBuiltin)
            c->addWidget(amber(QStringLiteral("deviceSunmiNote"),
                               QStringLiteral("Thiết bị này không in được ra máy in tích hợp Sunmi. Bill của máy này vẫn được in qua máy in "
                                              "của quán như cũ, không bị mất.")));
        column->addWidget(card);
    }

    // The built-in printer.
    {
        const auto [card, c] = sectionCard(QStringLiteral("builtinCard"), QStringLiteral("Máy in tích hợp (Sunmi V3...)"),
                                           QStringLiteral("Khai báo máy in gắn sẵn trong thiết bị này (khổ giấy 50 mm). Sau khi thêm, chọn nó ở ô \"Máy này in "
                                         "bill ra\" phía trên. Bấm \"In thử\" để kiểm tra giấy và tiếng Việt."));
        // The id has to be put together as in builtinPrinterEntry, or a declared printer would not
        // be recognised. The button is disabled either way and only reports the state.
        const bool declared = known && working.printerById(QStringLiteral("builtin_") + deviceShortId(deviceId));
        auto *button = new QPushButton(QStringLiteral("📱  ") + (declared ? QStringLiteral("Đã khai báo máy in tích hợp của máy này")
                                                                           : QStringLiteral("Chỉ có trên thiết bị Android")));
        button->setObjectName(QStringLiteral("builtinDeclare"));
        button->setProperty("variant", QStringLiteral("outlined"));
        button->setEnabled(false);
        c->addWidget(button, 0, Qt::AlignLeft);
        column->addWidget(card);
    }
    return section;
}

// Its edits need no question, so the picker calls onChange directly, without a coroutine or a
// guarded screen pointer. The returned card has no parent until the caller places it.
QWidget *makeLabelSection(DeviceSectionInputs inputs, double widthMm, double heightMm, std::function<void()> openDesign) {
    const auto [card, c] = sectionCard(QStringLiteral("labelSection"));
    auto *top = new QHBoxLayout;
    top->addWidget(wrappedLabel(QStringLiteral("🏷"), QStringLiteral("color:" THEME_INK "; " THEME_FONT(TITLE_LARGE) " border:none;")));
    top->addWidget(heading(QStringLiteral("Tem dán ly")), 1);
    c->addLayout(top);
    // The size is rounded to whole millimetres for display only: 49.6 by 30.2 reads as 50×30.
    QLabel *size = grey(QStringLiteral("Mỗi ly in một tem riêng. Khổ tem hiện tại: ") + QString::number(std::lround(widthMm)) + u'×' +
                        QString::number(std::lround(heightMm)) +
                        QStringLiteral("mm (đổi ở Thiết Kế Mẫu In → Tem Dán Ly). Khi thêm máy in tem, nhớ chọn đúng khổ giấy decal."));
    size->setObjectName(QStringLiteral("labelSize"));
    c->addWidget(size);
    c->addWidget(wrappedLabel(QStringLiteral("Máy in tem dán ly"), QStringLiteral("color:" THEME_PRINT_LABEL_TEXT "; " THEME_FONT(SMALL) " border:none;")));
    const PrintSetup &working = inputs.working;
    auto *picker = new QComboBox;
    picker->setObjectName(QStringLiteral("labelPrinter"));
    // Runs parallel to the picker's items, like the list behind the bill picker. The empty text at
    // index 0 makes withLabelPrinter remove the general rule.
    auto ids = std::make_shared<QStringList>();
    picker->addItem(QStringLiteral("Không in tem"));
    ids->append(QString());
    for (const PrinterEntry &p : working.printers) {
        if (!p.enabled) continue;
        picker->addItem(p.name);
        ids->append(p.id);
    }
    const PrintRule *general = generalLabelRule(working);
    // indexOf gives -1 when the rule's printer is disabled or no longer listed; the picker then
    // falls back to its first item, as it does without a rule.
    const int at = general && !general->targets.empty() ? int(ids->indexOf(general->targets.front().printerId)) : -1;
    picker->setCurrentIndex(at > 0 ? at : 0);
    // Looks at all printers, not just the enabled ones: if every printer is disabled, the picker
    // can still be opened and offers only the first item.
    picker->setEnabled(!working.printers.empty());
    QObject::connect(picker, &QComboBox::activated, picker, [inputs, ids](int index) {
        if (index < 0 || index >= ids->size()) return;
        inputs.onChange(withLabelPrinter(inputs.working, ids->at(index)));
    });
    c->addWidget(picker);
    if (working.printers.empty())
        c->addWidget(amber(QStringLiteral("labelNoPrinter"),
                           QStringLiteral("Hãy thêm máy in trước (nút \"Thêm máy in\"), rồi chọn máy in tem ở đây."), QStringLiteral(THEME_FONT(SMALL))));
    auto *design = new QPushButton(QStringLiteral("🎨  Thiết kế tem"));
    design->setObjectName(QStringLiteral("labelDesign"));
    design->setProperty("variant", QStringLiteral("text"));
    design->setCursor(Qt::PointingHandCursor);
    QObject::connect(design, &QPushButton::clicked, design, [openDesign] {
        // An empty callback is allowed; the button then does nothing.
        if (openDesign) openDesign();
    });
    c->addWidget(design, 0, Qt::AlignLeft);
    return card;
}
