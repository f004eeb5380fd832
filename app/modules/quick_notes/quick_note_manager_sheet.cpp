/*
 * Manages quick notes, which have no record of their own: a note is the set of product_modifiers
 * rows in kGroup that share a name, one for each product carrying it. reload() reads those rows
 * into m_notes (name to product ids) and rebuild() draws a card for each entry. edit() opens the
 * editor and hands its result to saveNote(), which writes just the differences; seed() and
 * deleteNote() write as well. After writing, all three read the rows again instead of patching
 * m_notes, and m_busy keeps the buttons disabled until that is done. The coroutines test an
 * AwaitGuard before they touch members after a wait, as the sheet may have been closed meanwhile.
 */
#include "modules/quick_notes/quick_note_manager_sheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>
#include <QtDebug>
#include <algorithm>
#include <coroutine>

#include "core/providers/app_providers.h"
#include "core/repositories/quick_note_repository.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/sideways_row.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/status_message.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using quick_notes::kGroup;

namespace {

const QString kTable = QStringLiteral("product_modifiers");

// A missing and an empty category both become kOther. The chips, the filter and the box texts all
// go through here, so such a product is found under the chip that its own text names.
QString categoryOf(const ProductModel &p) {
    return p.category && !p.category->isEmpty() ? *p.category : NoteEditorSheet::kOther;
}

// A QSet has no dependable order, so the ids are sorted: the same set gives the same array each
// time, for instance {c, a, b} gives ["a", "b", "c"].
QJsonArray idArray(const QSet<QString> &ids) {
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    return QJsonArray::fromStringList(sorted);
}

// Waits until the store's product list has its first value (or its first failure).
struct FirstProducts {
    // Shared by the awaiter and, weakly, by the listener. It also holds the subscription, so when
    // the waiting coroutine is destroyed the state goes, the subscription goes with it, and a late
    // notification finds nothing to resume.
    struct State {
        bool done = false;
        std::coroutine_handle<> waiter;
        ProviderSubscription subscription;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    // True when the list was ready from the start, or when the listener fired before the wait
    // began; the coroutine then goes on without suspending.
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
    void await_resume() const noexcept {}
};

FirstProducts firstProducts(ProviderContainer &container) {
    FirstProducts first;
    // "Not loading" covers a failure as well as a value, so a product list that cannot be read
    // does not leave the caller waiting for good.
    if (!container.read(allProductsProvider).isLoading()) {
        first.state->done = true;
        return first;
    }
    // The listener must not own the state. The state owns the subscription and the subscription
    // owns the listener, so a strong pointer here would close a circle and keep them all alive.
    std::weak_ptr<FirstProducts::State> weak = first.state;
    first.state->subscription = container.listen(allProductsProvider, [weak](const auto &, const auto &next) {
        auto state = weak.lock();
        // Lists that are still loading are passed over, and after the first settled one `done`
        // shuts out later changes.
        if (!state || state->done || next.isLoading()) return;
        state->done = true;
        // The handle is taken out before it is resumed, so it cannot be resumed twice. The
        // coroutine runs on inside this call and may drop its awaiter; the local `state` keeps the
        // object alive until the call returns.
        if (auto h = std::exchange(state->waiter, {})) h.resume();
    });
    return first;
}

// For names typed by people: the format is fixed to plain text, since QLabel would otherwise guess
// and could render a name as markup.
QLabel *plain(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace

// --- The note editor --------------------------------------------------------------------

NoteEditorSheet::NoteEditorSheet(QList<ProductModel> products, std::optional<QString> currentName, QSet<QString> selected,
                                 QStringList otherNames, QWidget *parent)
    : SheetPanel(parent), m_products(std::move(products)), m_otherNames(std::move(otherNames)),
      m_selected(std::move(selected)), m_name(new QLineEdit(this)), m_error(new StatusMessage(this)),
      m_search(new QLineEdit(this)), m_count(new QLabel(this)), m_selectAll(new QPushButton(this)),
      m_list(new QWidget(this)), m_listColumn(new QVBoxLayout(m_list)),
      m_save(new QPushButton(QStringLiteral("Lưu ghi chú"), this)) {
    setObjectName(QStringLiteral("mvNoteEditor"));
    setDraggable(0.92, 0.5, 0.95);
    column()->addWidget(new QLabel(QStringLiteral("Tên ghi chú (vd: Ít đá)"), this));
    m_name->setObjectName(QStringLiteral("mvNoteName"));
    m_name->setMinimumHeight(44);
    m_name->setText(currentName.value_or(QString()));
    column()->addWidget(m_name);
    m_error->setColor(Palette::danger);
    m_error->setPixelSize(TextSize::small);
    column()->addWidget(m_error);
    m_search->setObjectName(QStringLiteral("mvNoteSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm món..."));
    m_search->setMinimumHeight(40);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshList(); });
    column()->addWidget(m_search);

    // The "all" chip comes first, then the categories in the order they are first met, without
    // repeats: products in Trà, Cà phê, Trà give kAll, Trà, Cà phê.
    m_categories << kAll;
    for (const ProductModel &p : m_products)
        if (!m_categories.contains(categoryOf(p))) m_categories << categoryOf(p);
    // The categories in one horizontal row that scrolls sideways when it is wider than the sheet.
    const SidewaysRow chipRow = makeSidewaysRow("mvNoteChipScroll", this);
    m_chipRow = chipRow.row;
    QWidget *chips = chipRow.area->widget();
    for (const QString &c : m_categories) {
        auto *chip = new ChoiceChip(c, Palette::quickNotesAccent, chips);
        connect(chip, &QAbstractButton::clicked, this, [this, c] {
            m_filter = c;
            refreshList();
        });
        m_chipRow->addWidget(chip);
        m_chips.insert(c, chip);
    }
    fitSidewaysRow(chipRow);
    column()->addWidget(chipRow.area);

    auto *countRow = new QHBoxLayout;
    m_count->setObjectName(QStringLiteral("mvNoteCount"));
    countRow->addWidget(m_count, 1);
    m_selectAll->setObjectName(QStringLiteral("mvNoteSelectAll"));
    m_selectAll->setFlat(true);
    m_selectAll->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; padding: 0 4px; color: " THEME_QUICK_NOTES_ACCENT "; border: none; background: transparent; font-weight: 600; }"));
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        // Acts on the products that pass the filter and leaves hidden choices as they are. With
        // {a, x} selected and a, b visible, one press gives {a, b, x} and the next gives {x}. The
        // empty check is needed because all_of is true for an empty list.
        const QStringList visible = visibleIds();
        const bool allSelected = !visible.isEmpty() && std::all_of(visible.begin(), visible.end(), [this](const QString &id) {
            return m_selected.contains(id);
        });
        for (const QString &id : visible) {
            if (allSelected) m_selected.remove(id);
            else m_selected.insert(id);
        }
        // The set was changed behind the boxes' backs, so their ticks have to be brought in line
        // with it.
        refreshList();
    });
    countRow->addWidget(m_selectAll);
    column()->addLayout(countRow);

    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(2);
    for (const ProductModel &p : m_products) {
        auto *box = new QCheckBox(p.name + QLatin1Char('\n') + categoryOf(p), m_list);
        box->setObjectName(QStringLiteral("mvNoteProduct"));
        box->setChecked(m_selected.contains(p.id));
        const QString id = p.id;
        // m_selected is the record of the choice and the box just mirrors it, which is why a
        // product hidden by the filter stays selected.
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on) m_selected.insert(id);
            else m_selected.remove(id);
            // A tick does not alter which products are visible, so the count line and the button
            // text are the only things to redo.
            refreshCount();
        });
        m_listColumn->addWidget(box);
        m_boxes.insert(p.id, box);
    }
    column()->addWidget(m_list, 1);

    m_save->setObjectName(QStringLiteral("mvNoteSave"));
    m_save->setFixedHeight(48);
    m_save->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; padding: 0; background: " THEME_QUICK_NOTES_ACCENT "; color: white; border-radius: 12px; "
                                         "font-weight: 600; " THEME_FONT(BODY_LARGE) " }"));
    connect(m_save, &QPushButton::clicked, this, &NoteEditorSheet::save);
    column()->addWidget(m_save);
    // Run once the chips and boxes exist, to set the first chip marking, visibility, count and
    // button text.
    refreshList();
}

QString NoteEditorSheet::error() const { return m_error->text(); }
QString NoteEditorSheet::countLine() const { return m_count->text(); }

// A product must pass both the category chip and the search. Both sides are lowered, so " TRÀ "
// finds "Trà đào"; a blank search lets everything through. The ids come in the order of
// m_products.
QStringList NoteEditorSheet::visibleIds() const {
    const QString query = m_search->text().trimmed().toLower();
    QStringList ids;
    for (const ProductModel &p : m_products) {
        if (m_filter != kAll && categoryOf(p) != m_filter) continue;
        if (!query.isEmpty() && !p.name.toLower().contains(query)) continue;
        ids << p.id;
    }
    return ids;
}

// Boxes are hidden and shown rather than rebuilt. The ticks are set again from m_selected because
// the select-all button edits that set directly.
void NoteEditorSheet::refreshList() {
    const QStringList visible = visibleIds();
    for (auto it = m_boxes.begin(); it != m_boxes.end(); ++it) {
        it.value()->setVisible(visible.contains(it.key()));
        // Without the blocker setChecked() would fire `toggled`, and its handler would write to
        // m_selected and recount for each box that changes; this way one recount at the end is
        // enough.
        const QSignalBlocker quiet(it.value());
        it.value()->setChecked(m_selected.contains(it.key()));
    }
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it) it.value()->setSelected(it.key() == m_filter);
    refreshCount();
}

// The number covers the whole selection, including products hidden by the filter, while the button
// text looks at the visible ones alone. With 5 selected elsewhere and 2 visible unticked, it reads
// "Đã chọn 5 món" beside "Chọn cả danh sách này".
void NoteEditorSheet::refreshCount() {
    m_count->setText(QStringLiteral("Đã chọn ") + QString::number(m_selected.size()) + QStringLiteral(" món"));
    const QStringList visible = visibleIds();
    // The same test as in the button's click handler; the two must stay alike, or the text would
    // announce the opposite of what a press does.
    const bool allSelected = !visible.isEmpty() && std::all_of(visible.begin(), visible.end(), [this](const QString &id) {
        return m_selected.contains(id);
    });
    m_selectAll->setText(allSelected ? QStringLiteral("Bỏ chọn danh sách này") : QStringLiteral("Chọn cả danh sách này"));
}

// The sheet stays open with an error until the trimmed name is filled in and unused. The
// comparison is exact, so names differing in case count as different. edit() leaves the note's own
// name out of m_otherNames, so saving under an unchanged name passes.
void NoteEditorSheet::save() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_error->setText(QStringLiteral("Nhập tên ghi chú"));
        return;
    }
    if (m_otherNames.contains(name)) {
        m_error->setText(QStringLiteral("Ghi chú này đã có"));
        return;
    }
    // Nothing is stored here: the editor just reports the name and ids, and saveNote() works out
    // what to write.
    closeSheet(QVariant::fromValue(NoteEditResult{name, m_selected}));
}

// --- The manager ------------------------------------------------------------------------

QuickNoteManagerSheet::QuickNoteManagerSheet(QuickNoteServices services, QWidget *parent)
    : SheetPanel(parent), m_services(std::move(services)), m_add(new QPushButton(QStringLiteral("+ Thêm"), this)),
      m_progress(new QProgressBar(this)), m_message(new StatusMessage(this)), m_spinner(new QWidget(this)),
      m_emptyBox(new QLabel(this)), m_cards(new QWidget(this)), m_cardColumn(new QVBoxLayout(m_cards)),
      m_seed(new QPushButton(QStringLiteral("Nạp bộ mẫu cho các món chưa có ghi chú"), this)) {
    setObjectName(QStringLiteral("mvQuickNoteManager"));
    // A caller may bring its own source of row ids; otherwise they are random UUIDs. Filling it in
    // here lets seed() and saveNote() call it without a check.
    if (!m_services.uuid) m_services.uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    setDraggable(0.85, 0.5, 0.95);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Ghi chú nhanh"), this);
    QFont tf = title->font();
    tf.setPixelSize(TextSize::heading);
    tf.setBold(true);
    title->setFont(tf);
    header->addWidget(title, 1);
    m_add->setObjectName(QStringLiteral("mvQuickNoteAdd"));
    m_add->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; background: " THEME_QUICK_NOTES_ACCENT "; color: white; border-radius: 10px; "
                                        "padding: 8px 14px; font-weight: 600; } QPushButton:disabled { background: " THEME_NEUTRAL_HINT "; }"));
    connect(m_add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
    header->addWidget(m_add);
    column()->addLayout(header);
    auto *line = new QLabel(QStringLiteral("Chip hiện khi gọi món. Món nào chưa được gán thì không hiện chip nào."), this);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT "; " THEME_FONT(LABEL)));
    column()->addWidget(line);
    // An empty range makes Qt show a running bar with no percentage, as the number of steps is not
    // known.
    m_progress->setRange(0, 0);
    m_progress->setFixedHeight(3);
    m_progress->setTextVisible(false);
    column()->addWidget(m_progress);
    m_message->setObjectName(QStringLiteral("mvQuickNoteMessage"));
    m_message->setColor(Palette::danger);
    m_message->setPixelSize(TextSize::label);
    column()->addWidget(m_message);
    m_spinner->setObjectName(QStringLiteral("mvQuickNoteLoading"));
    {
        auto *row = new QHBoxLayout(m_spinner);
        row->setContentsMargins(0, 16, 0, 16);
        auto *ring = new ClockSpinner(32, Palette::quickNotesAccent, m_spinner, 3);
        ring->setObjectName(QStringLiteral("mvQuickNoteSpinner"));
        ring->setFixedSize(32, 32);
        row->addWidget(ring, 0, Qt::AlignCenter);
    }
    column()->addWidget(m_spinner);
    m_emptyBox->setObjectName(QStringLiteral("mvQuickNoteEmpty"));
    m_emptyBox->setWordWrap(true);
    m_emptyBox->setText(QStringLiteral("Chưa có ghi chú tùy chỉnh. Bấm \"Thêm\" để tạo, hoặc nạp bộ mẫu bên dưới rồi sửa lại."));
    m_emptyBox->setStyleSheet(QStringLiteral("QLabel { background: " THEME_NEUTRAL_FILL_LIGHT "; border-radius: 12px; padding: 14px; color: " THEME_NEUTRAL_TEXT_MID "; }"));
    column()->addWidget(m_emptyBox);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(8);
    column()->addWidget(m_cards);
    column()->addStretch(1);
    m_seed->setObjectName(QStringLiteral("mvQuickNoteSeed"));
    m_seed->setFixedHeight(44);
    m_seed->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; border: 1.5px solid " THEME_QUICK_NOTES_ACCENT "; color: " THEME_QUICK_NOTES_ACCENT "; border-radius: 12px; "
                                         "background: white; font-weight: 600; } QPushButton:disabled { color: " THEME_NEUTRAL_HINT "; "
                                         "border-color: " THEME_NEUTRAL_BORDER_STRONG "; }"));
    connect(m_seed, &QPushButton::clicked, this, [this] { seed(); });
    column()->addWidget(m_seed);

    // The counts follow the product list; the notes are read only when asked.
    if (m_services.container)
        m_productsSubscription = m_services.container->listen(allProductsProvider, [this](const auto &, const auto &) {
            rebuild();
        });
    // Drawn before the read starts, so that the loading state is on screen while reload() waits.
    // reload() is started and not awaited; with neither a container nor a client it has nothing to
    // wait for and finishes within this call.
    rebuild();
    reload();
}

QuickNoteManagerSheet::~QuickNoteManagerSheet() = default;

QString QuickNoteManagerSheet::message() const { return m_message->text(); }

// The text stays until another message replaces it or edit() clears it. reload() does not clear it
// on success, so a failed save can still be read after the reload that follows.
void QuickNoteManagerSheet::showMessage(const QString &text) {
    qDebug().noquote() << "[QuickNotes] " + text;
    m_message->setText(text);
}

// Products that can carry a note: active, not deleted, not a topping and priced above 0. It is
// worked out afresh on each call, and is empty without a container or while the list has no value.
// The stable sort keeps products of equal name in the order the provider gave them.
QList<ProductModel> QuickNoteManagerSheet::eligibleProducts() const {
    QList<ProductModel> out;
    if (!m_services.container) return out;
    const auto &state = m_services.container->read(allProductsProvider);
    if (const QList<ProductModel> *all = state.valueOrNull())
        for (const ProductModel &p : *all)
            if (p.isActive && !p.isDeleted && !p.isTopping && p.sellPrice > 0) out << p;
    std::stable_sort(out.begin(), out.end(), [](const ProductModel &a, const ProductModel &b) { return a.name < b.name; });
    return out;
}

// The first number comes from the last read of the rows and the second from the product list as it
// is now. One more eligible product turns 3/40 into 3/41 with no new read.
QStringList QuickNoteManagerSheet::cardLines() const {
    const int eligible = int(eligibleProducts().size());
    QStringList lines;
    for (auto it = m_notes.begin(); it != m_notes.end(); ++it)
        lines << QStringLiteral("Gán cho %1/%2 món").arg(it.value().size()).arg(eligible);
    return lines;
}

// The flag works through rebuild(), which disables or enables the buttons and makes the cards anew
// in the matching state.
void QuickNoteManagerSheet::setBusy(bool busy) {
    m_busy = busy;
    rebuild();
}

// Draws everything from m_notes, m_busy and m_loading, so whoever changes one of them calls this
// afterwards.
void QuickNoteManagerSheet::rebuild() {
    clearLayout(m_cardColumn);
    m_progress->setVisible(m_busy);
    // reload() clears m_loading and does not set it again, so the spinner belongs to the first
    // read. Later reads leave the old cards in place, with the thin bar above them.
    m_spinner->setVisible(m_loading);
    m_emptyBox->setVisible(!m_loading && m_notes.isEmpty());
    m_cards->setVisible(!m_loading);
    m_add->setEnabled(!m_busy);
    m_seed->setEnabled(!m_busy);
    m_seed->setVisible(!m_loading);
    const QStringList lines = cardLines();
    int i = 0;
    // cardLines() walks the same map in the same key order, so index i picks the line that belongs
    // to this card.
    for (auto it = m_notes.begin(); it != m_notes.end(); ++it, ++i) {
        // A copy for the click handlers, which run later, when m_notes may have been replaced and
        // the iterator would no longer hold.
        const QString name = it.key();
        auto *card = new QPushButton(m_cards);
        card->setObjectName(QStringLiteral("mvQuickNoteCard"));
        card->setEnabled(!m_busy);
        card->setMinimumHeight(58);
        card->setStyleSheet(QStringLiteral("QPushButton#mvQuickNoteCard { background: " THEME_NEUTRAL_FILL_LIGHT "; border: 1px solid " THEME_NEUTRAL_BORDER "; "
                                           "border-radius: 12px; text-align: left; }"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 6, 6, 6);
        auto *texts = new QVBoxLayout;
        auto *title = plain(name, card);
        title->setStyleSheet(QStringLiteral("font-weight: 600; " THEME_FONT(BODY_LARGE) " color: " THEME_NEUTRAL_INK_DEEP ";"));
        auto *count = plain(lines.value(i), card);
        count->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT "; " THEME_FONT(SMALL)));
        // The card is itself a button; its labels let the mouse through so that a press on the
        // text opens the editor. The bin is a button of its own and takes its clicks, so deleting
        // does not open the editor too.
        for (QLabel *l : {title, count}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        texts->addWidget(count);
        row->addLayout(texts, 1);
        auto *bin = new QPushButton(QStringLiteral("🗑"), card);
        bin->setObjectName(QStringLiteral("mvQuickNoteDelete"));
        bin->setEnabled(!m_busy);
        bin->setFlat(true);
        bin->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; padding: 0 6px; border: none; background: transparent; }"));
        setIconOnly(bin, QStringLiteral("delete_outline"), Palette::danger, 20);
        connect(bin, &QPushButton::clicked, this, [this, name] { deleteNote(name); });
        row->addWidget(bin);
        connect(card, &QPushButton::clicked, this, [this, name] { edit(name); });
        m_cardColumn->addWidget(card);
    }
    // The number of cards changes the height the sheet needs. There is no host yet when the
    // constructor calls this, hence the check.
    if (BottomSheetHost *h = host()) h->relayout();
}

// Collects the rows in a local map and puts it in place in one step at the end, so the cards are
// not drawn from a half-finished read.
QCoro::Task<> QuickNoteManagerSheet::reload() {
    AwaitGuard guard(this);
    if (m_services.container) {
        FirstProducts first = firstProducts(*m_services.container);
        // The ids to ask for come from the product list. Without this wait a sheet opened early
        // would find no products, send no query and show no notes.
        co_await first;
        if (!guard) co_return;
    }
    QMap<QString, QSet<QString>> notes;
    if (m_services.client) {
        QStringList ids;
        for (const ProductModel &p : eligibleProducts()) ids << p.id;
        SupabaseClient *client = m_services.client;
        // The client is used again for the next chunk after each wait, so from here on the guard
        // covers it along with the sheet.
        guard.watch(client);
        // Splitting the ids bounds the length of the filter in one request. With 5 ids and a chunk
        // of 2 the reads start at 0, 2 and 4, and mid() cuts the last one down to a single id.
        for (qsizetype at = 0; at < ids.size(); at += kReadChunk) {
            const QJsonArray chunk = QJsonArray::fromStringList(ids.mid(at, kReadChunk));
            try {
                PostgrestQuery query = client->from(kTable);
                query.select(QStringLiteral("name,product_id"))
                    .eq(QStringLiteral("group_name"), kGroup)
                    .in(QStringLiteral("product_id"), chunk);
                const PostgrestResponse response = co_await query.execute();
                for (const QJsonValue &v : response.data.toArray()) {
                    const QJsonObject row = v.toObject();
                    // Rows with a blank name are dropped, as they could not be shown as a card.
                    // The set swallows a repeated pair of name and product, so it counts once on
                    // the card.
                    const QString name = row.value(QStringLiteral("name")).toString().trimmed();
                    if (!name.isEmpty()) notes[name].insert(row.value(QStringLiteral("product_id")).toString());
                }
            } catch (...) {
                // The text is taken while the exception is at hand; the guard is tested before
                // showMessage(), which writes to a label of the sheet.
                const QString text = errorText(std::current_exception());
                if (!guard) co_return;
                showMessage(QStringLiteral("Không tải được ghi chú: ") + text);
                // Reading stops at the first chunk that fails; the rows of the chunks before it
                // remain in `notes`.
                break;
            }
            if (!guard) co_return;
        }
    }
    if (!guard) co_return;
    m_notes = notes;
    m_loading = false;
    rebuild();
}

// Gives the presets to products that carry no note yet. A product with even one note is left
// alone, so what someone has set up by hand is not added to.
QCoro::Task<> QuickNoteManagerSheet::seed() {
    const AwaitGuard guard(this);
    QSet<QString> carrying;
    for (const QSet<QString> &ids : std::as_const(m_notes)) carrying.unite(ids);
    // Preset name -> products, in the order the presets are first met.
    QList<QPair<QString, QList<ProductModel>>> planned;
    for (const ProductModel &p : eligibleProducts()) {
        if (carrying.contains(p.id)) continue;
        const QStringList presets = quick_notes::isDrinkProduct(p) ? quick_notes::drinkPresets() : quick_notes::foodPresets();
        for (const QString &preset : presets) {
            // Searched in a list rather than kept in a map, to hold the order of first meeting. A
            // preset found in both the drink and the food set gets one entry: X for drink A and
            // food B becomes X with [A, B].
            auto it = std::find_if(planned.begin(), planned.end(), [&](const auto &e) { return e.first == preset; });
            if (it == planned.end()) planned.append({preset, {p}});
            else it->second << p;
        }
    }
    if (planned.isEmpty()) {
        showMessage(QStringLiteral("Món nào cũng đã có ghi chú"));
        co_return;
    }
    // Set after the early return above, which therefore has no busy state to undo.
    setBusy(true);
    QJsonArray rows;
    // One row for each pair of preset and product: 2 presets for 3 products make 6 rows, each with
    // its own id and the store of its product.
    for (const auto &[preset, products] : planned)
        for (const ProductModel &p : products)
            rows.append(QJsonObject{{QStringLiteral("id"), m_services.uuid()},
                                    {QStringLiteral("product_id"), p.id},
                                    {QStringLiteral("store_id"), p.storeId},
                                    {QStringLiteral("group_name"), kGroup},
                                    {QStringLiteral("name"), preset},
                                    {QStringLiteral("price_adjust"), 0},
                                    {QStringLiteral("sort_order"), 0},
                                    {QStringLiteral("is_active"), true}});
    SupabaseClient *client = m_services.client;
    const AwaitGuard live(client);
    try {
        // Thrown so that a missing client takes the same way out as a failed request: the message,
        // then the common ending.
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        for (qsizetype at = 0; at < rows.size(); at += kInsertChunk) {
            // Tested before each chunk, because the insert before it was a wait during which the
            // client may have gone.
            live.require();
            QJsonArray chunk;
            // qMin ends the last chunk at the end of the rows: 5 rows in chunks of 2 go out as 2,
            // 2 and 1. Chunks are separate inserts, and those done before a failure are not taken
            // back here; the reload below shows what was stored.
            for (qsizetype i = at; i < qMin(rows.size(), at + kInsertChunk); ++i) chunk.append(rows.at(i));
            const QuickNoteRepository notes(*client);
            co_await notes.insertRows(chunk);
            if (!guard) co_return;
        }
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (!guard) co_return;
        showMessage(QStringLiteral("Không thêm được bộ mẫu: ") + text);
    }
    if (!guard) co_return;
    // Placed after the try block, so it runs on failure as well, and because co_await is not
    // allowed inside a catch. The buttons come back after it: a second press would otherwise plan
    // from the old m_notes and add the same presets again.
    co_await reload();
    if (!guard) co_return;
    setBusy(false);
}

// Without a name this creates a note, with one it edits that note.
QCoro::Task<> QuickNoteManagerSheet::edit(std::optional<QString> noteName) {
    if (m_busy) co_return;
    m_message->setText(QString());
    const AwaitGuard guard(this);
    const QSet<QString> current = noteName ? m_notes.value(*noteName) : QSet<QString>();
    QStringList others = m_notes.keys();
    // The note's own name must not count as taken, or saving it without renaming would be refused
    // as a duplicate.
    if (noteName) others.removeAll(*noteName);
    auto *editor = new NoteEditorSheet(eligibleProducts(), noteName, current, others);
    QPointer<BottomSheetHost> host = BottomSheetHost::open(this, editor);
    const QVariant answer = co_await host->result();
    // Closing the editor without saving leaves an answer that holds no NoteEditResult, and nothing
    // is written.
    if (!guard || !answer.canConvert<NoteEditResult>()) co_return;
    const NoteEditResult result = answer.value<NoteEditResult>();
    qDebug().noquote() << "[QuickNotes] editor result: " + result.name + QLatin1Char(' ') +
                              QString::number(result.productIds.size());
    co_await saveNote(noteName, result);
}

// Writes the difference between the old and new product sets. Going from {a, b, c} to {b, c, d}
// removes a and adds d; the rows of b and c stay, renamed if the name changed. Clearing the whole
// selection of an existing note removes all the rows it was read with, and its card goes too,
// since a note exists only through its rows.
QCoro::Task<> QuickNoteManagerSheet::saveNote(std::optional<QString> oldName, NoteEditResult result) {
    const AwaitGuard guard(this);
    setBusy(true);
    const QSet<QString> oldSet = oldName ? m_notes.value(*oldName) : QSet<QString>();
    // subtract() changes the set it is called on, so both differences start from a copy; the
    // originals are still needed below.
    const QSet<QString> removed = QSet<QString>(oldSet).subtract(result.productIds);
    const QSet<QString> added = QSet<QString>(result.productIds).subtract(oldSet);
    // A new row needs its product's store, which the editor's result does not carry, so it is
    // looked up by id.
    QHash<QString, QString> storeOf;
    for (const ProductModel &p : eligibleProducts()) storeOf.insert(p.id, p.storeId);
    SupabaseClient *client = m_services.client;
    QJsonArray rows;
    for (const QString &id : added)
        rows.append(QJsonObject{{QStringLiteral("id"), m_services.uuid()},
                                {QStringLiteral("product_id"), id},
                                {QStringLiteral("store_id"), storeOf.value(id)},
                                {QStringLiteral("group_name"), kGroup},
                                {QStringLiteral("name"), result.name},
                                {QStringLiteral("price_adjust"), 0},
                                {QStringLiteral("sort_order"), 0},
                                {QStringLiteral("is_active"), true}});
    try {
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        const QuickNoteRepository notes(*client);
        // The rename has to come first: the removal below looks for rows under the new name and
        // would miss them while they still bore the old one. It is skipped for a new note, an
        // unchanged name, or a note without products.
        if (oldName && *oldName != result.name && !oldSet.isEmpty()) {
            const QJsonArray carriers = idArray(oldSet);
            co_await notes.rename(*oldName, result.name, carriers);
        }
        if (!removed.isEmpty()) {
            const QJsonArray leaving = idArray(removed);
            co_await notes.removeNote(result.name, leaving);
        }
        if (!rows.isEmpty()) co_await notes.insertRows(rows);
        // Reached after the last write has gone through; a failure jumps past it, so the tap in
        // the hand means the note was saved.
        Haptics::lightImpact();
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (!guard) co_return;
        showMessage(QStringLiteral("Lưu thất bại: ") + text);
    }
    if (!guard) co_return;
    // Needed after a failure too, as the steps are separate requests. If the rename went through
    // and the removal did not, the sheet has to show the new name with the old products.
    co_await reload();
    if (!guard) co_return;
    setBusy(false);
}

// Asks first, then removes the note's rows from the products it was read with. The products
// themselves are not touched.
QCoro::Task<> QuickNoteManagerSheet::deleteNote(QString noteName) {
    if (m_busy) co_return;
    const AwaitGuard guard(this);
    auto *panel = new DialogPanel(QStringLiteral("Xóa ghi chú \"") + noteName + QStringLiteral("\"?"));
    panel->setObjectName(QStringLiteral("mvQuickNoteDeleteDialog"));
    // The title holds a name typed by a user, so it must not be read as markup.
    panel->titleLabel()->setTextFormat(Qt::PlainText);
    panel->addParagraph(QStringLiteral("Chip sẽ biến mất khỏi tất cả các món đang gán."));
    QPushButton *no = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *yes = panel->addAction(QStringLiteral("Xóa"), DialogPanel::ActionStyle::Filled);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(this, panel, options);
    // The host is the context object of both connections, so they end with it and a click cannot
    // reach a dialog that is gone.
    connect(no, &QPushButton::clicked, host, [host] { host->finish(false); });
    connect(yes, &QPushButton::clicked, host, [host] { host->finish(true); });
    const QVariant answer = co_await host->result();
    // Only finish(true) counts as consent: "Hủy" gives false, and a dismissal without a value
    // converts to false as well.
    if (!guard || !answer.toBool()) co_return;
    setBusy(true);
    // Read after the dialog has closed, so the ids are those m_notes holds at the moment of
    // deleting, not when the question was put.
    const QSet<QString> carriers = m_notes.value(noteName);
    SupabaseClient *client = m_services.client;
    try {
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        const QJsonArray ids = idArray(carriers);
        const QuickNoteRepository notes(*client);
        co_await notes.removeNote(noteName, ids);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (!guard) co_return;
        showMessage(QStringLiteral("Xóa thất bại: ") + text);
    }
    if (!guard) co_return;
    // The card disappears because the read no longer finds its rows; if the removal failed it is
    // drawn again, with the message above it.
    co_await reload();
    if (!guard) co_return;
    setBusy(false);
}
