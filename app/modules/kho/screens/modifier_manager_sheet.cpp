/*
 * Builds a sheet that edits the quick options of one product. The constructor lays out the
 * widgets, draws once from an empty list and starts load(), which fills m_rows and calls
 * rebuild(). add(), toggle() and remove() each write to the table and then await load(), so the
 * cards come from stored rows and not from local guesses. Each coroutine holds an AwaitGuard and
 * tests it after its own request before touching members, because the sheet can be closed while a
 * request runs.
 */
#include "modules/kho/screens/modifier_manager_sheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal.h"
#include "core/utils/money_formatter.h"
#include "core/utils/number_input.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/status_message.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

const QString kTable = QStringLiteral("product_modifiers");

// A row whose group name is missing or null counts in the default group. Drawing and shownGroups()
// both ask here, so they agree on the name.
QString groupOf(const QJsonObject &row) {
    const QJsonValue g = row.value(QStringLiteral("group_name"));
    return g.isString() ? g.toString() : ModifierManagerSheet::kDefaultGroup;
}

// Anything but a JSON boolean, such as a missing or null value, reads as active.
bool activeOf(const QJsonObject &row) {
    const QJsonValue a = row.value(QStringLiteral("is_active"));
    return a.isBool() ? a.toBool() : true;
}

// Used for product, group and option names, which must show as typed even when they contain markup
// characters.
QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace

QString ModifierManagerSheet::optionLine(const QJsonObject &row) {
    const QString name = row.value(QStringLiteral("name")).toString();
    // A price that cannot be read becomes 0 and so shows the bare name, as a negative one does.
    const Decimal price = Decimal::fromJson(row.value(QStringLiteral("price_adjust"))).value_or(Decimal());
    if (price > 0) return name + QStringLiteral("  +") + fmtVnd(price);
    return name;
}

// m_listColumn is built on m_list, so m_list must stay declared before it in the class: members
// are initialised in declaration order, not in the order written here. The product is kept by
// value but the client by reference, so the client must outlive the sheet.
ModifierManagerSheet::ModifierManagerSheet(SupabaseClient &client, ProductModel product,
                                           std::function<QString()> uuid, QWidget *parent)
    : SheetPanel(parent), m_client(client), m_product(std::move(product)), m_uuid(std::move(uuid)),
      m_message(new StatusMessage(this)), m_empty(new QWidget(this)), m_list(new QWidget(this)),
      m_listColumn(new QVBoxLayout(m_list)), m_group(new QLineEdit(this)), m_name(new QLineEdit(this)),
      m_price(new QLineEdit(this)), m_add(new QPushButton(this)) {
    setObjectName(QStringLiteral("mvModifierManager"));
    // New rows get their id on this side. A caller may pass its own generator; otherwise each call
    // gives a fresh random UUID without braces.
    if (!m_uuid) m_uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    setDraggable(0.75, 0.4, 0.95);

    auto *title = new QLabel(QStringLiteral("Cài đặt tùy chọn món"), this);
    QFont tf = title->font();
    tf.setPixelSize(TextSize::titleLarge);
    tf.setBold(true);
    title->setFont(tf);
    column()->addWidget(title);
    auto *productName = plainLabel(m_product.name, this);
    productName->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT "; " THEME_FONT(LABEL)));
    column()->addWidget(productName);
    m_message->setObjectName(QStringLiteral("mvModifierMessage"));
    m_message->setColor(Palette::danger);
    m_message->setPixelSize(TextSize::label);
    column()->addWidget(m_message);

    // Without options: what they are for, and an example of each kind.
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 12, 0, 12);
    auto *icon = new QLabel(QStringLiteral("📝"), m_empty);
    QFont iconFont = icon->font();
    iconFont.setPixelSize(TextSize::heroSmall);
    icon->setFont(iconFont);
    icon->setAlignment(Qt::AlignCenter);
    empty->addWidget(icon);
    auto *none = new QLabel(QStringLiteral("Chưa có tùy chọn nhanh"), m_empty);
    none->setAlignment(Qt::AlignCenter);
    none->setStyleSheet(QStringLiteral("font-weight: 600; " THEME_FONT(BODY_LARGE)));
    empty->addWidget(none);
    auto *why = new QLabel(QStringLiteral("Thêm các ghi chú nhanh bên dưới để nhân viên click chọn nhanh khi order "
                                          "(Không cần gõ tay)."),
                           m_empty);
    why->setWordWrap(true);
    why->setAlignment(Qt::AlignCenter);
    why->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT "; " THEME_FONT(LABEL)));
    empty->addWidget(why);
    auto *example = new QLabel(m_empty);
    example->setObjectName(QStringLiteral("mvModifierExample"));
    example->setTextFormat(Qt::PlainText);
    example->setWordWrap(true);
    example->setText(QStringLiteral("💡 Ví dụ cách thiết lập:\n"
                                    "• Nhóm: \"Mức cay\"  -> Tên: \"Cấp độ 2\"  -> Giá: 0\n"
                                    "• Nhóm: \"Ghi chú\" -> Tên: \"Không hành\" -> Giá: 0\n"
                                    "• Nhóm: \"Thêm món\" -> Tên: \"Thêm Mực\" -> Giá: 15000"));
    example->setStyleSheet(QStringLiteral("QLabel { background: " THEME_AMBER_FAINT "; border-radius: 12px; padding: 12px; "
                                          "color: " THEME_CAUTION_DEEP_TEXT "; " THEME_FONT(LABEL) " }"));
    empty->addWidget(example);
    // The groups scroll on their own, so the bar below stays at the sheet's foot however many
    // options there are.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("mvModifierScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *scrolled = new QWidget;
    scrolled->setObjectName(QStringLiteral("mvModifierScrolled"));
    // The selector names this one object, so the transparent background does not spread to the
    // cards and labels inside.
    scrolled->setStyleSheet(QStringLiteral("#mvModifierScrolled { background: transparent; }"));
    auto *inner = new QVBoxLayout(scrolled);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // Both were created as children of the sheet and move here so that they scroll. rebuild()
    // shows one and hides the other.
    m_empty->setParent(scrolled);
    m_list->setParent(scrolled);
    inner->addWidget(m_empty);
    inner->addWidget(m_list);
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    inner->addStretch(1);
    scroll->setWidget(scrolled);
    scroll->viewport()->setAutoFillBackground(false);
    column()->addWidget(scroll, 1);

    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(6);

    // The bar at the bottom: group, name, extra price, add.
    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    m_group->setObjectName(QStringLiteral("mvModifierGroup"));
    m_group->setPlaceholderText(QStringLiteral("Nhóm"));
    m_group->setFixedWidth(110);
    m_name->setObjectName(QStringLiteral("mvModifierName"));
    m_name->setPlaceholderText(QStringLiteral("Tên tùy chọn"));
    m_price->setObjectName(QStringLiteral("mvModifierPrice"));
    m_price->setPlaceholderText(QStringLiteral("+Giá"));
    m_price->setFixedWidth(90);
    // A hint for on-screen keyboards only. It does not stop other characters, so add() still has
    // to parse the text.
    m_price->setInputMethodHints(Qt::ImhDigitsOnly);
    for (QLineEdit *e : {m_group, m_name, m_price}) e->setMinimumHeight(42);
    m_add->setObjectName(QStringLiteral("mvModifierAdd"));
    m_add->setFixedSize(44, 44);
    m_add->setIconSize(QSize(22, 22));
    m_add->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; padding: 0; background: " THEME_QUICK_NOTES_ACCENT "; color: white; border-radius: 12px; "
                                        "" THEME_FONT_WEIGHTED(HEADLINE_SMALL, STRONG) " }"));
    bar->addWidget(m_group);
    bar->addWidget(m_name, 1);
    bar->addWidget(m_price);
    bar->addWidget(m_add);
    column()->addLayout(bar);
    // m_groupText starts as the default group while the field starts empty. Typing and then
    // clearing the field leaves it blank, which add() turns back into the default group.
    connect(m_group, &QLineEdit::textChanged, this, [this](const QString &text) { m_groupText = text; });
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The coroutine runs at once up to its first await, so m_busy is already set when the next
        // click or Enter arrives, and one press stores one option.
        if (!m_busy) add();
    });
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy) add();
    });

    rebuild();
    // Dropping the returned task does not stop the read. Its guard covers the sheet being closed
    // before the answer comes.
    load();
}

QString ModifierManagerSheet::message() const { return m_message->text(); }
void ModifierManagerSheet::setMessage(const QString &text) { m_message->setText(text); }

// Collects the rows into groups in the order in which they first appear, the order rebuild() draws
// them in. Rows of groups A, B, A give two entries: A with two lines and B with one.
QList<QPair<QString, QStringList>> ModifierManagerSheet::shownGroups() const {
    QList<QPair<QString, QStringList>> groups;
    for (const QJsonValue &v : m_rows) {
        const QJsonObject row = v.toObject();
        const QString group = groupOf(row);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == group; });
        if (it == groups.end()) {
            groups.append({group, {}});
            // append() may move the storage, so the iterator is taken again.
            it = groups.end() - 1;
        }
        it->second << optionLine(row);
    }
    return groups;
}

// Draws everything again from m_rows and m_busy, so it must follow a change to either. It first
// gathers the distinct group names and then walks all rows once per group, so a group whose rows
// are not adjacent still gets one heading. The text typed in the bar survives, because its fields
// lie outside m_list.
void ModifierManagerSheet::rebuild() {
    clearLayout(m_listColumn);
    m_empty->setVisible(m_rows.isEmpty());
    m_list->setVisible(!m_rows.isEmpty());
    QStringList order;
    for (const QJsonValue &v : m_rows)
        if (!order.contains(groupOf(v.toObject()))) order << groupOf(v.toObject());
    for (const QString &group : order) {
        auto *heading = plainLabel(group, m_list);
        heading->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT "; " THEME_FONT_WEIGHTED(SMALL, EMPHASIS) " padding-top: 6px;"));
        m_listColumn->addWidget(heading);
        for (const QJsonValue &v : m_rows) {
            const QJsonObject row = v.toObject();
            if (groupOf(row) != group) continue;
            // The handlers capture the id and not a position, so they name the right row whatever
            // m_rows holds when they run.
            const QString id = row.value(QStringLiteral("id")).toString();
            const bool active = activeOf(row);
            auto *card = new QWidget(m_list);
            card->setObjectName(QStringLiteral("mvModifierCard"));
            card->setStyleSheet(QStringLiteral("QWidget#mvModifierCard { background: " THEME_NEUTRAL_FILL_LIGHT "; border-radius: 10px; }"));
            auto *line = new QHBoxLayout(card);
            line->setContentsMargins(10, 4, 6, 4);
            auto *check = new QCheckBox(card);
            check->setObjectName(QStringLiteral("mvModifierSwitch_") + id);
            check->setChecked(active);
            // clicked() comes from the user and not from setChecked(), so putting the old state
            // back does not run this handler again.
            connect(check, &QCheckBox::clicked, this, [this, id, check, active] {
                check->setChecked(active);  // the stored value decides, shown after the reload
                toggle(id);
            });
            line->addWidget(check);
            auto *text = plainLabel(optionLine(row), card);
            text->setObjectName(QStringLiteral("mvModifierLine"));
            QFont f = text->font();
            f.setPixelSize(TextSize::body);
            // An option that is switched off stays listed, struck through and in the hint colour,
            // so it can be switched on again.
            f.setStrikeOut(!active);
            text->setFont(f);
            text->setStyleSheet(active ? QStringLiteral("color: " THEME_NEUTRAL_INK_DEEP ";") : QStringLiteral("color: " THEME_NEUTRAL_HINT ";"));
            line->addWidget(text, 1);
            auto *bin = new QPushButton(QStringLiteral("🗑"), card);
            bin->setObjectName(QStringLiteral("mvModifierDelete_") + id);
            bin->setFlat(true);
            bin->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; padding: 0 6px; border: none; background: transparent; }"));
            setIconOnly(bin, QStringLiteral("delete_outline"), Palette::danger, 20);
            connect(bin, &QPushButton::clicked, this, [this, id] { remove(id); });
            line->addWidget(bin);
            m_listColumn->addWidget(card);
        }
    }
    // Busy: a small spinner in the plus icon's place.
    if (!m_busy) m_add->setIcon(MaterialIconView::icon(QStringLiteral("add"), Qt::white, 22));
    ButtonSpinner::setBusy(m_add, m_busy, Palette::white, 20);
    // A new number of cards changes the height the sheet wants. The first call comes from the
    // constructor, before the sheet is handed to a host, hence the test.
    if (BottomSheetHost *h = host()) h->relayout();
}

// Replaces m_rows with the stored options of this product, sorted by group name and then by sort
// order, and draws them. A failure is swallowed without a message and leaves both the rows and the
// cards as they were.
QCoro::Task<> ModifierManagerSheet::load() {
    const AwaitGuard guard(this);
    PostgrestQuery query = m_client.from(kTable);
    query.select(QStringLiteral("*"))
        .eq(QStringLiteral("product_id"), m_product.id)
        .order(QStringLiteral("group_name"), false, false)
        .order(QStringLiteral("sort_order"), false, false);
    // A counter and not a flag: a toggle and a delete can each start a read while another runs,
    // and isLoading() must hold until the last one ends.
    ++m_loads;
    try {
        const PostgrestResponse response = co_await query.execute();
        if (!guard) co_return;
        // An answer that is not an array gives an empty list, and with it the empty state.
        m_rows = response.data.toArray();
        rebuild();
    } catch (...) {
        // The previous list stays.
    }
    // After a failed request the sheet may be gone too, and the counter with it.
    if (guard) --m_loads;
}

// Stores a new option from the three fields. A blank name ends it before anything changes, and a
// price that cannot be read is stored as 0. On success name and price are cleared but the group
// stays, ready for the next option of that group; on failure all typed text remains for another
// try.
QCoro::Task<> ModifierManagerSheet::add() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) co_return;
    const Decimal price = readOptionPriceText(m_price->text()).value_or(Decimal());
    const AwaitGuard guard(this);
    // Comes before rebuild(), which reads it to put the spinner in the button.
    m_busy = true;
    setMessage(QString());
    rebuild();
    const QString group = m_groupText.trimmed();
    // A group of spaces alone becomes the default group. Each option added here starts active and
    // with sort order 0.
    const QJsonObject row{{QStringLiteral("id"), m_uuid()},
                          {QStringLiteral("product_id"), m_product.id},
                          {QStringLiteral("store_id"), m_product.storeId},
                          {QStringLiteral("group_name"), group.isEmpty() ? kDefaultGroup : group},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("price_adjust"), price.toJson()},
                          {QStringLiteral("sort_order"), 0},
                          {QStringLiteral("is_active"), true}};
    try {
        PostgrestQuery insert = m_client.from(kTable);
        insert.insert(row);
        co_await insert.execute();
        if (!guard) co_return;
        m_name->clear();
        m_price->clear();
        Haptics::lightImpact();
    } catch (...) {
        // Read first and inside the catch block, the only place where current_exception() still
        // refers to this failure.
        const QString text = errorText(std::current_exception());
        if (!guard) co_return;
        setMessage(QStringLiteral("Lưu thất bại: ") + text);
    }
    if (!guard) co_return;
    // Cleared before the reload, so the bar can be used again while the list is still being read.
    m_busy = false;
    rebuild();
    co_await load();
}

// Sends the opposite of the state held in m_rows: a row drawn as active is stored with is_active
// false. An id that is not found counts as active. The id is taken by value, because the coroutine
// runs on after the click that passed it.
QCoro::Task<> ModifierManagerSheet::toggle(QString optionId) {
    bool current = true;
    for (const QJsonValue &v : m_rows)
        if (v.toObject().value(QStringLiteral("id")).toString() == optionId) current = activeOf(v.toObject());
    const AwaitGuard guard(this);
    setMessage(QString());
    try {
        const QJsonObject values{{QStringLiteral("is_active"), !current}};
        PostgrestQuery update = m_client.from(kTable);
        update.update(values).eq(QStringLiteral("id"), optionId);
        co_await update.execute();
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (!guard) co_return;
        setMessage(QStringLiteral("Lưu thất bại: ") + text);
    }
    if (!guard) co_return;
    co_await load();
}

// Changes no card itself; the row goes when load() has answered. If that read fails, the old list
// stays on screen until a later one succeeds.
QCoro::Task<> ModifierManagerSheet::remove(QString optionId) {
    const AwaitGuard guard(this);
    setMessage(QString());
    try {
        PostgrestQuery removal = m_client.from(kTable);
        // The id filter is what confines the delete to this option.
        removal.remove().eq(QStringLiteral("id"), optionId);
        co_await removal.execute();
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (!guard) co_return;
        setMessage(QStringLiteral("Xóa thất bại: ") + text);
    }
    if (!guard) co_return;
    co_await load();
    Haptics::mediumImpact();
}

// The sheet is made without a parent and handed to the host, so the returned pointer holds only as
// long as the host keeps the sheet.
ModifierManagerSheet *showModifierManager(QWidget *context, SupabaseClient &client, ProductModel product) {
    auto *sheet = new ModifierManagerSheet(client, std::move(product));
    BottomSheetHost::open(context, sheet);
    return sheet;
}
