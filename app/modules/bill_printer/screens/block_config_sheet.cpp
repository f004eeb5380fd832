/*
 * Edits the settings of one receipt block in a sheet. The constructor copies the block's config
 * into m_copy; the controls take their starting state from that copy and write changes back into
 * it, and done() hands the copy to billTemplateProvider and closes the sheet. Choosing a chip or
 * an image builds the whole body anew, while the text fields are kept in m_lines, m_areas and
 * m_sepay and move from one body to the next. Picked images enter the copy as PNG data URLs. The
 * SePay key takes its own path through m_sepayKey to the credential store.
 */
#include "modules/bill_printer/screens/block_config_sheet.h"

#include <QBuffer>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "core/services/app_services.h"
#include "core/storage/credential_store.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/screens/bill_block_labels.h"
#include "modules/bill_printer/screens/designer_controls.h"
#include "core/services/vietqr_service.h"
#include "platform/image_picker.h"
#include "platform/widgets/desktop_image_picker.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/scrolled_content.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/toggle_switch.h"

namespace {

using bill_block_keys::kSepayKey;

// Bare declarations without a selector: each caller wraps them in a rule for its own widget class,
// QLineEdit or QPlainTextEdit.
QString fieldStyle() {
    return QStringLiteral("background:" THEME_NEUTRAL_FILL "; border:1px solid " THEME_NEUTRAL_BORDER "; border-radius:8px; padding:8px 10px; " THEME_FONT(BODY) ""
                          " color:" THEME_NEUTRAL_INK_DEEP ";");
}

}  // namespace

// Being a state provider, the picker can be replaced in a container without touching the sheet.
// runPick() accepts a null picker and then does nothing.
const StateProvider<std::shared_ptr<ImagePicker>> blockImagePickerProvider{
    QStringLiteral("blockImagePickerProvider"), [](Ref &) -> std::shared_ptr<ImagePicker> { return std::make_shared<DesktopImagePicker>(); }};

// Decodes the picture, narrows it to maxWidth if it is wider and encodes it again as PNG, whatever
// format came in. With maxWidth 400, a 1000x500 picture becomes 400x200, while a 300x200 one keeps
// its size. Bytes that can't be decoded, or a failed encoding, give an empty string, which callers
// must take as "no image".
QString pngDataUrl(const QByteArray &bytes, int maxWidth) {
    // QBuffer works on a QByteArray it can reach through a non-const pointer, so the const
    // argument is copied first.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.width() > maxWidth) image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG")) return {};
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Takes the id, type and config out of the block and keeps no reference to it, so later changes of
// the template don't reach an open sheet. The header row and scroll area are built once here;
// rebuild() only exchanges what the scroll area holds.
BlockConfigSheet::BlockConfigSheet(ProviderContainer &container, const BillBlock &block, QWidget *parent)
    : SheetPanel(parent), m_container(container), m_blockId(block.id()), m_type(block.type()), m_copy(block.config()) {
    setObjectName(QStringLiteral("blockConfigSheet"));
    setDraggable(0.6, 0.4, 0.95);
    column()->setContentsMargins(0, 30, 0, 0);
    column()->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(20, 0, 12, 10);
    auto *title = new QLabel(billBlockLabel(m_type).titled);
    title->setObjectName(QStringLiteral("blockConfigTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:700; " THEME_FONT(TITLE) " color:" THEME_NEUTRAL_INK_DEEP ";"));
    head->addWidget(title, 1);
    m_done = new QPushButton(QStringLiteral("Xong"));
    m_done->setObjectName(QStringLiteral("blockConfigDone"));
    m_done->setCursor(Qt::PointingHandCursor);
    m_done->setStyleSheet(QStringLiteral("QPushButton { color:" THEME_INK "; font-weight:700; " THEME_FONT(BODY_LARGE) " background:transparent;"
                                         " border:none; padding:6px 10px; }"));
    connect(m_done, &QPushButton::clicked, this, &BlockConfigSheet::done);
    head->addWidget(m_done);
    column()->addLayout(head);
    auto *rule = new QFrame;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:" THEME_NEUTRAL_BORDER "; border:none;"));
    column()->addWidget(rule);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("blockConfigScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport, which matters because the horizontal scroll bar
    // is switched off below.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column()->addWidget(m_scroll, 1);
    // Text values get their fields up front, as the fields of the sheet keep their text across rebuilds.
    for (const auto &[key, value] : m_copy)
        if (value.type() == JsonValue::Type::String && key != kSepayKey) {
            // These fields have no edit handler yet; textField() connects it when the field is
            // first placed. The SePay key is left out because its field hides the text and must
            // not write into m_copy.
            auto *line = new QLineEdit(value.toString());
            m_lines.insert(key, line);
        }
    // A key still present in the config is the first choice; the credential store is asked below
    // only when there is none.
    m_sepayKey = m_copy.value(kSepayKey).toString();
    rebuild();
    // Runs after the first rebuild(), so a SePay field may already be on screen when the stored
    // key arrives; loadSepayKey() then fills that field as well.
    if (m_type == BillBlockType::qrCode && m_sepayKey.isEmpty()) detach(loadSepayKey(this, &m_container), QStringLiteral("BlockConfig"));
}

// Null until the SePay controls are built for the first time. From then on it is the same field,
// even while another mode is shown and it stands outside the body.
QLineEdit *BlockConfigSheet::sepayField() const { return m_sepay; }

QString BlockConfigSheet::text(const QString &key) const { return m_copy.value(key).toString(); }

// Changes the sheet's copy only. Controls that depend on the value, such as the selected chip,
// show it after the next rebuild.
void BlockConfigSheet::write(const QString &key, const JsonValue &value) { m_copy.insert(key, value); }

// Puts the rebuild off until control is back in the event loop, so a control's handler can ask for
// it without its own widget being replaced underneath it. Several requests before that moment end
// in a single rebuild, and a queued call is dropped if the sheet is destroyed first.
void BlockConfigSheet::rebuildLater() {
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the rebuild, so a request made while it runs is queued again and not
        // lost.
        m_rebuildQueued = false;
        rebuild();
    }, Qt::QueuedConnection);
}

// Builds the body for the block's type from the current m_copy. A widget is deleted together with
// its parent, so the kept fields have to be taken out of the old body first; otherwise m_lines,
// m_areas and m_sepay would point to deleted widgets when the fields are placed again.
void BlockConfigSheet::rebuild() {
    // Kept fields leave the old body before it goes.
    for (QLineEdit *line : std::as_const(m_lines)) line->setParent(nullptr);
    for (QPlainTextEdit *area : std::as_const(m_areas)) area->setParent(nullptr);
    // The SePay field is held apart from m_lines and needs the same step of its own.
    if (m_sepay) m_sepay->setParent(nullptr);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("blockConfigBody"));
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(20, 14, 20, 24);
    m_column->setSpacing(8);
    const auto sizeSlider = [this](double min, double max) { slider(QStringLiteral("Cỡ chữ"), QStringLiteral("fontSize"), min, max); };
    // Each case names the config keys its controls read and write. There is no default case: a
    // block type without a case here would get an empty body.
    switch (m_type) {
    case BillBlockType::shopHeader:
        textField(QStringLiteral("Tên quán"), QStringLiteral("shopName"), QStringLiteral("VD: Melvora"));
        textField(QStringLiteral("Tagline"), QStringLiteral("tagline"), QStringLiteral("VD: Vị Lớn 🍜"));
        sizeSlider(10, 24);
        toggle(QStringLiteral("In đậm"), QStringLiteral("bold"));
        alignPicker(QStringLiteral("Căn lề"));
        break;
    case BillBlockType::shopLogo:
        notice(QStringLiteral("⚠️ Máy in nhiệt có thể in hình không rõ nét. Khuyến nghị dùng hình đen trắng, tương phản cao."),
               QStringLiteral("background:" THEME_CAUTION_TINT "; color:" THEME_AMBER_TEXT "; border:1px solid " THEME_CAUTION_BORDER ";"));
        // Despite its name, the key "imagePath" receives a PNG data URL after a pick, not a path,
        // so the image travels inside the config.
        imageRow(QStringLiteral("image"), QStringLiteral("Chọn logo từ thiết bị"), QStringLiteral("imagePath"),
                 QStringLiteral("Đã chọn logo tải lên"), QStringLiteral("Chưa có logo"), kLogoMaxWidth);
        // The last argument makes this a pixel slider whose value is stored as a decimal; the font
        // size sliders store whole numbers.
        slider(QStringLiteral("Chiều rộng ảnh (px)"), QStringLiteral("width"), 40, 160, true);
        alignPicker(QStringLiteral("Vị trí"));
        break;
    case BillBlockType::shopAddress:
        textField(QStringLiteral("Địa chỉ"), QStringLiteral("address"), QStringLiteral("VD: 12 Lê Lợi, Quận 1"));
        sizeSlider(8, 14);
        alignPicker(QStringLiteral("Căn lề"));
        break;
    case BillBlockType::shopPhone:
        textField(QStringLiteral("Nhãn"), QStringLiteral("label"), QStringLiteral("ĐT:"));
        textField(QStringLiteral("Số điện thoại"), QStringLiteral("phone"), QStringLiteral("0901 234 567"));
        sizeSlider(8, 14);
        alignPicker(QStringLiteral("Căn lề"));
        break;
    case BillBlockType::divider:
        label(QStringLiteral("Kiểu đường kẻ"));
        chipGroup(QStringLiteral("style"), {QStringLiteral("solid"), QStringLiteral("dashed"), QStringLiteral("double")},
                  {QStringLiteral("Liền"), QStringLiteral("Đứt"), QStringLiteral("Đôi")});
        slider(QStringLiteral("Độ dày"), QStringLiteral("thickness"), 0.5, 3, true);
        break;
    case BillBlockType::orderInfo:
        toggle(QStringLiteral("Hiện số đơn"), QStringLiteral("showOrderNo"));
        toggle(QStringLiteral("Hiện ngày giờ"), QStringLiteral("showDate"));
        toggle(QStringLiteral("Hiện tên thu ngân"), QStringLiteral("showCashier"));
        sizeSlider(8, 14);
        break;
    case BillBlockType::tableInfo:
        toggle(QStringLiteral("Hiện tên bàn"), QStringLiteral("showTable"));
        textField(QStringLiteral("Nhãn"), QStringLiteral("label"), QStringLiteral("Bàn:"));
        sizeSlider(8, 14);
        break;
    case BillBlockType::itemsList:
    case BillBlockType::appBranding:
        // These two types get no control that writes, so done() passes their config on as it was
        // copied.
        notice(QStringLiteral("🔒 Block bắt buộc — không thể chỉnh sửa."), QStringLiteral("background:" THEME_NEUTRAL_FILL "; color:" THEME_NEUTRAL_TEXT ";"));
        break;
    case BillBlockType::totals:
        toggle(QStringLiteral("Hiện tạm tính"), QStringLiteral("showSubtotal"));
        toggle(QStringLiteral("Hiện giảm giá"), QStringLiteral("showDiscount"));
        toggle(QStringLiteral("Hiện phí dịch vụ / Ship"), QStringLiteral("showSurcharge"));
        toggle(QStringLiteral("Hiện thuế VAT"), QStringLiteral("showTax"));
        toggle(QStringLiteral("In đậm tổng"), QStringLiteral("boldTotal"));
        // The grand total has a size of its own under "totalFontSize"; "fontSize" covers the
        // detail lines, which is why sizeSlider is not used here.
        slider(QStringLiteral("Cỡ chữ tổng"), QStringLiteral("totalFontSize"), 10, 20);
        slider(QStringLiteral("Cỡ chữ chi tiết"), QStringLiteral("fontSize"), 8, 14);
        break;
    case BillBlockType::paymentMethod:
        textField(QStringLiteral("Nhãn"), QStringLiteral("label"), QStringLiteral("Thanh toán:"));
        sizeSlider(8, 14);
        break;
    case BillBlockType::loyaltyPoints:
        toggle(QStringLiteral("Hiện điểm vừa cộng"), QStringLiteral("showEarned"));
        toggle(QStringLiteral("Hiện tổng điểm"), QStringLiteral("showBalance"));
        toggle(QStringLiteral("Khung viền"), QStringLiteral("borderBox"));
        sizeSlider(8, 14);
        break;
    case BillBlockType::qrCode:
        qrControls();
        break;
    case BillBlockType::customText:
        label(QStringLiteral("Nội dung"));
        // The caption is empty because the label above already names the field. As a multiline
        // field it lives in m_areas, not in m_lines.
        textField(QString(), QStringLiteral("text"), QStringLiteral("VD: Wifi: Melvora | Pass: 907318"), true);
        sizeSlider(8, 16);
        toggle(QStringLiteral("In đậm"), QStringLiteral("bold"));
        toggle(QStringLiteral("In nghiêng"), QStringLiteral("italic"));
        toggle(QStringLiteral("Khung viền"), QStringLiteral("borderBox"));
        alignPicker(QStringLiteral("Căn lề"));
        break;
    case BillBlockType::spacer:
        slider(QStringLiteral("Chiều cao (px)"), QStringLiteral("height"), 4, 40, true);
        break;
    case BillBlockType::footer:
        textField(QStringLiteral("Lời chính"), QStringLiteral("text"), QStringLiteral("Cảm ơn quý khách!"));
        textField(QStringLiteral("Lời phụ"), QStringLiteral("subText"), QStringLiteral("Hẹn gặp lại 🙏"));
        sizeSlider(8, 16);
        toggle(QStringLiteral("In đậm"), QStringLiteral("bold"));
        alignPicker(QStringLiteral("Căn lề"));
        break;
    case BillBlockType::taxInfo:
        textField(QStringLiteral("Mẫu số hóa đơn"), QStringLiteral("invoicePattern"), QStringLiteral("VD: 1/001"));
        textField(QStringLiteral("Ký hiệu hóa đơn"), QStringLiteral("invoiceSerial"), QStringLiteral("VD: 1C26TAA"));
        toggle(QStringLiteral("Hiện Mẫu số"), QStringLiteral("showPattern"));
        toggle(QStringLiteral("Hiện Ký hiệu"), QStringLiteral("showSerial"));
        sizeSlider(8, 14);
        break;
    }
    // Takes up the spare height when the viewport is taller than the controls, so they stay
    // together at the top.
    m_column->addStretch(1);
    replaceScrolledContent(m_scroll, m_body);
}

void BlockConfigSheet::label(const QString &caption, bool sub) {
    auto *l = new QLabel(caption);
    l->setObjectName(sub ? QStringLiteral("configSubLabel") : QStringLiteral("configLabel"));
    l->setStyleSheet(sub ? QStringLiteral(THEME_FONT(SMALL) " color:" THEME_NEUTRAL_TEXT "; margin-top:4px;")
                         : QStringLiteral(THEME_FONT_WEIGHTED(BODY, STRONG) " color:" THEME_INK "; margin-top:8px;"));
    m_column->addWidget(l);
}

// Places the field for a key, creating it only if there is none yet. The text is read from m_copy
// at creation alone; later rebuilds reuse the widget with whatever has been typed. The hint is a
// placeholder and is never written to the config.
void BlockConfigSheet::textField(const QString &caption, const QString &key, const QString &hint, bool multiline) {
    if (!caption.isEmpty()) label(caption, true);
    if (multiline) {
        // A reference to the map's slot: operator[] adds a null entry for a new key, and the
        // assignment below fills it for later rebuilds.
        QPlainTextEdit *&area = m_areas[key];
        if (!area) {
            area = new QPlainTextEdit(text(key));
            // textChanged also fires when code sets the text, so it is connected after the
            // constructor has put in the starting text. Opening the sheet therefore writes
            // nothing.
            connect(area, &QPlainTextEdit::textChanged, this, [this, key, a = area] { write(key, a->toPlainText()); });
        }
        area->setObjectName(QStringLiteral("configField_") + key);
        area->setPlaceholderText(hint);
        area->setStyleSheet(QStringLiteral("QPlainTextEdit { ") + fieldStyle() + QStringLiteral(" }"));
        // Room for four lines of text plus 24 pixels: with a line spacing of 16 that makes 16 * 4
        // + 24 = 88 pixels.
        area->setFixedHeight(QFontMetrics(area->font()).lineSpacing() * 4 + 24);
        m_column->addWidget(area);
        return;
    }
    QLineEdit *&line = m_lines[key];
    if (!line) line = new QLineEdit(text(key));
    // A line can come from the constructor without a handler or from an earlier rebuild with one.
    // The property tells the two apart; without it each rebuild would connect one more handler to
    // the same field.
    if (!line->property("wired").toBool()) {
        line->setProperty("wired", true);
        connect(line, &QLineEdit::textEdited, this, [this, key](const QString &t) { write(key, t); });
    }
    line->setObjectName(QStringLiteral("configField_") + key);
    line->setPlaceholderText(hint);
    line->setStyleSheet(QStringLiteral("QLineEdit { ") + fieldStyle() + QStringLiteral(" }"));
    m_column->addWidget(line);
}

void BlockConfigSheet::toggle(const QString &caption, const QString &key) {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("configToggle_") + key);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    auto *l = new QLabel(caption);
    l->setStyleSheet(QStringLiteral(THEME_FONT(BODY) " color:" THEME_NEUTRAL_INK ";"));
    line->addWidget(l, 1);
    auto *sw = new ToggleSwitch(nullptr, Palette::ink);
    sw->setObjectName(QStringLiteral("configSwitch_") + key);
    // A missing value, or one that is not a boolean, shows as off. The state is set before the
    // handler is connected, so showing it does not write false into the config.
    sw->setChecked(m_copy.value(key).type() == JsonValue::Type::Bool && m_copy.value(key).toBool());
    connect(sw, &QAbstractButton::toggled, this, [this, key](bool on) { write(key, on); });
    line->addWidget(sw);
    m_column->addWidget(row);
}

// Shows a number between min and max and stores it under the key. With isDouble the unit is px and
// the value is stored as a decimal; without it the unit is pt and the value is stored as a whole
// number.
void BlockConfigSheet::slider(const QString &caption, const QString &key, double min, double max, bool isDouble) {
    const JsonValue stored = m_copy.value(key);
    // A missing value, or one that is not a number, is shown at the lower end of the range.
    double value = min;
    if (stored.type() == JsonValue::Type::Integer || stored.type() == JsonValue::Type::Real) {
        // A whole-number slider shows a stored decimal rounded; any slider shows a value outside its
        // range at the nearer end. Nothing is written until the slider moves.
        value = isDouble ? stored.toDouble() : double(std::lround(stored.toDouble()));
    }
    // For the whole-number range 8 to 14, a stored 11.6 has become 12 by now and stays 12, while a
    // stored 30 is shown as 14.
    value = std::clamp(value, min, max);
    const SliderSteps steps = SliderSteps::over(min, max, 1, 100);
    auto *row = new DesignerSliderRow(caption, QString(), value, steps, isDouble ? QStringLiteral("px") : QStringLiteral("pt"), Palette::ink,
                                      nullptr);
    row->setObjectName(QStringLiteral("configSlider_") + key);
    // The slider counts steps, so its position is turned into a value before it is stored and
    // shown. The row is the context object, so the connection ends with the row when a rebuild
    // discards it.
    connect(row->slider(), &QSlider::valueChanged, row, [this, key, isDouble, row, steps](int i) {
        const double v = steps.valueAt(i);
        if (isDouble) write(key, v);
        else write(key, qint64(std::lround(v)));
        row->setValue(v);
    });
    m_column->addWidget(row);
}

// One chip for each value, exactly one of which is stored under the key. The two lists run in
// parallel and must have the same length, as captions are looked up by the index of the value.
void BlockConfigSheet::chipGroup(const QString &key, const QStringList &values, const QStringList &captions) {
    const JsonValue stored = m_copy.value(key);
    // A missing value, or one that is not a string, highlights the first chip without storing it,
    // so the first entry must be the choice that other code assumes as default. A stored string
    // that is not in the list highlights no chip.
    const QString current = stored.type() == JsonValue::Type::String ? stored.toString() : values.first();
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("configChips_") + key);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    for (int i = 0; i < values.size(); ++i) {
        const QString value = values.at(i);
        // The callback belongs to a chip inside the body that is about to be replaced, hence
        // rebuildLater() and not rebuild(). The rebuild moves the highlight and, for the QR
        // choices, brings in the controls that go with the new value.
        auto *chip = new DesignerChip(captions.at(i), value == current, [this, key, value] {
            write(key, value);
            rebuildLater();
        });
        chip->setObjectName(QStringLiteral("configChip_") + key + QLatin1Char('_') + value);
        chip->setAccent(Palette::ink);
        row->addWidget(chip);
    }
    row->addStretch(1);
    m_column->addWidget(strip);
}

void BlockConfigSheet::alignPicker(const QString &title) {
    label(title);
    chipGroup(QStringLiteral("align"), {QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right")},
              {QStringLiteral("Trái"), QStringLiteral("Giữa"), QStringLiteral("Phải")});
}

// The style must end with a semicolon, since further declarations are appended to it.
void BlockConfigSheet::notice(const QString &text, const QString &style) {
    auto *box = new QLabel(text);
    box->setObjectName(QStringLiteral("configNotice"));
    box->setWordWrap(true);
    box->setStyleSheet(style + QStringLiteral(" border-radius:8px; padding:10px; " THEME_FONT(LABEL)));
    m_column->addWidget(box);
}

void BlockConfigSheet::imageRow(const QString &icon, const QString &title, const QString &key, const QString &chosen,
                                const QString &none, int maxWidth) {
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("configImageRow_") + key);
    // The selector by object name keeps the background and border on the frame; without it the
    // labels inside would take them on too.
    row->setStyleSheet(QStringLiteral("#configImageRow_%1 { background:" THEME_NEUTRAL_FILL_LIGHT "; border:1px solid " THEME_NEUTRAL_BORDER "; border-radius:10px; }").arg(key));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(10);
    line->addWidget(new MaterialIconView(icon, Palette::ink, 26));
    auto *texts = new QVBoxLayout;
    auto *t = new QLabel(title);
    t->setStyleSheet(QStringLiteral("font-weight:700; " THEME_FONT(LABEL) " color:" THEME_NEUTRAL_INK "; border:none;"));
    texts->addWidget(t);
    // Only an embedded image counts as chosen. Any other text under the key, such as a file path,
    // is shown as no image.
    auto *state = new QLabel(text(key).startsWith(QLatin1String("data:image")) ? chosen : none);
    state->setObjectName(QStringLiteral("configImageState_") + key);
    state->setStyleSheet(QStringLiteral(THEME_FONT(SMALL) " color:" THEME_NEUTRAL_TEXT "; border:none;"));
    texts->addWidget(state);
    line->addLayout(texts, 1);
    auto *pick = new QPushButton(QStringLiteral("Chọn ảnh"));
    pick->setObjectName(QStringLiteral("configPick_") + key);
    pick->setCursor(Qt::PointingHandCursor);
    pick->setStyleSheet(QStringLiteral("QPushButton { background:" THEME_INK "; color:white; font-weight:700; border:none; border-radius:8px;"
                                       " padding:8px 14px; }"));
    connect(pick, &QPushButton::clicked, this, [this, key, maxWidth] { pickImage(key, maxWidth); });
    line->addWidget(pick);
    m_column->addWidget(row);
}

// Shows the controls for the chosen source and, within VietQR, for the chosen mode. Values
// belonging to a choice that is not shown stay in m_copy, so switching back finds them again. With
// nothing stored the path is vietqr, then static, then dynamic, matching the first chip of each
// group.
void BlockConfigSheet::qrControls() {
    const InstallationSettings &settings = appServices(m_container).settings();
    label(QStringLiteral("Nguồn mã QR"));
    chipGroup(QStringLiteral("qrSource"), {QStringLiteral("vietqr"), QStringLiteral("custom_image")},
              {QStringLiteral("VietQR Tự động"), QStringLiteral("Tải ảnh QR lên")});
    const JsonValue source = m_copy.value(QStringLiteral("qrSource"));
    // The tests here and for "mode" and "qrType" below name the second chip's value, so anything
    // missing or unknown falls to the first choice, as in chipGroup().
    const bool custom = source.type() == JsonValue::Type::String && source.toString() == QLatin1String("custom_image");
    if (!custom) {
        label(QStringLiteral("Chế độ QR"));
        chipGroup(QStringLiteral("mode"), {QStringLiteral("static"), QStringLiteral("sepay")},
                  {QStringLiteral("VietQR Tĩnh (Miễn phí)"), QStringLiteral("SePay API (Tự động confirm)")});
        const JsonValue modeValue = m_copy.value(QStringLiteral("mode"));
        const bool sepay = modeValue.type() == JsonValue::Type::String && modeValue.toString() == QLatin1String("sepay");
        if (!sepay) {
            label(QStringLiteral("Thông tin tài khoản"));
            label(QStringLiteral("Ngân hàng"), true);
            auto *banks = new QComboBox;
            banks->setObjectName(QStringLiteral("configBank"));
            const JsonValue binValue = m_copy.value(QStringLiteral("bankBin"));
            // The fallback is only selected in the list; bankBin is not written until the user
            // picks an entry.
            const QString bin = binValue.type() == JsonValue::Type::String ? binValue.toString() : QStringLiteral("970422");
            // An unlisted BIN stays visible as its digits until another bank is chosen.
            if (!VietQrService::findByBin(bin)) banks->addItem(bin, bin);
            const QFontMetrics fm(banks->font());
            for (const VietQrBank &bank : VietQrService::banks())
                banks->addItem(fm.elidedText(bank.name + QStringLiteral(" — ") + bank.shortName, Qt::ElideRight, 320), bank.bin);
            banks->setCurrentIndex(banks->findData(bin));
            // activated fires for a choice made by the user, not for setCurrentIndex above. The
            // BIN comes from the item's data because the visible text may be shortened.
            connect(banks, &QComboBox::activated, this, [this, banks](int i) { write(QStringLiteral("bankBin"), banks->itemData(i).toString()); });
            m_column->addWidget(banks);
            textField(QStringLiteral("Số tài khoản"), QStringLiteral("accountNo"), QStringLiteral("VD: 01234567890"));
            textField(QStringLiteral("Tên chủ TK (IN HOA)"), QStringLiteral("accountName"), QStringLiteral("VD: NGUYEN VAN A"));
            label(QStringLiteral("Loại VietQR"));
            chipGroup(QStringLiteral("qrType"), {QStringLiteral("dynamic"), QStringLiteral("static_amount")},
                      {QStringLiteral("QR Động (Có sẵn số tiền)"), QStringLiteral("QR Tĩnh (Không số tiền)")});
            const JsonValue type = m_copy.value(QStringLiteral("qrType"));
            const bool fixed = type.type() == JsonValue::Type::String && type.toString() == QLatin1String("static_amount");
            notice((fixed ? QStringLiteral("ℹ️ QR Tĩnh: Chỉ chứa thông tin tài khoản. Khách hàng phải tự nhập số tiền khi chuyển khoản.")
                          : QStringLiteral("⚡ QR Động: Tự động điền số tiền hoá đơn & nội dung. Khách chỉ cần quét & xác nhận.")) +
                       QStringLiteral("\n\n🔗 Đăng ký hoặc tạo mã QR nhanh tại: ") + settings.vietQrSiteUrl(),
                   QStringLiteral("background:" THEME_INFO_FAINT "; color:" THEME_QUICK_NOTES_ACCENT ";"));
        } else {
            label(QStringLiteral("SePay API Key"), true);
            if (!m_sepay) {
                // Created once and reused. Its text goes to m_sepayKey, not through write(), so a
                // typed key never enters m_copy.
                m_sepay = new QLineEdit(m_sepayKey);
                m_sepay->setEchoMode(QLineEdit::Password);
                // textEdited reports typing only. The setText in loadSepayKey() therefore does not
                // mark the key as touched, and done() won't store again what was merely loaded.
                connect(m_sepay, &QLineEdit::textEdited, this, [this](const QString &t) {
                    m_sepayKey = t;
                    m_sepayTouched = true;
                });
            }
            m_sepay->setObjectName(QStringLiteral("configSepayKey"));
            m_sepay->setPlaceholderText(QStringLiteral("Lấy tại ") + settings.sepaySiteUrl());
            m_sepay->setStyleSheet(QStringLiteral("QLineEdit { ") + fieldStyle() + QStringLiteral(" }"));
            m_column->addWidget(m_sepay);
            notice(QStringLiteral("✅ Tự động xác nhận thanh toán khi khách quét. Cần đăng ký tại ") + settings.sepaySiteUrl(),
                   QStringLiteral("background:" THEME_GAIN_TINT "; color:" THEME_GAIN_DARK ";"));
        }
    } else {
        imageRow(QStringLiteral("qr_code"), QStringLiteral("Chọn ảnh QR từ thiết bị"), QStringLiteral("qrImagePath"),
                 QStringLiteral("Đã chọn ảnh QR tải lên"), QStringLiteral("Chưa có ảnh QR"), kQrImageMaxWidth);
    }
    label(QStringLiteral("Hiển thị"));
    chipGroup(QStringLiteral("size"), {QStringLiteral("small"), QStringLiteral("medium"), QStringLiteral("large")},
              {QStringLiteral("Nhỏ"), QStringLiteral("Vừa"), QStringLiteral("Lớn")});
    textField(QStringLiteral("Chú thích QR"), QStringLiteral("label"), QStringLiteral("Quét để thanh toán"));
    toggle(QStringLiteral("Hiện chú thích"), QStringLiteral("showLabel"));
}

void BlockConfigSheet::pickImage(const QString &key, int maxWidth) {
    detach(runPick(this, m_container.read(blockImagePickerProvider), key, maxWidth), QStringLiteral("BlockConfig"));
}

// Static and with its arguments by value, because the sheet may be gone by the time the picker
// returns: the coroutine holds its own copies, and the shared pointer keeps the picker alive
// meanwhile.
QCoro::Task<> BlockConfigSheet::runPick(QPointer<BlockConfigSheet> self, std::shared_ptr<ImagePicker> picker, QString key,
                                        int maxWidth) {
    const AwaitGuard guard(self);
    if (!picker) co_return;
    const std::optional<PickedFile> picked = co_await picker->pickImage(ImagePicker::Source::Gallery, 90);
    // The sheet must be checked before anything is done with it after the wait. An empty result
    // leaves the earlier image as it was.
    if (!guard || !self->stillShown() || !picked) co_return;
    const std::optional<QByteArray> bytes = picked->readBytes();
    if (!bytes) co_return;
    const QString url = pngDataUrl(*bytes, maxWidth);
    if (url.isEmpty()) co_return;
    // Written before the rebuild, since imageRow() reads the copy to decide which state text to
    // show.
    self->write(key, url);
    self->rebuild();
}

// Fetches the store's key for the QR block. The container is used only before the wait; afterwards
// the coroutine touches nothing but the sheet, and that only once the guard has confirmed it still
// exists.
QCoro::Task<> BlockConfigSheet::loadSepayKey(QPointer<BlockConfigSheet> self, ProviderContainer *container) {
    const AwaitGuard guard(self);
    const std::optional<QString> store = container->notifier(billTemplateProvider).storeId();
    if (!store) co_return;
    std::shared_ptr<CredentialStore> credentials = appServices(*container).credentialsPtr();
    const QString entry = BillBlockTemplate::sepayKeyCredentialKey(*store);
    std::optional<QString> key;
    try {
        key = co_await credentials->read(entry);
    } catch (...) {
        // A failed read is treated like a missing key: the field stays empty and the rest of the
        // sheet keeps working.
        co_return;
    }
    // What the user typed during the wait wins over the stored key.
    if (!guard || !key || self->m_sepayTouched) co_return;
    self->m_sepayKey = *key;
    // The field exists only if the SePay controls have been built. If they come later, they start
    // from m_sepayKey, set just above.
    if (self->m_sepay) self->m_sepay->setText(*key);
}

// Passes the edits on and closes the sheet. The credential store is touched only for a QR block
// whose config still carries a key or whose key field was edited; a key that was only loaded is
// left alone.
void BlockConfigSheet::done() {
    JsonObject copy = m_copy;
    const bool keyInConfig = !m_copy.value(kSepayKey).toString().isEmpty();
    if (m_type == BillBlockType::qrCode && (keyInConfig || m_sepayTouched)) {
        // The key lives in protected storage, never in the template that every device syncs.
        const std::optional<QString> store = m_container.notifier(billTemplateProvider).storeId();
        if (store) {
            std::shared_ptr<CredentialStore> credentials = appServices(m_container).credentialsPtr();
            const QString entry = BillBlockTemplate::sepayKeyCredentialKey(*store);
            const QString key = m_sepayKey;
            // Failures are reported on the parent where there is one, because the sheet itself
            // closes before a slow write may end.
            QPointer<QWidget> anchor(parentWidget() ? parentWidget() : this);
            // The lambda captures nothing and takes everything as parameters: those are copied
            // into the coroutine and outlive the wait, whereas captures would vanish with the
            // temporary lambda.
            detach(
                [](std::shared_ptr<CredentialStore> credentials, QString entry, QString key, QPointer<QWidget> anchor) -> QCoro::Task<> {
                    try {
                        // An emptied field removes the stored entry, so clearing the text is how
                        // the user deletes the key.
                        if (key.isEmpty()) co_await credentials->remove(entry);
                        else co_await credentials->write(entry, key);
                    } catch (const std::exception &e) {
                        if (anchor) SnackBar::show(anchor, QStringLiteral("Lưu thất bại: ") + errorText(e), SnackBar::Kind::Error);
                    }
                }(credentials, entry, key, anchor),
                QStringLiteral("BlockConfig"));
        }
        // Only the text of the key is taken out; the entry itself stays in the config. A config
        // that never had the entry doesn't gain one.
        if (copy.contains(kSepayKey)) copy.insert(kSepayKey, QString());
    }
    // Until this call the edits exist in m_copy alone. It does not wait for the credential write
    // started above.
    m_container.notifier(billTemplateProvider).updateBlock(m_blockId, copy);
    closeSheet();
}
