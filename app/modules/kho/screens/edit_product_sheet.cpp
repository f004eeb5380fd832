/*
 * Builds and runs the bottom sheet that adds a product, or edits one when a StockItem is passed
 * in. The constructor copies the product into plain members, builds the sections from top to
 * bottom, then starts the loads for stored categories and topping links. Taps change those members
 * first and then call the refresh methods, which redraw chips, labels and visibility from them.
 * Saving validates name and price, uploads a picked picture, gathers members and field texts into
 * ProductFormValues and awaits the caller's callback. The sheet can go away during a wait, so a
 * coroutine that uses members after one checks its AwaitGuard first.
 */
#include "modules/kho/screens/edit_product_sheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtDebug>

#include "core/services/custom_category_store.h"
#include "core/services/platewise_client.h"
#include "core/services/product_image_service.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "core/utils/number_input.h"
#include "modules/kho/screens/platewise_picker_sheet.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/product_form_field.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/status_message.h"
#include "shared/widgets/toggle_switch.h"

namespace {

using namespace std::chrono_literals;


// The category that makes the sell price optional. The price validator and the price label compare
// m_category with it, so it has to stay equal to the last entry of kFixedCategoryChips.
const QString kIngredient = QStringLiteral("Nguyên liệu");
// Serves as the chip's caption, as the value m_category takes when topping mode is turned on, and
// as the key by which categoryChip finds that chip.
const QString kTopping = QStringLiteral("Topping");

// Shown in this order before the custom ones, with no close button. Topping is left out because
// its chip switches a mode as well as a category.
const QStringList kFixedCategoryChips{QStringLiteral("Đồ ăn"), QStringLiteral("Đồ uống"), QStringLiteral("Tráng miệng"),
                                      QStringLiteral("Combo"), QStringLiteral("Nguyên liệu")};
// A product whose unit is not in this list opens with no unit chip lit, yet m_selectedUnit still
// holds that unit and save sends it back unchanged.
const QStringList kUnits{QStringLiteral("phần"), QStringLiteral("ly"),  QStringLiteral("tô"),  QStringLiteral("cái"),
                         QStringLiteral("hộp"),  QStringLiteral("lon"), QStringLiteral("chai"), QStringLiteral("gói"),
                         QStringLiteral("kg"),   QStringLiteral("g"),   QStringLiteral("ml"),  QStringLiteral("lít")};
// Replaces kUnits while topping mode is on. The two lists overlap in part: "phần", "ml" and "g"
// are in both, "viên" is only here.
const QStringList kToppingUnits{QStringLiteral("viên"), QStringLiteral("phần"), QStringLiteral("ml"),
                                QStringLiteral("g"),    QStringLiteral("muỗng"), QStringLiteral("thìa")};

// One row per station chip. The code is what a tap stores and what m_stationChips is keyed by; the
// alias only helps to light the chip for a product that still carries it.
struct Station {
    QString label;
    QString code;
    QString alias;  // an older code shown as the same station
    QString glyph;
};
const QList<Station> kStations{{QStringLiteral("Bếp Nóng"), QStringLiteral("bep_nong"), QStringLiteral("nong"), QStringLiteral("🔥")},
                               {QStringLiteral("Bếp Bar"), QStringLiteral("bep_bar"), QStringLiteral("bar"), QStringLiteral("🍹")},
                               {QStringLiteral("Thu Ngân"), QStringLiteral("thu_ngan"), QString(), QStringLiteral("🧾")}};

// The label belongs to parent, so a caller may put it straight into a layout without keeping the
// pointer.
QLabel *sectionLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(TextSize::label);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT_MID "; background: transparent;"));
    return label;
}

// The edit mode's text of a whole price: the nearest whole number when above 0, else nothing.
QString positiveWholeText(Decimal value) { return value > 0 ? QString::number(value.roundToWhole()) : QString(); }
// Of an amount that may have a fraction (cost, minimum stock): its shortest text when above 0.
QString exactText(Decimal value) { return value > 0 ? value.toString() : QString(); }

// One colour gives both parts of the look: %1 is the fill made by cssRgbaByte, %2 the text colour
// as a hex name. The disabled rule comes second and overrides the text colour only.
QPushButton *imageButton(const QString &glyph, const QString &text, const QColor &color, QWidget *parent) {
    auto *button = new QPushButton(glyph + QStringLiteral("  ") + text, parent);
    button->setFixedHeight(36);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; background: %1; color: %2; border: none; "
                                         "border-radius: 10px; font-weight: 600; " THEME_FONT(LABEL) " padding: 0 10px; }"
                                         "QPushButton:disabled { color: " THEME_NEUTRAL_HINT "; }")
                              .arg(cssRgbaByte(color, 28), color.name()));
    return button;
}

}  // namespace

// The order in the body matters: members get their opening values before a build method reads
// them, and the loads start last because they redraw widgets the build methods create. Services,
// product and callbacks are moved into members, so the body must read the members and not those
// parameters.
EditProductSheet::EditProductSheet(EditProductSheetServices services, std::optional<StockItem> product,
                                   QStringList existingCategories, OnSave onSave, OnDelete onDelete, QWidget *parent)
    : SheetPanel(parent), m_services(std::move(services)), m_product(std::move(product)), m_onSave(std::move(onSave)),
      m_onDelete(std::move(onDelete)) {
    setObjectName(QStringLiteral("mvEditProductSheet"));
    // Without a client m_images stays null. pickImage then does nothing, and save reports the
    // missing connection if there are picked bytes to upload.
    if (m_services.client)
        m_images = std::make_shared<ProductImageService>(*m_services.client, m_services.picker, m_services.uuid);

    // Opening state.
    m_selectedUnit = QStringLiteral("phần");
    m_toppingUnit = QStringLiteral("viên");
    m_stationCode = QStringLiteral("bep_nong");
    m_conversionUnitValue = QStringLiteral("ml");
    // Kept in a local because m_rate does not exist until buildConversion has run.
    QString rateText = QStringLiteral("385");
    if (m_product) {
        const StockItem &p = *m_product;
        // An empty m_category stands for "no category", so a product without one opens with no
        // category chip lit.
        m_category = p.category.value_or(QString());
        if (!p.unit.isEmpty()) m_selectedUnit = p.unit;
        m_isTopping = p.isTopping;
        if (!p.toppingUnit.isEmpty()) m_toppingUnit = p.toppingUnit;
        if (!p.stationCode.isEmpty()) m_stationCode = p.stationCode;
        // There is no separate flag for the conversion; a rate above 0 means it is on. A product
        // with rate 0 opens with the switch off and 385 waiting in the hidden field, one with rate
        // 330 opens with it on and 330 filled in.
        m_hasConversion = p.conversionRate > 0;
        if (m_hasConversion) rateText = p.conversionRate.toString();
        if (!p.conversionUnit.isEmpty()) m_conversionUnitValue = p.conversionUnit;
        m_currentImageUrl = p.imageUrl;
        // These three texts are remembered as shown. The price validator and save compare the
        // fields with them to tell an edited field from an untouched one.
        m_openPriceText = positiveWholeText(p.sellPrice);
        m_openCostText = exactText(p.costPrice);
        m_openMinStockText = exactText(p.minStock);
    }
    // Repeated names are dropped and the first occurrence sets the order of the chips.
    for (const QString &c : existingCategories)
        if (!m_customCategories.contains(c)) m_customCategories << c;
    // The product's own category needs a chip even when the caller's list lacks it, or the user
    // could neither see it selected nor tap it off. Built-in names are kept out of the custom
    // list, whose chips can be closed.
    if (!m_category.isEmpty() && !kBuiltInCategories.contains(m_category) && !m_customCategories.contains(m_category))
        m_customCategories << m_category;

    setDraggable(0.92, 0.5, 0.95);
    // The call order is the order on screen and also a dependency: buildCategories ends in
    // refreshCategories, which relabels m_price, so buildFields has to run before it. In the same
    // way m_rate can take its text only after buildConversion.
    buildHeader();
    buildImageSection();
    buildFields();
    buildStations();
    buildCategories();
    buildUnits();
    buildConversion();
    buildToppingSection();
    buildButtons();
    m_rate->setText(rateText);
    // Takes up spare height at the bottom, so the sections stay together at the top.
    column()->addStretch(1);

    // Has to follow the build calls, since a non-empty store redraws the category row.
    loadPersistedCustomCategories();
    // A topping needs the main products it can be attached to, another product needs the toppings
    // attached to it for the banner's count. A new product loads neither until the Topping chip is
    // tapped. The tasks are not awaited here: each runs to its first wait and goes on from the
    // event loop.
    if (m_product) {
        if (m_product->isTopping) loadMainProductsForTopping();
        else loadToppingData();
    }
}

EditProductSheet::~EditProductSheet() = default;

// --- Building ---------------------------------------------------------------------------

void EditProductSheet::buildHeader() {
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *glyph = new QLabel(isEditMode() ? QStringLiteral("✏️") : QStringLiteral("➕"), this);
    QFont gf = glyph->font();
    gf.setPixelSize(TextSize::headline);
    glyph->setFont(gf);
    row->addWidget(glyph);
    auto *title = new QLabel(isEditMode() ? QStringLiteral("Sửa sản phẩm") : QStringLiteral("Thêm sản phẩm mới"), this);
    title->setObjectName(QStringLiteral("mvEditProductTitle"));
    QFont tf = title->font();
    tf.setPixelSize(TextSize::heading);
    tf.setBold(true);
    title->setFont(tf);
    row->addWidget(title);
    row->addStretch(1);
    if (isEditMode()) {
        m_productName = new QLabel(this);
        // Set before the text, so that a name containing markup, such as "<b>Trà</b>", appears
        // letter for letter instead of being rendered.
        m_productName->setTextFormat(Qt::PlainText);
        m_productName->setText(m_product->name);
        m_productName->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT "; " THEME_FONT(LABEL)));
        row->addWidget(m_productName);
    }
    column()->addLayout(row);
}

// Stacks three widgets of 90 by 90 in one box: the picture, the placeholder and a transparent
// button. The button is created last and so lies on top and receives the taps. refreshImageSection
// later decides which of the other two is visible.
void EditProductSheet::buildImageSection() {
    column()->addWidget(sectionLabel(QStringLiteral("Ảnh sản phẩm"), this));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);

    auto *previewBox = new QWidget(this);
    previewBox->setFixedSize(90, 90);
    m_preview = new NetworkImage(previewBox);
    m_preview->setObjectName(QStringLiteral("mvProductPreview"));
    m_preview->setGeometry(0, 0, 90, 90);
    m_preview->setCursor(Qt::PointingHandCursor);
    m_previewPlaceholder = new QLabel(QStringLiteral("📷\nThêm ảnh"), previewBox);
    m_previewPlaceholder->setAlignment(Qt::AlignCenter);
    m_previewPlaceholder->setGeometry(0, 0, 90, 90);
    m_previewPlaceholder->setStyleSheet(QStringLiteral("QLabel { background: " THEME_NEUTRAL_FILL "; border: 1px dashed " THEME_NEUTRAL_BORDER_STRONG "; "
                                                       "border-radius: 12px; color: " THEME_NEUTRAL_TEXT "; " THEME_FONT(SMALL) " }"));
    // A tap on the empty box opens the library, as the button does.
    auto *previewTap = new QPushButton(previewBox);
    previewTap->setObjectName(QStringLiteral("mvProductPreviewTap"));
    previewTap->setGeometry(0, 0, 90, 90);
    previewTap->setFlat(true);
    previewTap->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; padding: 0; background: transparent; border: none; }"));
    // The condition is tested at each tap: while there is a picture the box does nothing, and
    // after clearImage it opens the library again.
    connect(previewTap, &QPushButton::clicked, this, [this] {
        if (!m_pickedBytes && !m_currentImageUrl) pickImage(ImagePicker::Source::Gallery);
    });
    row->addWidget(previewBox, 0, Qt::AlignTop);

    auto *side = new QVBoxLayout;
    side->setSpacing(8);
    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(8);
    m_galleryButton = imageButton(QStringLiteral("🖼"), QStringLiteral("Thư viện"), Palette::quickNotesAccent, this);
    m_galleryButton->setObjectName(QStringLiteral("mvImageGallery"));
    m_cameraButton = imageButton(QStringLiteral("📷"), QStringLiteral("Camera"), Palette::teal, this);
    m_cameraButton->setObjectName(QStringLiteral("mvImageCamera"));
    pickers->addWidget(m_galleryButton);
    pickers->addWidget(m_cameraButton);
    side->addLayout(pickers);
    // The returned task is dropped. A QCoro task starts at once and runs on without an owner,
    // which is why pickImage checks by itself whether the sheet is still there.
    connect(m_galleryButton, &QPushButton::clicked, this, [this] { pickImage(ImagePicker::Source::Gallery); });
    connect(m_cameraButton, &QPushButton::clicked, this, [this] { pickImage(ImagePicker::Source::Camera); });

    m_searchButton = imageButton(QStringLiteral("🔍"), QStringLiteral("Tìm ảnh từ Platewise"), Palette::hot, this);
    m_searchButton->setObjectName(QStringLiteral("mvImageSearch"));
    connect(m_searchButton, &QPushButton::clicked, this, [this] { generateWithAI(); });
    side->addWidget(m_searchButton);
    m_searchingBar = new QWidget(this);
    // As high as the search button it takes turns with, so the sections below do not move when a
    // search starts or ends.
    m_searchingBar->setFixedHeight(36);
    auto *bar = new QHBoxLayout(m_searchingBar);
    bar->setContentsMargins(10, 0, 10, 0);
    auto *ring = new QProgressBar(m_searchingBar);
    // A range from 0 to 0 makes Qt draw a moving busy bar without a percentage.
    ring->setRange(0, 0);
    ring->setFixedSize(60, 6);
    ring->setTextVisible(false);
    bar->addWidget(ring);
    auto *searching = new QLabel(QStringLiteral("Đang tìm..."), m_searchingBar);
    searching->setStyleSheet(QStringLiteral("color: " THEME_HOT "; font-weight: 600; " THEME_FONT(LABEL)));
    bar->addWidget(searching, 1);
    m_searchingBar->setStyleSheet(QStringLiteral("background: " THEME_HOT_TINT "; border-radius: 10px;"));
    side->addWidget(m_searchingBar);

    m_clearImage = new QPushButton(QStringLiteral("✕ Xoá ảnh"), this);
    m_clearImage->setObjectName(QStringLiteral("mvImageClear"));
    m_clearImage->setFlat(true);
    m_clearImage->setCursor(Qt::PointingHandCursor);
    m_clearImage->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; padding: 0 4px; color: " THEME_DANGER "; border: none; background: transparent; "
                                               "" THEME_FONT(SMALL) " text-align: left; }"));
    connect(m_clearImage, &QPushButton::clicked, this, &EditProductSheet::clearImage);
    side->addWidget(m_clearImage, 0, Qt::AlignLeft);
    row->addLayout(side, 1);
    column()->addLayout(row);

    // Sits under the picture but serves the whole sheet: upload and save failures appear here too.
    m_error = new StatusMessage(this);
    m_error->setObjectName(QStringLiteral("mvEditProductError"));
    m_error->setColor(Palette::danger);
    m_error->setPixelSize(TextSize::label);
    column()->addWidget(m_error);
    // The stored picture is requested once, here. Later refreshes only show or hide m_preview and
    // do not load it again.
    if (m_currentImageUrl) m_preview->load(m_services.imageHttp, *m_currentImageUrl);
    // Touches the preview, the buttons, the searching bar and m_error, so it has to come after all
    // of them have been created.
    refreshImageSection();
}

// A validator returns the message to show, or an empty string when the text is fine; save runs
// them through validate(). Cost and minimum stock have no validator, so text there that cannot be
// read does not stop a save but falls back to Decimal().
void EditProductSheet::buildFields() {
    m_name = new ProductFormField(QStringLiteral("Tên sản phẩm *"), QStringLiteral("🏷"), Palette::quickNotesAccent, this);
    m_name->setObjectName(QStringLiteral("mvProductName"));
    // Trimmed as in save, so a name made of spaces is refused instead of being stored as an empty
    // one.
    m_name->setValidator([](const QString &text) {
        return text.trimmed().isEmpty() ? QStringLiteral("Vui lòng nhập tên") : QString();
    });
    if (m_product) m_name->setText(m_product->name);
    column()->addWidget(m_name);

    auto *prices = new QHBoxLayout;
    prices->setSpacing(10);
    m_price = new ProductFormField(QStringLiteral("Giá bán (đ) *"), QStringLiteral("💰"), Palette::positive, this);
    m_price->setObjectName(QStringLiteral("mvProductPrice"));
    m_price->setNumeric();
    m_price->setText(m_openPriceText);
    // Reads m_category when it runs, so a change of category changes the rule without a new
    // validator: an ingredient may have no sell price.
    m_price->setValidator([this](const QString &) {
        if (m_category == kIngredient) return QString();
        Decimal price = readPriceText(m_price->text()).value_or(Decimal());
        // An untouched field is judged by the stored price, the same number save will send. A
        // stored 0.4 opens as "0"; reading that text would fail the test, while the stored 0.4
        // passes it.
        if (m_product && m_price->text() == m_openPriceText) price = m_product->sellPrice;
        return price > 0 ? QString() : QStringLiteral("Giá > 0");
    });
    m_cost = new ProductFormField(QStringLiteral("Giá vốn (đ)"), QStringLiteral("💵"), Palette::hot, this);
    m_cost->setObjectName(QStringLiteral("mvProductCost"));
    m_cost->setNumeric();
    m_cost->setText(m_openCostText);
    prices->addWidget(m_price, 1);
    prices->addWidget(m_cost, 1);
    column()->addLayout(prices);

    m_minStock = new ProductFormField(QStringLiteral("Tồn tối thiểu (cảnh báo)"), QStringLiteral("⚠️"), Palette::stockAccent, this);
    m_minStock->setObjectName(QStringLiteral("mvProductMinStock"));
    m_minStock->setNumeric();
    m_minStock->setText(m_openMinStockText);
    column()->addWidget(m_minStock);
}

// Station chips are made once and kept; unlike the category and unit rows they are not rebuilt,
// refreshStations only moves the selection.
void EditProductSheet::buildStations() {
    column()->addWidget(sectionLabel(QStringLiteral("Bộ phận chế biến"), this));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    for (const Station &s : kStations) {
        auto *chip = new ChoiceChip(s.label, Palette::quickNotesAccent, this);
        chip->setShape(ChoiceChip::Shape::Tile);
        chip->setGlyph(s.glyph);
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        chip->setObjectName(QStringLiteral("mvStation_") + s.code);
        const QString code = s.code;
        connect(chip, &QAbstractButton::clicked, this, [this, code] {
            // A tap stores the row's code, never its alias: a product opened with "bar" lights Bếp
            // Bar and, once that chip is tapped, is saved with "bep_bar". Tapping the lit chip
            // again does not unselect it, so some station code stays set.
            m_stationCode = code;
            refreshStations();
        });
        row->addWidget(chip, 1);
        m_stationChips.insert(s.code, chip);
    }
    column()->addLayout(row);
    refreshStations();
}

void EditProductSheet::buildCategories() {
    column()->addWidget(sectionLabel(QStringLiteral("Danh mục"), this));
    auto *box = new QWidget(this);
    // The row starts empty and refreshCategories fills it, so the first drawing and the later ones
    // share one path.
    m_categoryRow = new FlowLayout(box);
    column()->addWidget(box);
    refreshCategories();
}

void EditProductSheet::buildUnits() {
    // Created without text, as refreshUnits writes the caption that fits the current mode.
    m_unitLabel = sectionLabel(QString(), this);
    column()->addWidget(m_unitLabel);
    auto *box = new QWidget(this);
    m_unitRow = new FlowLayout(box);
    column()->addWidget(box);
    refreshUnits();
}

// The switch shows or hides the line with the rate but leaves its contents alone, so turning it
// off and on again brings back the number typed before.
void EditProductSheet::buildConversion() {
    m_conversionBox = new QWidget(this);
    m_conversionBox->setObjectName(QStringLiteral("mvConversionBox"));
    m_conversionBox->setStyleSheet(QStringLiteral("QWidget#mvConversionBox { background: " THEME_VIOLET_FAINT "; border-radius: 14px; }"));
    auto *box = new QVBoxLayout(m_conversionBox);
    box->setContentsMargins(14, 12, 14, 12);
    auto *head = new QHBoxLayout;
    auto *scale = new QLabel(QStringLiteral("⚖️"), m_conversionBox);
    head->addWidget(scale, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Quy cách pha chế (Dung tích / Khối lượng)"), m_conversionBox);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight: 600; " THEME_FONT(LABEL) " color: " THEME_CONVERSION_TITLE ";"));
    auto *line = new QLabel(QStringLiteral("Dùng khi nguyên liệu bán theo lon/hộp nhưng công thức trừ theo ml/g"),
                            m_conversionBox);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral(THEME_FONT(SMALL) " color: " THEME_NEUTRAL_TEXT ";"));
    texts->addWidget(title);
    texts->addWidget(line);
    head->addLayout(texts, 1);
    m_conversionSwitch = new ToggleSwitch(m_conversionBox, Palette::stockAccent);
    m_conversionSwitch->setObjectName(QStringLiteral("mvConversionSwitch"));
    // Set before the signal is connected. Otherwise the opening value could run the handler, and
    // refreshConversion would use m_conversionLine and m_conversionLead before they exist.
    m_conversionSwitch->setChecked(m_hasConversion);
    connect(m_conversionSwitch, &ToggleSwitch::toggled, this, [this](bool on) {
        m_hasConversion = on;
        refreshConversion();
    });
    head->addWidget(m_conversionSwitch, 0, Qt::AlignTop);
    box->addLayout(head);

    m_conversionLine = new QWidget(m_conversionBox);
    auto *lineRow = new QHBoxLayout(m_conversionLine);
    lineRow->setContentsMargins(0, 8, 0, 0);
    m_conversionLead = new QLabel(m_conversionLine);
    m_conversionLead->setTextFormat(Qt::PlainText);
    lineRow->addWidget(m_conversionLead);
    m_rate = new QLineEdit(m_conversionLine);
    m_rate->setObjectName(QStringLiteral("mvConversionRate"));
    m_rate->setPlaceholderText(QStringLiteral("385"));
    m_rate->setFixedWidth(90);
    m_rate->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    lineRow->addWidget(m_rate);
    m_conversionUnit = new QComboBox(m_conversionLine);
    m_conversionUnit->setObjectName(QStringLiteral("mvConversionUnit"));
    // The first text is what the user reads, the second is the item data, the short unit that goes
    // into m_conversionUnitValue and is saved.
    m_conversionUnit->addItem(QStringLiteral("ml (mililit)"), QStringLiteral("ml"));
    m_conversionUnit->addItem(QStringLiteral("g (gram)"), QStringLiteral("g"));
    // findData gives -1 when no item has that unit. Passing -1 on would leave the box blank, so
    // the current item is then left alone.
    const int at = m_conversionUnit->findData(m_conversionUnitValue);
    if (at >= 0) m_conversionUnit->setCurrentIndex(at);
    connect(m_conversionUnit, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_conversionUnitValue = m_conversionUnit->itemData(index).toString(); });
    lineRow->addWidget(m_conversionUnit);
    lineRow->addStretch(1);
    box->addWidget(m_conversionLine);
    column()->addWidget(m_conversionBox);
    // Needs m_conversionLine and m_conversionLead, hence its place at the end.
    refreshConversion();
}

// Holds two views that are not shown together: for a topping, the title with a busy bar, the chips
// or a "none yet" note; for another product, a banner with the number of linked toppings.
// refreshToppingSection picks one of them, or hides the section.
void EditProductSheet::buildToppingSection() {
    m_toppingSection = new QWidget(this);
    auto *section = new QVBoxLayout(m_toppingSection);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    m_toppingTitle = sectionLabel(QStringLiteral("🍜 Gắn vào món"), m_toppingSection);
    section->addWidget(m_toppingTitle);
    auto *busy = new QProgressBar(m_toppingSection);
    busy->setRange(0, 0);
    busy->setFixedSize(80, 6);
    busy->setTextVisible(false);
    m_toppingBusy = busy;
    section->addWidget(busy);
    m_mainChipsBox = new QWidget(m_toppingSection);
    m_mainChips = new FlowLayout(m_mainChipsBox);
    section->addWidget(m_mainChipsBox);
    m_noMainProducts = new QLabel(QStringLiteral("Chưa có món chính nào trong kho"), m_toppingSection);
    m_noMainProducts->setStyleSheet(QStringLiteral("QLabel { background: " THEME_NEUTRAL_FILL_LIGHT "; border-radius: 10px; padding: 10px; "
                                                   "color: " THEME_NEUTRAL_TEXT "; }"));
    section->addWidget(m_noMainProducts);
    m_toppingBanner = new QLabel(m_toppingSection);
    m_toppingBanner->setObjectName(QStringLiteral("mvToppingBanner"));
    m_toppingBanner->setWordWrap(true);
    m_toppingBanner->setStyleSheet(QStringLiteral("QLabel { background: " THEME_INFO_FAINT "; border-radius: 10px; padding: 10px; "
                                                  "color: " THEME_QUICK_NOTES_ACCENT "; " THEME_FONT(LABEL) " }"));
    section->addWidget(m_toppingBanner);
    column()->addWidget(m_toppingSection);
    refreshToppingSection();
}

void EditProductSheet::buildButtons() {
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    // The button needs both a product to delete and a callback to do it. Since it may not exist,
    // setSaving tests m_delete before using it.
    if (isEditMode() && m_onDelete) {
        m_delete = new QPushButton(QStringLiteral("🗑  Xoá"), this);
        m_delete->setObjectName(QStringLiteral("mvProductDelete"));
        m_delete->setFixedHeight(52);
        m_delete->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; color: " THEME_DANGER "; border: 1.5px solid " THEME_DANGER "; border-radius: 14px; "
                                               "background: white; font-weight: 600; padding: 0 18px; }"
                                               "QPushButton:disabled { color: " THEME_DANGER_BORDER "; border-color: " THEME_DANGER_BORDER "; }"));
        connect(m_delete, &QPushButton::clicked, this, [this] { confirmDelete(); });
        row->addWidget(m_delete);
    }
    m_save = new PrimaryButton(isEditMode() ? QStringLiteral("Lưu thay đổi") : QStringLiteral("Thêm sản phẩm"),
                               isEditMode() ? Palette::quickNotesAccent : Palette::positive, this);
    m_save->setObjectName(QStringLiteral("mvProductSave"));
    m_save->setLeadingIcon(isEditMode() ? QStringLiteral("check") : QStringLiteral("add"));
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // Drops taps while a save is running, so one form is not sent twice.
        if (!m_saving) save();
    });
    row->addWidget(m_save, 1);
    column()->addLayout(row);
}

// --- Redrawing --------------------------------------------------------------------------

void EditProductSheet::refreshStations() {
    // The alias is compared only when it is not empty: Thu Ngân has none, and an empty station
    // code would otherwise light it. The lookup finds a chip for each row because buildStations
    // inserted one under the same code.
    for (const Station &s : kStations)
        m_stationChips.value(s.code)->setSelected(m_stationCode == s.code || (!s.alias.isEmpty() && m_stationCode == s.alias));
}

// Makes the whole row anew from m_category, m_isTopping and m_customCategories. Call it after
// those are up to date, and fetch chips again through categoryChip afterwards instead of keeping
// an earlier pointer.
void EditProductSheet::refreshCategories() {
    m_categoryRow->clear();
    m_categoryChips.clear();
    QWidget *box = m_categoryRow->parentWidget();
    for (const QString &name : kFixedCategoryChips) {
        auto *chip = new ChoiceChip(name, Palette::quickNotesAccent, box);
        chip->setSelected(m_category == name);
        connect(chip, &QAbstractButton::clicked, this, [this, name] { tapFixedCategory(name); });
        m_categoryRow->addWidget(chip);
        m_categoryChips.insert(name, chip);
    }
    // Kept in a member of its own and lit by m_isTopping, not by m_category: a topping may carry a
    // custom category and both chips are then lit.
    m_toppingChip = new ChoiceChip(kTopping, Palette::hot, box);
    m_toppingChip->setObjectName(QStringLiteral("mvToppingChip"));
    m_toppingChip->setGlyph(QStringLiteral("+"));
    m_toppingChip->setSelected(m_isTopping);
    connect(m_toppingChip, &QAbstractButton::clicked, this, &EditProductSheet::tapToppingChip);
    m_categoryRow->addWidget(m_toppingChip);
    for (const QString &name : m_customCategories) {
        auto *chip = new ChoiceChip(name, Palette::stockAccent, box);
        chip->setClosable(true);
        chip->setSelected(m_category == name);
        connect(chip, &QAbstractButton::clicked, this, [this, name] { tapCustomCategory(name); });
        // The lambda owns its copy of the name, so the argument stays valid while
        // removeCustomCategory takes the entry out of the list.
        connect(chip, &ChoiceChip::closeClicked, this, [this, name] { removeCustomCategory(name); });
        m_categoryRow->addWidget(chip);
        m_categoryChips.insert(name, chip);
    }
    auto *add = new ChoiceChip(QStringLiteral("Thêm"), Palette::positive, box);
    add->setObjectName(QStringLiteral("mvAddCategoryChip"));
    add->setGlyph(QStringLiteral("+"));
    connect(add, &QAbstractButton::clicked, this, [this] { addCustomCategory(); });
    m_categoryRow->addWidget(add);
    // The sell price's label and rule follow the category.
    m_price->setLabel(m_category == kIngredient ? QStringLiteral("Giá bán (đ) — không bắt buộc")
                                                : QStringLiteral("Giá bán (đ) *"));
    // The new chips may wrap into more or fewer lines, so the outer layout has to ask for the
    // height again.
    box->updateGeometry();
}

// Draws one of two lists, each with its own selected value, so switching topping mode on and off
// does not by itself lose either choice.
void EditProductSheet::refreshUnits() {
    m_unitRow->clear();
    m_unitChips.clear();
    m_unitLabel->setText(m_isTopping ? QStringLiteral("Đơn vị topping") : QStringLiteral("Đơn vị"));
    const QStringList &units = m_isTopping ? kToppingUnits : kUnits;
    const QString &selected = m_isTopping ? m_toppingUnit : m_selectedUnit;
    for (const QString &unit : units) {
        auto *chip = new ChoiceChip(unit, Palette::teal, m_unitRow->parentWidget());
        chip->setSelected(unit == selected);
        connect(chip, &QAbstractButton::clicked, this, [this, unit] {
            // A tap sets m_selectedUnit in both modes and m_toppingUnit only in topping mode.
            // Choosing "g" for a topping therefore sets both to "g", and "g" is still lit after
            // topping is turned off.
            m_selectedUnit = unit;
            if (m_isTopping) m_toppingUnit = unit;
            refreshUnits();
            // The conversion line begins with the selected unit, so it has to be rewritten as
            // well.
            refreshConversion();
        });
        m_unitRow->addWidget(chip);
        m_unitChips.insert(unit, chip);
    }
    m_unitRow->parentWidget()->updateGeometry();
}

// Changes visibility and the lead text only. A topping hides the whole box, but m_hasConversion
// and the typed rate remain, so the same line returns when topping is turned off.
void EditProductSheet::refreshConversion() {
    m_conversionBox->setVisible(!m_isTopping);
    m_conversionLine->setVisible(m_hasConversion);
    // With the unit "lon" this reads "1 lon =", followed by the rate field and the unit box, as in
    // 1 lon = 385 ml.
    m_conversionLead->setText(QStringLiteral("1 ") + m_selectedUnit + QStringLiteral(" ="));
}

// Bytes just picked or a stored address both count as a picture. The failure prefix is added only
// for display; m_errorText keeps the bare message, which is what errorText() returns.
void EditProductSheet::refreshImageSection() {
    const bool hasPicture = m_pickedBytes.has_value() || m_currentImageUrl.has_value();
    m_preview->setVisible(hasPicture);
    m_previewPlaceholder->setVisible(!hasPicture);
    m_clearImage->setVisible(hasPicture);
    m_searchButton->setVisible(!m_searching);
    m_searchingBar->setVisible(m_searching);
    m_error->setText(m_errorText.isEmpty() ? QString() : StatusMessage::failurePrefix() + m_errorText);
}

// Decides from the mode, the topping flags and m_loadingLinks what the section shows, then
// rebuilds the main product chips if they are in view.
void EditProductSheet::refreshToppingSection() {
    const bool chipsShown = isEditMode() && m_isTopping;
    // Looks at the stored flag as well as the current one. A product stored as a topping and now
    // switched off gets no banner, because its load fetched main products and not toppings.
    // isEditMode() stands first, since a new product has no m_product to read.
    const bool bannerShown = isEditMode() && !m_product->isTopping && !m_isTopping;
    m_toppingSection->setVisible(chipsShown || bannerShown);
    m_toppingTitle->setVisible(chipsShown);
    // While the chip view is on, exactly one of the next three is visible: the busy bar during a
    // load, then either the chips or the note for an empty list.
    m_toppingBusy->setVisible(chipsShown && m_loadingLinks);
    m_mainChipsBox->setVisible(chipsShown && !m_loadingLinks && !m_mainProducts.isEmpty());
    m_noMainProducts->setVisible(chipsShown && !m_loadingLinks && m_mainProducts.isEmpty());
    m_toppingBanner->setVisible(bannerShown);
    m_toppingBanner->setText(toppingBannerText());
    // Chips are not rebuilt while out of view; the next call that shows them makes them from the
    // current lists.
    if (!chipsShown) return;
    m_mainChips->clear();
    m_mainProductChips.clear();
    for (const MainProductRow &main : m_mainProducts) {
        const bool linked = m_linkedMainIds.contains(main.id);
        auto *chip = new ChoiceChip(main.name, Palette::hot, m_mainChipsBox);
        if (linked) chip->setGlyph(QStringLiteral("✓"));
        chip->setSelected(linked);
        const QString id = main.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] { toggleProductLink(id); });
        m_mainChips->addWidget(chip);
        m_mainProductChips.insert(id, chip);
    }
    m_mainChipsBox->updateGeometry();
}

// Three linked toppings give "💬 3 topping đang gắn" and the hint. The count is 0 until
// loadToppingData has filled m_linkedToppings.
QString EditProductSheet::toppingBannerText() const {
    return QStringLiteral("💬 ") + QString::number(m_linkedToppings.size()) +
           QStringLiteral(" topping đang gắn — Nhấn nút Topping trên thẻ để chỉnh");
}

QString EditProductSheet::errorText() const { return m_errorText; }

// An empty text removes the message. Everything else in the picture section is redrawn too, so
// generateWithAI can set m_searching first and let this call show both changes.
void EditProductSheet::setError(const QString &text) {
    m_errorText = text;
    refreshImageSection();
}

// Deleting is blocked during a save, so the two callbacks cannot be started side by side from this
// sheet. Each early end of a save that leaves the sheet open has to call this with false to bring
// the button back.
void EditProductSheet::setSaving(bool saving) {
    m_saving = saving;
    m_save->setLoading(saving);
    m_save->setText(saving ? QStringLiteral("Đang lưu...")
                           : (isEditMode() ? QStringLiteral("Lưu thay đổi") : QStringLiteral("Thêm sản phẩm")));
    if (m_delete) m_delete->setEnabled(!saving);
}

// The Topping chip is not in m_categoryChips and is answered first. A text without a chip gives
// null.
ChoiceChip *EditProductSheet::categoryChip(const QString &text) const {
    if (text == kTopping) return m_toppingChip;
    return m_categoryChips.value(text);
}
ChoiceChip *EditProductSheet::unitChip(const QString &text) const { return m_unitChips.value(text); }
ChoiceChip *EditProductSheet::stationChip(const QString &code) const { return m_stationChips.value(code); }
// Null until refreshToppingSection has drawn the chips, which takes edit mode, topping mode and a
// finished load.
ChoiceChip *EditProductSheet::mainProductChip(const QString &productId) const { return m_mainProductChips.value(productId); }

// --- Categories -------------------------------------------------------------------------

void EditProductSheet::tapFixedCategory(const QString &name) {
    // A second tap on the lit chip clears the category.
    if (m_category == name) {
        m_category.clear();
    } else {
        m_category = name;
        // A fixed category and topping mode exclude each other, so choosing one leaves the mode,
        // and the unit list, conversion box and topping section follow.
        if (m_isTopping) {
            m_isTopping = false;
            refreshUnits();
            refreshConversion();
            refreshToppingSection();
        }
    }
    // Comes last, so that it sees the final m_isTopping and unlights the Topping chip in the same
    // redraw.
    refreshCategories();
}

// Toggles like a fixed category but leaves topping mode alone: with Topping on, choosing "Hải sản"
// gives that category and the product is still saved as a topping.
void EditProductSheet::tapCustomCategory(const QString &name) {
    m_category = m_category == name ? QString() : name;
    refreshCategories();
}

// A removed category that was selected is also cleared, or save would send a name that no chip
// shows and put it back into the list. The shorter list is stored at once, without waiting for the
// save button.
void EditProductSheet::removeCustomCategory(const QString &name) {
    m_customCategories.removeAll(name);
    if (m_category == name) m_category.clear();
    refreshCategories();
    persistCustomCategories();
}

// Switches topping mode and then redraws the four parts that depend on it.
void EditProductSheet::tapToppingChip() {
    m_isTopping = !m_isTopping;
    if (!m_isTopping) {
        // Only the category that this chip set is cleared; a custom one chosen meanwhile stays.
        if (m_category == kTopping) m_category.clear();
    } else {
        m_category = kTopping;
        // The list is fetched when there is none yet. Later switches reuse it, and after a failed
        // load another tap tries again.
        if (m_mainProducts.isEmpty()) loadMainProductsForTopping();
    }
    refreshCategories();
    refreshUnits();
    refreshConversion();
    refreshToppingSection();
}

// Waits for the dialog's answer and then selects the new category. An invalid answer, a blank name
// or a sheet no longer shown ends it without a change.
QCoro::Task<> EditProductSheet::addCustomCategory() {
    auto *panel = new DialogPanel(QStringLiteral("Thêm danh mục mới"));
    panel->setObjectName(QStringLiteral("mvAddCategoryDialog"));
    auto *field = new QLineEdit(panel);
    field->setPlaceholderText(QStringLiteral("Ví dụ: Hải sản, Bia ruợu..."));
    field->setMinimumHeight(42);
    panel->body()->addWidget(field);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *add = panel->addAction(QStringLiteral("Thêm"), DialogPanel::ActionStyle::Filled);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(this, panel, options);
    field->setFocus();
    // The host is the context object of these connections, so they end together with the dialog.
    // The lambdas hold a QPointer and do not keep the host alive.
    connect(cancel, &QPushButton::clicked, host, [host] { host->dismiss(); });
    connect(add, &QPushButton::clicked, host, [host, field] { host->finish(field->text()); });
    connect(field, &QLineEdit::returnPressed, host, [host, field] { host->finish(field->text()); });
    // Made before the wait, because afterwards there may be no sheet left to ask.
    const AwaitGuard guard(this);
    const QVariant answer = co_await host->result();
    if (!guard || !stillShown() || !answer.isValid()) co_return;
    const QString name = answer.toString().trimmed();
    if (name.isEmpty()) co_return;
    // A name already in the list is selected and not added twice. The comparison minds upper and
    // lower case, so "Hải sản" and "hải sản" become two chips.
    if (!m_customCategories.contains(name)) m_customCategories << name;
    m_category = name;
    refreshCategories();
    persistCustomCategories();
}

// A failed write is logged and otherwise ignored: the chips in this sheet stay as they are and the
// user can go on.
void EditProductSheet::persistCustomCategories() {
    if (!m_services.preferences) return;
    try {
        CustomCategoryStore(*m_services.preferences).write(m_customCategories);
    } catch (...) {
        // The leading :: is needed, since the class has an errorText() of its own that would hide
        // the free function.
        qDebug().noquote() << "[EditProduct] _persistCustomCategories error: " + ::errorText(std::current_exception());
    }
}

// Merges the stored names into those from the constructor instead of replacing them, so the
// product's own category keeps its chip. There is no wait here, so it is finished before the
// constructor returns.
void EditProductSheet::loadPersistedCustomCategories() {
    if (!m_services.preferences) return;
    try {
        const QStringList stored = CustomCategoryStore(*m_services.preferences).read();
        if (stored.isEmpty()) return;
        m_customCategories = CustomCategoryStore::merged(m_customCategories, stored);
        refreshCategories();
    } catch (...) {
        qDebug().noquote() << "[EditProduct] _loadPersistedCustomCategories error: " + ::errorText(std::current_exception());
    }
}

// --- Picture ----------------------------------------------------------------------------

QCoro::Task<> EditProductSheet::pickImage(ImagePicker::Source source) {
    if (!m_images) co_return;
    // A copy of the shared pointer keeps the service alive while the picker is open, even if the
    // sheet is destroyed meanwhile.
    auto images = m_images;
    const AwaitGuard guard(this);
    std::optional<PickedFile> picked;
    if (source == ImagePicker::Source::Camera) picked = co_await images->pickFromCamera();
    else picked = co_await images->pickFromGallery();
    // No picked file, or a sheet that has gone, leaves the present picture as it was.
    if (!guard || !stillShown() || !picked) co_return;
    const std::optional<QByteArray> bytes = picked->readBytes();
    if (!bytes) co_return;
    // The bytes mark that there is a new picture and feed the preview; the file is kept as well
    // because save uploads it in preference to the bytes. m_currentImageUrl may stay set, as save
    // does not look at it while there are picked bytes.
    m_pickedFile = picked;
    m_pickedBytes = bytes;
    m_preview->showBytes(*bytes);
    m_errorText.clear();
    refreshImageSection();
}

// Forgets the new picture and the stored address together, so nothing is left to show or to save.
// The server is not touched here: save deletes the stored file, and only after the product has
// been saved without it.
void EditProductSheet::clearImage() {
    m_pickedBytes.reset();
    m_pickedFile.reset();
    m_currentImageUrl.reset();
    m_preview->clear();
    refreshImageSection();
}

// Searches Platewise for the typed name, lets the user choose a result and downloads it as the
// picked picture. The various failures meet in one string that is shown at the end; an empty one
// clears the message.
QCoro::Task<> EditProductSheet::generateWithAI() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        setError(QStringLiteral("Nhập tên sản phẩm trước"));
        co_return;
    }
    m_searching = true;
    setError(QString());
    // Locals, so the search, the picker and the download do not reach through the sheet after a
    // wait.
    auto platewise = m_services.platewise;
    auto imageHttp = m_services.imageHttp;
    const AwaitGuard guard(this);
    QString failure;
    try {
        // Thrown inside the try, so a missing client takes the same way to the message as a failed
        // search.
        if (!platewise) throw AppException(QStringLiteral("Không kết nối được Platewise"));
        const QJsonArray results = co_await platewise->search(name);
        if (!guard) co_return;
        if (results.isEmpty()) {
            failure = QStringLiteral("Không tìm thấy ảnh phù hợp trong thư viện");
        } else {
            // The search is over once results are there, so the busy bar goes before the picker
            // opens and the wait for the user's choice does not look like a search.
            m_searching = false;
            refreshImageSection();
            // If the sheet was closed during the search, no picker is opened on top of it.
            if (!stillShown()) co_return;
            const std::optional<QJsonObject> choice = co_await PlatewisePickerSheet::pick(this, results, platewise, imageHttp);
            if (!guard) co_return;
            // Leaving the picker without a choice keeps the present picture, and failure stays
            // empty.
            if (choice) {
                const QString address = choice->value(QStringLiteral("imageUrl")).toString();
                const QByteArray bytes = co_await platewise->download(address);
                if (!guard) co_return;
                m_pickedBytes = bytes;
                // save prefers m_pickedFile to the bytes. A file left from an earlier pick would
                // be uploaded in place of the picture now on screen.
                m_pickedFile.reset();
                m_preview->showBytes(bytes);
            }
        }
    } catch (...) {
        failure = ::errorText(std::current_exception()).replace(QStringLiteral("Exception: "), QString());
    }
    // An exception arrives here straight from a wait, with no guard check passed yet, so the check
    // is needed before members are touched.
    if (!guard) co_return;
    m_searching = false;
    setError(failure);
}

// --- Saving and deleting ----------------------------------------------------------------

QCoro::Task<> EditProductSheet::save() {
    bool valid = m_name->validate();
    // validate() stands to the left of &&, so the price is checked and marked even when the name
    // has already failed.
    valid = m_price->validate() && valid;
    if (!valid) co_return;
    setSaving(true);
    const AwaitGuard guard(this);
    // Held by the coroutine itself, since the deletion at the end may run after the sheet is gone.
    auto images = m_images;
    const QString name = m_name->text().trimmed();

    // The address the product will carry: that of the upload when a picture was picked, the
    // present one when nothing changed, none when it was cleared. removedPicture is set only in
    // the last case, and only if the product had a picture.
    std::optional<QString> imageUrl;
    std::optional<QString> removedPicture;
    if (m_pickedBytes) {
        try {
            if (!images) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
            // Named: GCC 12 destroys a temporary of a co_await expression twice.
            const std::optional<PickedFile> file = m_pickedFile;
            const QByteArray bytes = *m_pickedBytes;
            // A file from the library or camera goes up as a file; a Platewise picture exists only
            // as bytes.
            if (file) imageUrl = co_await images->uploadFile(*file);
            else imageUrl = co_await images->uploadBytes(bytes);
        } catch (...) {
            const QString text = ::errorText(std::current_exception());
            if (!guard) co_return;
            // A failed upload ends the save before the callback is reached, so the product is not
            // changed, and the form stays open for another try.
            setSaving(false);
            setError(QStringLiteral("Upload ảnh lỗi: ") + text);
            co_return;
        }
        if (!guard) co_return;
    } else {
        imageUrl = m_currentImageUrl;
        // The stored file goes only after the product no longer points at it: a failed save
        // must leave the picture the product still shows.
        if (!imageUrl && m_product && m_product->imageUrl) removedPicture = m_product->imageUrl;
    }

    try {
        const bool edit = m_product.has_value();
        // Keeps a shown, possibly rounded text from changing the stored number. A price of 12500.4
        // opens as "12500"; left alone, it is saved as 12500.4. Changed to "13000", it is read
        // from the text. For a new product the text is always read, and unreadable text gives
        // Decimal().
        auto keepIfUnchanged = [&](const ProductFormField *field, const QString &opened, Decimal original,
                                   std::optional<Decimal> read) {
            if (edit && field->text() == opened) return original;
            return read.value_or(Decimal());
        };
        ProductFormValues values;
        values.name = name;
        values.sellPrice = keepIfUnchanged(m_price, m_openPriceText, edit ? m_product->sellPrice : Decimal(),
                                           readPriceText(m_price->text()));
        values.costPrice = keepIfUnchanged(m_cost, m_openCostText, edit ? m_product->costPrice : Decimal(),
                                           readPriceText(m_cost->text()));
        values.minStock = keepIfUnchanged(m_minStock, m_openMinStockText,
                                          edit ? m_product->minStock : Decimal(),
                                          readQuantityText(m_minStock->text()));
        const QString category = m_category.trimmed();
        // Runs before the product is saved, so a custom category stays stored even if the callback
        // then fails. A built-in name or an empty category is not added to the list.
        if (!category.isEmpty() && !kBuiltInCategories.contains(category)) {
            if (!m_customCategories.contains(category)) m_customCategories << category;
            persistCustomCategories();
        }
        values.category = category;
        values.unit = m_selectedUnit;
        values.imageUrl = imageUrl;
        values.isTopping = m_isTopping;
        values.toppingUnit = m_toppingUnit;
        values.stationCode = m_stationCode;
        // With the switch off neither conversion field is assigned, so both keep the defaults of
        // ProductFormValues, whatever text the rate field still holds.
        if (m_hasConversion) {
            values.conversionRate = Decimal::parse(m_rate->text().trimmed()).value_or(Decimal());
            values.conversionUnit = m_conversionUnitValue;
        }
        // The callback may close and destroy the sheet, and m_onSave with it. This copy keeps the
        // function alive until it has finished.
        auto onSave = m_onSave;
        co_await onSave(values);
    } catch (...) {
        const QString text = ::errorText(std::current_exception());
        if (!guard) co_return;
        // The form keeps what was typed and both buttons work again, so the user can retry.
        setSaving(false);
        setError(QStringLiteral("Lỗi lưu: ") + text);
        co_return;
    }
    // A sheet that is gone or closing is taken as the sign that the save went through. If it is
    // still shown although nothing was thrown, the stored picture is kept and the form is opened
    // for editing again.
    const bool closed = !guard || !stillShown();
    if (closed) {
        // Uses only locals, since the sheet may no longer exist.
        if (removedPicture && images) co_await images->deleteByUrl(*removedPicture);
        co_return;
    }
    setSaving(false);
}

// Asks first and calls the delete callback only on a clear yes. Nothing is read from the sheet
// after the first wait, so no guard is needed.
QCoro::Task<> EditProductSheet::confirmDelete() {
    if (!m_product || !m_onDelete) co_return;
    auto *panel = new DialogPanel(QStringLiteral("Xoá sản phẩm?"));
    panel->setObjectName(QStringLiteral("mvDeleteProductDialog"));
    QLabel *text = panel->addParagraph(QString());
    // Chosen before the text is set, because the product's name is part of it and must not be read
    // as markup.
    text->setTextFormat(Qt::PlainText);
    text->setText(QLatin1Char('"') + m_product->name + QStringLiteral("\" sẽ bị ẩn khỏi danh sách. Lịch sử tồn kho vẫn được lưu."));
    QPushButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    QPushButton *remove = panel->addAction(QStringLiteral("Xoá"), DialogPanel::ActionStyle::Filled);
    remove->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; background: " THEME_DANGER "; color: white; border-radius: 10px; padding: 8px 18px; }"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(this, panel, options);
    connect(cancel, &QPushButton::clicked, host, [host] { host->finish(false); });
    connect(remove, &QPushButton::clicked, host, [host] { host->finish(true); });
    // Copied before the wait for the same reason as in save: the sheet may be gone when the answer
    // comes.
    auto onDelete = m_onDelete;
    const QVariant answer = co_await host->result();
    // An answer that is not valid, as when nothing was chosen, converts to false and so counts as
    // a no.
    if (answer.toBool()) co_await onDelete();
}

// --- Topping links ----------------------------------------------------------------------

QString EditProductSheet::storeIdPreference() const {
    // Missing preferences and a missing entry both give an empty string, which the loads take as
    // "no store, do not ask".
    if (!m_services.preferences) return {};
    return m_services.preferences->getString(QStringLiteral("auth_store_id")).value_or(QString());
}

// Turns the busy state on and returns the store to query. When the store or the client is missing
// it turns the state off again itself and returns an empty string, so a caller that gets one just
// returns.
QString EditProductSheet::beginLinksLoad() {
    m_loadingLinks = true;
    refreshToppingSection();
    const QString storeId = storeIdPreference();
    if (storeId.isEmpty() || !m_services.client) endLinksLoad();
    // Empty without a client even if a store is known: a non-empty answer promises the callers
    // that *m_services.client can be used.
    return m_services.client ? storeId : QString();
}

// The counterpart of beginLinksLoad; a load that got a store id has to reach it on success and on
// failure, or the busy bar would keep running.
void EditProductSheet::endLinksLoad() {
    m_loadingLinks = false;
    refreshToppingSection();
}

// Reads m_product without a test, so it may be called only in edit mode, as the constructor does.
// It feeds the banner's count.
QCoro::Task<> EditProductSheet::loadToppingData() {
    const AwaitGuard guard(this);
    const QString storeId = beginLinksLoad();
    if (storeId.isEmpty()) co_return;
    const ToppingLinks links(*m_services.client);
    const QString productId = m_product->id;
    try {
        const QList<ToppingRow> toppings = co_await links.toppings(storeId);
        if (!guard) co_return;
        m_allToppings = toppings;
        const QSet<QString> linked = co_await links.toppingIdsOf(productId);
        if (!guard) co_return;
        QList<ToppingRow> rows;
        // Filters the store's list by the linked ids and keeps the list's order: toppings A, B, C
        // with links to C and A give A, C. A linked id that the store's list lacks is not counted.
        for (const ToppingRow &t : m_allToppings)
            if (linked.contains(t.id)) rows << t;
        m_linkedToppings = rows;
    } catch (...) {
        qDebug().noquote() << "[EditProduct] _loadToppingData error: " + ::errorText(std::current_exception());
    }
    // Reached after a failure as well, which is only logged; the lists then keep what they held.
    if (guard) endLinksLoad();
}

// Serves the chips of a topping. A new product has no id to look links up by, so for it only the
// list of main products is fetched.
QCoro::Task<> EditProductSheet::loadMainProductsForTopping() {
    const AwaitGuard guard(this);
    const QString storeId = beginLinksLoad();
    if (storeId.isEmpty()) co_return;
    const ToppingLinks links(*m_services.client);
    // Taken before the first wait, so the second query does not depend on the sheet's members.
    const std::optional<QString> toppingId = m_product ? std::optional<QString>(m_product->id) : std::nullopt;
    try {
        const QList<MainProductRow> mains = co_await links.mainProducts(storeId);
        if (!guard) co_return;
        m_mainProducts = mains;
        if (toppingId) {
            const QSet<QString> linked = co_await links.productIdsOf(*toppingId);
            if (!guard) co_return;
            m_linkedMainIds = linked;
        }
    } catch (...) {
        qDebug().noquote() << "[EditProduct] _loadMainProductsForTopping error: " + ::errorText(std::current_exception());
    }
    if (guard) endLinksLoad();
}

// Changes one link at once, independently of the save button. The id is taken by value because the
// coroutine needs it after the wait, when the chip that passed it may have been replaced.
QCoro::Task<> EditProductSheet::toggleProductLink(QString mainProductId) {
    if (!m_product || !m_services.client) co_return;
    const AwaitGuard guard(this);
    const ToppingLinks links(*m_services.client);
    const QString toppingId = m_product->id;
    // Read once, so the request and the later change of the set agree even if the set changes
    // during the wait.
    const bool linked = m_linkedMainIds.contains(mainProductId);
    QWidget *window = this->window();
    // The failure message is shown on the window, not on the sheet, so it still appears when the
    // sheet was closed during the request. The QPointer covers the case that the window has gone
    // too.
    QPointer<QWidget> windowGuard(window);
    try {
        if (linked) co_await links.unlink(mainProductId, toppingId);
        else co_await links.link(mainProductId, toppingId);
        // The set changes only after the request has succeeded, so a failed one leaves the chip as
        // it was.
        if (guard && stillShown()) {
            if (linked) m_linkedMainIds.remove(mainProductId);
            else m_linkedMainIds.insert(mainProductId);
            refreshToppingSection();
        }
        Haptics::lightImpact();
    } catch (...) {
        const QString text = ::errorText(std::current_exception());
        AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Lỗi gắn topping: ") + text, text, std::nullopt);
        if (windowGuard)
            SnackBar::show(windowGuard, QStringLiteral("Gắn topping thất bại. Hãy chụp lại báo chủ app."),
                           SnackBar::Kind::Error, 5s);
    }
}

// Creates the sheet without a parent and hands it to BottomSheetHost for display. The returned
// pointer is for reaching the open sheet; a caller that keeps it has to allow for the sheet going
// away.
EditProductSheet *showEditProductSheet(QWidget *context, EditProductSheetServices services,
                                       std::optional<StockItem> product, QStringList existingCategories,
                                       EditProductSheet::OnSave onSave, EditProductSheet::OnDelete onDelete) {
    auto *sheet = new EditProductSheet(std::move(services), std::move(product), std::move(existingCategories),
                                       std::move(onSave), std::move(onDelete));
    BottomSheetHost::open(context, sheet);
    return sheet;
}
