/*
 * Builds the printer and rule editing dialogs and returns what the user finished, or nothing. Each
 * dialog fills a shared draft from the entry being edited, lets some controls write to it as they
 * change, and collects the rest when "Xong" is pressed. The draft then goes through submitPrinter
 * or submitRule: an error is shown inside the open dialog, while a valid entry is put in a shared
 * result and the host is finished. The coroutine waits on the host and reads that result
 * afterwards, so storing the entry in a setup is left to the caller.
 */
#include "modules/bill_printer/screens/print_rules_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QUuid>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "modules/bill_printer/screens/print_rules_edits.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/toggle_switch.h"

namespace {

// Word wrap lets the long explanatory texts grow downwards instead of widening the dialog.
QLabel *caption(const QString &text, const QString &style = QStringLiteral("color:" THEME_PRINTER_LABEL_TEXT "; " THEME_FONT(LABEL))) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QLineEdit *field(const QString &name, const QString &placeholder) {
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

QCheckBox *checkBox(const QString &name, const QString &text, bool on) {
    auto *box = new QCheckBox(text);
    box->setObjectName(name);
    box->setChecked(on);
    return box;
}

// A switch after its label; the row is the switch's parent and is shown or hidden as one.
ToggleSwitch *switchRow(const QString &name, const QString &text, bool on) {
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    auto *label = new QLabel(text, row);
    label->setWordWrap(true);
    h->addWidget(label, 1);
    auto *toggle = new ToggleSwitch(row, Palette::ink);
    toggle->setObjectName(name);
    toggle->setChecked(on);
    h->addWidget(toggle, 0, Qt::AlignVCenter);
    return toggle;
}

// The parts common to both dialogs. The pointers do not own anything, so the struct can be copied
// into the button handlers; the widgets belong to the panel once they are in its layouts.
struct DialogFrame {
    QFrame *panel;
    QVBoxLayout *body;
    QLabel *error;
    QPushButton *cancel;
    QPushButton *done;
};

// The child names derive from `name`: "ruleDialog" gives "ruleDialogError", "ruleDialogCancel" and
// "ruleDialogDone".
DialogFrame dialogFrame(const QString &name, const QString &title) {
    DialogFrame f;
    f.panel = new QFrame;
    f.panel->setObjectName(name);
    // The id selector keeps the white background and rounded corners on the panel itself; a bare
    // declaration would cascade to the child widgets.
    f.panel->setStyleSheet(QStringLiteral("#%1 { background:white; border-radius:16px; }").arg(name));
    auto *column = new QVBoxLayout(f.panel);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(8);
    auto *heading = new QLabel(title);
    heading->setStyleSheet(QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(TITLE, STRONG)));
    column->addWidget(heading);
    f.body = new QVBoxLayout;
    f.body->setSpacing(8);
    // The body joins the column before it has content, so each widget added to it later becomes a
    // child of the panel at once. This matters for showKind, since setVisible(true) on a widget
    // without a parent opens it as a separate window.
    column->addLayout(f.body);
    f.error = new QLabel;
    f.error->setObjectName(name + QStringLiteral("Error"));
    f.error->setWordWrap(true);
    f.error->setStyleSheet(QStringLiteral("color:" THEME_DANGER "; " THEME_FONT(LABEL)));
    // Hidden until a submit fails, so the empty label takes no room in the column.
    f.error->hide();
    column->addWidget(f.error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    f.cancel = new QPushButton(QStringLiteral("Hủy"));
    f.cancel->setObjectName(name + QStringLiteral("Cancel"));
    f.cancel->setProperty("variant", QStringLiteral("text"));
    f.done = new QPushButton(QStringLiteral("Xong"));
    f.done->setObjectName(name + QStringLiteral("Done"));
    buttons->addWidget(f.cancel);
    buttons->addWidget(f.done);
    column->addLayout(buttons);
    return f;
}

BottomSheetHost *openCentred(QWidget *anchor, QWidget *panel, int width) {
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = width;
    return BottomSheetHost::open(anchor, panel, options);
}

// Closes the dialog with `value`, or shows `error` in it and keeps it open.
template <class T>
void finishOrShow(const DialogFrame &f, BottomSheetHost *host, const std::optional<T> &value, const QString &error,
                  const std::shared_ptr<std::optional<T>> &result) {
    // On failure `result` stays untouched, so cancelling after a rejected attempt still returns
    // nothing. The host is laid out again because the message makes the panel taller.
    if (!value) {
        f.error->setText(error);
        f.error->show();
        host->relayout();
        return;
    }
    *result = value;
    // The result is stored before this call because finishing completes the host's result, after
    // which the waiting coroutine reads it.
    host->finish(true);
}

// Rounds because the product can fall just short of a whole number: 1.15 * 100 is
// 114.99999999999999 in a double, which a plain cast would turn into 114.
int percentOf(double scale) { return int(std::lround(scale * 100)); }

}  // namespace

// The arguments are copies held by the coroutine, so they stay valid while the dialog is open. The
// draft and the result are shared pointers because the widgets' handlers hold on to them as well.
QCoro::Task<std::optional<PrinterEntry>> openPrinterDialog(QPointer<QWidget> anchor, std::optional<PrinterEntry> editing) {
    if (!anchor) co_return std::nullopt;
    // Points into the coroutine's own copy of `editing`; null means a new printer, which selects
    // the title and the draft's defaults.
    const PrinterEntry *edited = editing ? &*editing : nullptr;
    auto draft = std::make_shared<PrinterDraft>(PrinterDraft::of(edited));
    auto result = std::make_shared<std::optional<PrinterEntry>>();
    DialogFrame f = dialogFrame(QStringLiteral("printerDialog"), edited ? QStringLiteral("Sửa máy in") : QStringLiteral("Thêm máy in"));

    auto *name = field(QStringLiteral("printerName"), QStringLiteral("Tên máy in (vd: Bill quầy, Bếp nóng)"));
    name->setText(draft->name);
    f.body->addWidget(name);
    f.body->addWidget(caption(QStringLiteral("Cách kết nối")));
    auto *kind = new QComboBox;
    kind->setObjectName(QStringLiteral("printerKind"));
    // The enum value travels as item data, so the selection is read back by value and the display
    // order can change freely.
    for (PrinterKind k : {PrinterKind::system, PrinterKind::lan, PrinterKind::sunmiBuiltin})
        kind->addItem(printerKindLabel(k), int(k));
    // findData gives -1 for a kind that is not listed, which leaves the box without a choice; the
    // "Xong" handler then keeps the draft's kind. The paper box works the same way.
    kind->setCurrentIndex(kind->findData(int(draft->kind)));
    f.body->addWidget(kind);
    auto *addressLabel = caption(QString());
    auto *address = field(QStringLiteral("printerAddress"), QString());
    address->setText(draft->address);
    auto *addressHint = caption(QStringLiteral("Gõ đúng tên máy in như trong Windows/Mac. Để trống sẽ không in được."),
                                QStringLiteral("color:" THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL)));
    f.body->addWidget(addressLabel);
    f.body->addWidget(address);
    f.body->addWidget(addressHint);
    auto *portLabel = caption(QStringLiteral("Cổng (thường là 9100)"));
    auto *port = field(QStringLiteral("printerPort"), QStringLiteral("9100"));
    port->setText(draft->portText);
    f.body->addWidget(portLabel);
    f.body->addWidget(port);
    auto *sunmiNote = caption(QStringLiteral("Máy in tích hợp trên Sunmi V3: chỉ in được trên đúng thiết bị Sunmi (Android). Thiết bị "
                                             "khác sẽ bỏ qua luật trỏ tới máy in này và dùng luật kế tiếp."),
                              QStringLiteral("color:" THEME_CAUTION_DARK "; " THEME_FONT(LABEL)));
    f.body->addWidget(sunmiNote);
    f.body->addWidget(caption(QStringLiteral("Khổ giấy")));
    auto *paper = new QComboBox;
    paper->setObjectName(QStringLiteral("printerPaper"));
    for (PaperWidth w : {PaperWidth::mm50, PaperWidth::mm58, PaperWidth::mm80}) paper->addItem(paperLabel(w), int(w));
    paper->setCurrentIndex(paper->findData(int(draft->paper)));
    f.body->addWidget(paper);

    auto *scaleCaption = caption(QString(), QStringLiteral("color:" THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(LABEL, EMPHASIS)));
    scaleCaption->setObjectName(QStringLiteral("printerScaleCaption"));
    auto *scale = new QSlider(Qt::Horizontal);
    scale->setObjectName(QStringLiteral("printerScale"));
    scale->setRange(10, 24);  // 0.5..1.2 in steps of 0.05
    // A stored scale above the slider's end keeps its own per cent until the slider is moved.
    scale->setValue(std::clamp(int(std::lround(draft->fontScale * 20)), 10, 24));
    // Reads the draft, not the slider, so a stored scale of 1.5 is shown as 150% while the handle
    // rests at its end, 24.
    const auto showScale = [scaleCaption, draft] {
        scaleCaption->setText(QStringLiteral("Tỉ lệ cỡ chữ khi in: ") + QString::number(percentOf(draft->fontScale)) + u'%');
    };
    showScale();
    // Connected after the initial setValue, so clamping the handle's position does not write into
    // the draft. Moving this connection up would cut a stored 1.5 to 1.2 on opening.
    QObject::connect(scale, &QSlider::valueChanged, scaleCaption, [draft, showScale](int v) {
        // Each step is worth 5 per cent: position 17 gives 85 / 100 = 0.85 and position 20 gives
        // exactly 1.0, which printerCardSubtitle compares against.
        draft->fontScale = std::round(v * 5.0) / 100.0;
        showScale();
    });
    f.body->addWidget(scaleCaption);
    f.body->addWidget(scale);
    f.body->addWidget(caption(QStringLiteral("Nhỏ hơn 100% = chữ nhỏ lại, mỗi dòng chứa được nhiều chữ hơn. Dùng khi bill bị cụt mép "
                                             "hoặc chữ quá to trên giấy hẹp."),
                              QStringLiteral("color:" THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL))));

    auto *darkCaption = caption(QString(), QStringLiteral("color:" THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(LABEL, EMPHASIS)));
    auto *darkness = new QSlider(Qt::Horizontal);
    darkness->setObjectName(QStringLiteral("printerDarkness"));
    darkness->setRange(1, 5);
    // Clamps the handle alone; as with the scale, the handler is connected later, so an
    // out-of-range stored level stays in the draft until the slider is moved.
    darkness->setValue(std::clamp(draft->darkness, 1, 5));
    const auto showDarkness = [darkCaption, draft] {
        darkCaption->setText(QStringLiteral("Độ đậm nét chữ: ") + darknessLabel(draft->darkness));
    };
    showDarkness();
    QObject::connect(darkness, &QSlider::valueChanged, darkCaption, [draft, showDarkness](int v) {
        draft->darkness = v;
        showDarkness();
    });
    auto *softBold = switchRow(QStringLiteral("printerSoftBold"), QStringLiteral("Chữ đậm dạng bán đậm"), draft->softBold);
    f.body->addWidget(darkCaption);
    f.body->addWidget(darkness);
    // The row is added, not the switch, so that label and switch stay together; showKind hides
    // this same parent.
    f.body->addWidget(softBold->parentWidget());
    auto *cut = switchRow(QStringLiteral("printerCut"), QStringLiteral("Tự cắt giấy"), draft->autoCut);
    auto *drawer = switchRow(QStringLiteral("printerDrawer"), QStringLiteral("Có két tiền gắn kèm"), draft->hasCashDrawer);
    f.body->addWidget(cut->parentWidget());
    f.body->addWidget(drawer->parentWidget());

    // Shows the inputs that matter for the chosen kind. The system and LAN kinds share one address
    // field under different labels. Hiding a field does not clear it, so switching kinds back and
    // forth keeps what was typed, and a hidden port is still submitted.
    const auto showKind = [=] {
        const auto k = PrinterKind(kind->currentData().toInt());
        const bool lan = k == PrinterKind::lan;
        const bool sunmi = k == PrinterKind::sunmiBuiltin;
        addressLabel->setText(lan ? QStringLiteral("Địa chỉ IP (vd 192.168.1.242)") : QStringLiteral("Tên máy in trong hệ thống"));
        addressLabel->setVisible(!sunmi);
        address->setVisible(!sunmi);
        addressHint->setVisible(!sunmi && !lan);
        portLabel->setVisible(lan);
        port->setVisible(lan);
        sunmiNote->setVisible(sunmi);
        darkCaption->setVisible(sunmi);
        darkness->setVisible(sunmi);
        softBold->parentWidget()->setVisible(sunmi);
    };
    // Run once by hand because the signal is connected afterwards, so the starting kind would
    // otherwise leave all fields showing.
    showKind();
    QObject::connect(kind, &QComboBox::currentIndexChanged, kind, [showKind] { showKind(); });

    BottomSheetHost *host = openCentred(anchor, f.panel, 440);
    // Cancelling leaves `result` empty, and that is what the coroutine returns.
    QObject::connect(f.cancel, &QPushButton::clicked, host, [host] { host->dismiss(); });
    // Captures by value, including its own copy of `editing`. Text, combo and switch values are
    // gathered here; scale and darkness are already in the draft because their sliders write to it
    // directly.
    QObject::connect(f.done, &QPushButton::clicked, host, [=] {
        draft->name = name->text();
        if (kind->currentIndex() >= 0) draft->kind = PrinterKind(kind->currentData().toInt());
        draft->address = address->text();
        draft->portText = port->text();
        if (paper->currentIndex() >= 0) draft->paper = PaperWidth(paper->currentData().toInt());
        draft->softBold = softBold->isChecked();
        draft->autoCut = cut->isChecked();
        draft->hasCashDrawer = drawer->isChecked();
        // A fresh id is generated at each press, but submitPrinter uses it for a new printer
        // alone; an edited one keeps its id.
        const PrinterSubmit submit =
            submitPrinter(*draft, editing ? &*editing : nullptr, QUuid::createUuid().toString(QUuid::WithoutBraces));
        finishOrShow(f, host, submit.printer, submit.error, result);
    });
    // Suspends until the host is done. Handlers change the draft and the result during this wait,
    // so the result must not be read earlier.
    co_await host->result();
    co_return *result;
}

// Follows the same draft, submit and result pattern as the printer dialog. `setup` is a copy, so
// the printer lists show the state at opening and changes made elsewhere meanwhile do not appear.
QCoro::Task<std::optional<PrintRule>> openRuleDialog(QPointer<QWidget> anchor, PrintSetup setup, QString deviceId,
                                                     std::optional<PrintRule> editing) {
    if (!anchor) co_return std::nullopt;
    const PrintRule *edited = editing ? &*editing : nullptr;
    // The draft also needs the setup and the device: the first printer is the default target, and
    // the device decides whether the "this device" box starts ticked.
    auto draft = std::make_shared<RuleDraft>(RuleDraft::of(setup, deviceId, edited));
    auto result = std::make_shared<std::optional<PrintRule>>();
    DialogFrame f = dialogFrame(QStringLiteral("ruleDialog"), edited ? QStringLiteral("Sửa luật in") : QStringLiteral("Thêm luật in"));

    auto *name = field(QStringLiteral("ruleName"), QStringLiteral("Tên luật (không bắt buộc)"));
    name->setText(draft->name);
    f.body->addWidget(name);
    f.body->addWidget(caption(QStringLiteral("Loại phiếu")));
    auto *job = new QComboBox;
    job->setObjectName(QStringLiteral("ruleJob"));
    for (PrintJobType t : {PrintJobType::receipt, PrintJobType::provisional, PrintJobType::kitchenHot, PrintJobType::kitchenBar,
                           PrintJobType::label, PrintJobType::report})
        job->addItem(jobTypeLabel(t), int(t));
    job->setCurrentIndex(job->findData(int(draft->job)));
    f.body->addWidget(job);
    f.body->addWidget(caption(QStringLiteral("Chỉ áp dụng cho hình thức (không chọn = tất cả)"),
                              QStringLiteral("color:" THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL))));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (PrintServiceType s : {PrintServiceType::dineIn, PrintServiceType::takeaway, PrintServiceType::qr, PrintServiceType::delivery}) {
        auto *chip = new QPushButton(serviceTypeLabel(s));
        chip->setObjectName(QStringLiteral("ruleService%1").arg(int(s)));
        chip->setCheckable(true);
        // The starting state is set before the handler is connected, so opening the dialog does
        // not reorder the stored services.
        chip->setChecked(std::find(draft->services.begin(), draft->services.end(), s) != draft->services.end());
        chip->setStyleSheet(QStringLiteral("QPushButton { background:" THEME_CHIP_FILL_GREY "; color:" THEME_ON_SURFACE "; border:1px solid " THEME_CHIP_BORDER_GREY "; border-radius:14px;"
                                           " padding:4px 10px; } QPushButton:checked { background:" THEME_INK "; color:white; }"));
        // Erasing first keeps each service at most once, and a service switched on again moves to
        // the end. The list therefore follows the order of clicking, which is also the order
        // ruleSentence prints. With no chip on, it is empty and the rule applies to every service.
        QObject::connect(chip, &QPushButton::toggled, chip, [draft, s](bool on) {
            std::erase(draft->services, s);
            if (on) draft->services.push_back(s);
        });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    f.body->addLayout(chips);
    auto *only = checkBox(QStringLiteral("ruleOnlyHere"), QStringLiteral("Chỉ khi thao tác trên thiết bị này"), draft->onlyThisDevice);
    // Without a device id there is nothing to limit the rule to. RuleDraft::of leaves the box
    // unticked in that case, and disabling it keeps it so.
    only->setEnabled(!deviceId.isEmpty());
    f.body->addWidget(only);
    if (deviceId.isEmpty())
        f.body->addWidget(caption(QStringLiteral("Chưa nhận diện được thiết bị này"), QStringLiteral("color:" THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL))));

    f.body->addWidget(caption(QStringLiteral("In ra máy")));
    auto *printer = new QComboBox;
    printer->setObjectName(QStringLiteral("rulePrinter"));
    f.body->addWidget(printer);
    f.body->addWidget(caption(QStringLiteral("Máy dự phòng (khi máy trên bị tắt)")));
    auto *fallback = new QComboBox;
    fallback->setObjectName(QStringLiteral("ruleFallback"));
    // An invalid QVariant marks "no fallback", which stays distinct from any string id. Both
    // `choose` and the "Xong" handler depend on this marker.
    fallback->addItem(QStringLiteral("Không có"), QVariant());
    for (const PrinterEntry &p : setup.printers) {
        printer->addItem(p.name, p.id);
        fallback->addItem(p.name, p.id);
    }
    // A stored id whose printer is gone stays chosen, under its own name, until changed.
    const auto choose = [](QComboBox *box, const std::optional<QString> &id) {
        if (!id) {
            // In the fallback box this finds "Không có". The printer box has no such item, so the
            // index becomes -1 and nothing is chosen; that occurs when the setup has no printers.
            box->setCurrentIndex(box->findData(QVariant()));
            return;
        }
        int at = box->findData(*id);
        // The placeholder goes last: with three printers it gets index 3 in the printer box and 4
        // in the fallback box, where "Không có" comes first. Its data is the old id, so pressing
        // "Xong" without touching the box keeps the reference.
        if (at < 0) {
            box->addItem(QStringLiteral("(máy in đã xóa)"), *id);
            at = box->count() - 1;
        }
        box->setCurrentIndex(at);
    };
    choose(printer, draft->printerId);
    choose(fallback, draft->fallbackId);

    auto *copiesRow = new QHBoxLayout;
    copiesRow->addWidget(caption(QStringLiteral("Số bản:")));
    auto *minus = new QPushButton(QStringLiteral("−"));
    minus->setObjectName(QStringLiteral("ruleCopiesMinus"));
    auto *copies = new QLabel;
    copies->setObjectName(QStringLiteral("ruleCopies"));
    copies->setStyleSheet(QStringLiteral("font-weight:700; " THEME_FONT(BODY_LARGE) " padding:0 8px;"));
    auto *plus = new QPushButton(QStringLiteral("+"));
    plus->setObjectName(QStringLiteral("ruleCopiesPlus"));
    for (QPushButton *b : {minus, plus}) {
        b->setFixedSize(34, 30);
        b->setProperty("variant", QStringLiteral("outlined"));
    }
    // Redraws the number and disables the button that would leave the range 1 to 9. The draft
    // starts within it because RuleDraft::of clamps the stored count.
    const auto showCopies = [draft, copies, minus, plus] {
        copies->setText(QString::number(draft->copies));
        minus->setEnabled(draft->copies > 1);
        plus->setEnabled(draft->copies < 9);
    };
    showCopies();
    // The label is the context of both copy handlers, so they end with the label they update.
    QObject::connect(minus, &QPushButton::clicked, copies, [draft, showCopies] {
        draft->copies = std::max(1, draft->copies - 1);
        showCopies();
    });
    QObject::connect(plus, &QPushButton::clicked, copies, [draft, showCopies] {
        draft->copies = std::min(9, draft->copies + 1);
        showCopies();
    });
    copiesRow->addWidget(minus);
    copiesRow->addWidget(copies);
    copiesRow->addWidget(plus);
    copiesRow->addStretch(1);
    f.body->addLayout(copiesRow);

    auto *priorityRow = new QHBoxLayout;
    priorityRow->addWidget(caption(QStringLiteral("Ưu tiên:")));
    auto *priority = field(QStringLiteral("rulePriority"), QString());
    priority->setFixedWidth(80);
    priority->setText(QString::number(draft->priority));
    // Text that is not a whole number leaves the last readable value in force: typing "12" stores
    // 1 and then 12, and clearing the field afterwards still submits 12. Surrounding spaces are
    // ignored.
    QObject::connect(priority, &QLineEdit::textChanged, priority, [draft](const QString &text) {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        if (ok) draft->priority = v;
    });
    priorityRow->addWidget(priority);
    priorityRow->addWidget(caption(QStringLiteral("Số nhỏ chạy trước. Luật cụ thể hơn thắng khi bằng nhau."),
                                   QStringLiteral("color:" THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL))),
                           1);
    f.body->addLayout(priorityRow);

    BottomSheetHost *host = openCentred(anchor, f.panel, 460);
    QObject::connect(f.cancel, &QPushButton::clicked, host, [host] { host->dismiss(); });
    QObject::connect(f.done, &QPushButton::clicked, host, [=] {
        draft->name = name->text();
        if (job->currentIndex() >= 0) draft->job = PrintJobType(job->currentData().toInt());
        draft->onlyThisDevice = only->isChecked();
        // No selection becomes nullopt, which submitRule answers with its "choose a printer"
        // message; an empty string would pass that check as an id.
        draft->printerId = printer->currentIndex() >= 0 ? std::optional<QString>(printer->currentData().toString()) : std::nullopt;
        // Validity is tested, not emptiness, because the "Không có" item carries an invalid
        // QVariant.
        const QVariant back = fallback->currentData();
        draft->fallbackId = back.isValid() ? std::optional<QString>(back.toString()) : std::nullopt;
        // The edited rule goes along so that what the dialog does not show, such as zones,
        // template key and enabled state, can be carried over. The new id is used when there is no
        // edited rule.
        const RuleSubmit submit = submitRule(*draft, deviceId, editing ? &*editing : nullptr,
                                             QUuid::createUuid().toString(QUuid::WithoutBraces));
        finishOrShow(f, host, submit.rule, submit.error, result);
    });
    // As in the printer dialog, the result is final once the host has completed, and it is empty
    // unless a submit succeeded.
    co_await host->result();
    co_return *result;
}
