/*
 * Builds the sheet that collects a new product's name, prices, category and unit, and hands them
 * to the caller's callback. The constructor lays out the fields, merges the caller's categories
 * with those stored on the device and then draws the chips, which are rebuilt from m_category and
 * m_unit after each click. save() validates, stores the custom categories, runs the callback and
 * releases the button again if the sheet is still shown. The preferences pointer may be null, in
 * which case categories are neither read nor stored; otherwise it has to outlive the sheet.
 */
#include "modules/pos/quick_add_product_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QtDebug>

#include "core/services/custom_category_store.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/number_input.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/product_form_field.h"

namespace {


QLabel *sectionLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // The theme macros sit between plain literals and are joined to them by the compiler, so they
    // must expand to string literals and not to expressions.
    label->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT_MID "; " THEME_FONT_WEIGHTED(LABEL, EMPHASIS)));
    return label;
}

}  // namespace

QuickAddProductSheet::QuickAddProductSheet(Preferences *preferences, QString initialName, QStringList existingCategories,
                                           OnSave onSave, QWidget *parent)
    : SheetPanel(parent), m_preferences(preferences), m_onSave(std::move(onSave)), m_badge(new QLabel(this)),
      m_name(new ProductFormField(QStringLiteral("Tên sản phẩm *"), QStringLiteral("🏷"), Palette::quickNotesAccent, this)),
      m_price(new ProductFormField(QStringLiteral("Giá bán (đ)"), QStringLiteral("💰"), Palette::positive, this)),
      m_cost(new ProductFormField(QStringLiteral("Giá vốn (đ)"), QStringLiteral("💵"), Palette::hot, this)),
      m_save(new PrimaryButton(QStringLiteral("Thêm vào thực đơn"), Palette::positive, this)) {
    setObjectName(QStringLiteral("mvQuickAddProductSheet"));
    auto *header = new QHBoxLayout;
    auto *glyph = new QLabel(QStringLiteral("➕"), this);
    header->addWidget(glyph);
    auto *title = new QLabel(QStringLiteral("Thêm sản phẩm mới"), this);
    title->setObjectName(QStringLiteral("mvQuickAddTitle"));
    QFont tf = title->font();
    tf.setPixelSize(TextSize::heading);
    tf.setBold(true);
    title->setFont(tf);
    header->addWidget(title, 1);
    m_badge->setObjectName(QStringLiteral("mvQuickAddBadge"));
    m_badge->setStyleSheet(QStringLiteral("QLabel { background: " THEME_POSITIVE_TINT "; color: " THEME_POSITIVE_DEEP "; border-radius: 10px; "
                                          "padding: 4px 10px; font-weight: 700; }"));
    m_badge->hide();
    header->addWidget(m_badge);
    column()->addLayout(header);
    QVBoxLayout *body = addScrollingBody();

    m_name->setObjectName(QStringLiteral("mvQuickAddName"));
    m_name->setText(initialName);
    // A validator answers the error text, and an empty string means the field is valid. The name
    // is trimmed here as in save(), so spaces alone do not pass.
    m_name->setValidator([](const QString &t) { return t.trimmed().isEmpty() ? QStringLiteral("Vui lòng nhập tên") : QString(); });
    body->addWidget(m_name);
    auto *prices = new QHBoxLayout;
    prices->setSpacing(10);
    m_price->setObjectName(QStringLiteral("mvQuickAddPrice"));
    m_price->setNumeric();
    m_price->setValidator([](const QString &t) {
        // Unreadable text counts as 0 and is refused like a zero price. The cost field has no such
        // check: left empty or unreadable, it is saved as 0.
        return readPriceText(t).value_or(Decimal()) > 0 ? QString() : QStringLiteral("Nhập giá > 0");
    });
    m_cost->setObjectName(QStringLiteral("mvQuickAddCost"));
    m_cost->setNumeric();
    prices->addWidget(m_price, 1);
    prices->addWidget(m_cost, 1);
    body->addLayout(prices);
    // Shows how the typed price was understood, formatted as money, while the cashier is still
    // typing. The badge hides for unreadable text and for zero, the same cases the price validator
    // refuses.
    connect(m_price->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &text) {
        const Decimal preview = readPriceText(text).value_or(Decimal());
        m_badge->setVisible(preview > 0);
        m_badge->setText(preview > 0 ? fmtMoney(preview) : QString());
    });

    body->addWidget(sectionLabel(QStringLiteral("Danh mục"), this));
    auto *categories = new QWidget(this);
    m_categoryRow = new FlowLayout(categories);
    body->addWidget(categories);
    body->addWidget(sectionLabel(QStringLiteral("Đơn vị"), this));
    auto *units = new QWidget(this);
    m_unitRow = new FlowLayout(units);
    body->addWidget(units);

    m_save->setObjectName(QStringLiteral("mvQuickAddSave"));
    m_save->setLeadingIcon(QStringLiteral("add"));
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // A tap during a running save is ignored here, because save() itself does not test
        // m_saving. The returned task is dropped; a QCoro task runs on without its handle.
        if (!m_saving) save();
    });
    body->addWidget(m_save);

    // Duplicates in the caller's list are dropped, since the chips are kept in a hash by name and
    // each name should have one chip.
    for (const QString &c : existingCategories)
        if (!m_customCategories.contains(c)) m_customCategories << c;
    if (m_preferences) {
        try {
            const QStringList stored = CustomCategoryStore(*m_preferences).read();
            // The caller's categories come first and the stored ones are merged into them. A
            // failed read is logged and leaves the caller's list in use, so damaged preferences do
            // not stop the sheet from opening.
            if (!stored.isEmpty()) m_customCategories = CustomCategoryStore::merged(m_customCategories, stored);
        } catch (...) {
            qDebug().noquote() << "[_QuickAddProductSheet] _loadPersistedCustomCategories error: " +
                                      errorText(std::current_exception());
        }
    }
    // Comes last because it needs both the row layouts and the merged category list.
    refreshCategories();
    refreshUnits();
}

// isVisibleTo() asks whether the badge would show if the sheet did, so the answer is right even
// before the sheet is on screen; isVisible() would be false until then.
QString QuickAddProductSheet::badgeText() const { return m_badge->isVisibleTo(this) ? m_badge->text() : QString(); }

// Rebuilds the whole row instead of updating chips, so the selected look follows from m_category
// alone. The chip pointers handed out by categoryChip() are therefore replaced after each click.
void QuickAddProductSheet::refreshCategories() {
    m_categoryRow->clear();
    m_categoryChips.clear();
    QWidget *box = m_categoryRow->parentWidget();
    auto addChip = [&](const QString &name, const QColor &color) {
        auto *chip = new ChoiceChip(name, color, box);
        chip->setSelected(m_category == name);
        connect(chip, &QAbstractButton::clicked, this, [this, name] {
            // A click on the selected chip clears the choice, since a category is optional. The
            // name is captured by value because the loop's reference is gone when the click comes.
            m_category = m_category == name ? QString() : name;
            refreshCategories();
        });
        m_categoryRow->addWidget(chip);
        m_categoryChips.insert(name, chip);
    };
    for (const QString &name : kFixedCategories) addChip(name, Palette::quickNotesAccent);
    // A custom name equal to a fixed one is skipped, so the later insert does not replace the
    // fixed chip in the hash.
    for (const QString &name : m_customCategories)
        if (!kFixedCategories.contains(name)) addChip(name, Palette::stockAccent);
    box->updateGeometry();
}

// Unlike a category, a unit cannot be switched off: clicking the selected chip keeps it, and one
// unit stays chosen from the start.
void QuickAddProductSheet::refreshUnits() {
    m_unitRow->clear();
    m_unitChips.clear();
    for (const QString &unit : kUnits) {
        auto *chip = new ChoiceChip(unit, Palette::teal, m_unitRow->parentWidget());
        chip->setSelected(m_unit == unit);
        connect(chip, &QAbstractButton::clicked, this, [this, unit] {
            m_unit = unit;
            refreshUnits();
        });
        m_unitRow->addWidget(chip);
        m_unitChips.insert(unit, chip);
    }
    m_unitRow->parentWidget()->updateGeometry();
}

void QuickAddProductSheet::setSaving(bool saving) {
    m_saving = saving;
    m_save->setLoading(saving);
    m_save->setText(saving ? QStringLiteral("Đang thêm...") : QStringLiteral("Thêm vào thực đơn"));
}

QCoro::Task<> QuickAddProductSheet::save() {
    bool valid = m_name->validate();
    // validate() stands first in the expression so that it runs even when the name failed, and
    // both fields show their error at once.
    valid = m_price->validate() && valid;
    if (!valid) co_return;
    setSaving(true);
    QuickAddValues values;
    values.name = m_name->text().trimmed();
    values.sellPrice = readPriceText(m_price->text()).value_or(Decimal());
    values.costPrice = readPriceText(m_cost->text()).value_or(Decimal());
    values.category = m_category.trimmed();
    values.unit = m_unit.trimmed();
    if (!values.category.isEmpty() && !kFixedCategories.contains(values.category)) {
        // Chips come from the two lists, so a name not found here is one that trimming changed: "
        // Trà " picked from the caller's list is added as "Trà".
        if (!m_customCategories.contains(values.category)) m_customCategories << values.category;
        try {
            // The full list is written, the caller's categories included, and it happens before
            // the callback, so the category stays known even if creating the product fails. A
            // failed write is logged and does not hold up the product.
            if (m_preferences) CustomCategoryStore(*m_preferences).write(m_customCategories);
        } catch (...) {
            qDebug().noquote() << "[_QuickAddProductSheet] _persistCustomCategories error: " +
                                      errorText(std::current_exception());
        }
    }
    const AwaitGuard guard(this);
    // A copy in the coroutine's frame: the callback usually closes the sheet, and the member
    // function object could be destroyed while its own coroutine is still running.
    auto onSave = m_onSave;
    try {
        co_await onSave(values);
    } catch (...) {
        // The caller reports its own failures; a failure it let through must not end the sheet.
        qDebug().noquote() << "[_QuickAddProductSheet] onSave error: " + errorText(std::current_exception());
    }
    // Reached after success as well as failure. A sheet that is gone must not be touched, and one
    // being closed keeps its loading look; a sheet still open becomes usable for another try.
    if (guard && stillShown()) setSaving(false);
}

QuickAddProductSheet *showQuickAddProductSheet(QWidget *context, Preferences *preferences, QString initialName,
                                               QStringList existingCategories, QuickAddProductSheet::OnSave onSave) {
    // Created without a parent; the host takes it over in open(), so the returned pointer does not
    // give ownership.
    auto *sheet = new QuickAddProductSheet(preferences, std::move(initialName), std::move(existingCategories),
                                           std::move(onSave));
    BottomSheetHost::open(context, sheet);
    return sheet;
}
