/*
 * Shows one purchase voucher with its lines and invoice picture, and lets the user edit its
 * details or cancel it. The page keeps its state in m_po, m_items and the flags m_loading,
 * m_saving and m_cancelling; the coroutines change these and then call rebuild(), which draws the
 * page from them again. Editing runs from showEditSheet() through PoEditSheet to save(),
 * cancelling through the dialog in confirmCancel() to leave(). After a wait, the coroutines test
 * their guard before they touch a member.
 */
#include "modules/kho/screens/purchase_order_detail_screen.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <tuple>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/server_time.h"
#include "modules/kho/screens/kho_page.h"
#include "modules/kho/screens/kho_style.h"
#include "platform/haptics.h"
#include "platform/widgets/desktop_image_picker.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"

namespace {

// The label is made without a parent; the layout it is added to gives it one, and with that an
// owner.
QLabel *wrappedLabel(const QString &text, const QString &style) {
    auto *l = new QLabel(text);
    l->setStyleSheet(style);
    l->setWordWrap(true);
    return l;
}

// Gives a null pointer when the container has no Supabase client, so callers can get one;
// PoEditSheet::rebuildPhoto tests for it before loading.
HttpClientPtr httpOf(ProviderContainer &container) {
    SupabaseClient *client = appServices(container).client();
    return client ? client->httpClient() : HttpClientPtr();
}

// Both looks share the same border width, radius, padding and minimum height, so a chip keeps its
// size when it is chosen or given up. The fill is used for the chosen look alone.
QString chipStyle(bool selected, const QString &fill) {
    return selected ? QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %1; border-radius: 14px;"
                                     " padding: 4px 12px; min-height: 26px; }").arg(fill)
                    : QStringLiteral("QPushButton { background: white; color: " THEME_TEXT_LABEL "; border: 1px solid " THEME_FIELD_BORDER ";"
                                     " border-radius: 14px; padding: 4px 12px; min-height: 26px; }");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Page

PoDetailScreen::PoDetailScreen(ProviderContainer &container, PurchaseOrderModel voucher, QWidget *parent)
    : QWidget(parent), m_container(container), m_repo(container.read(khoRepositoryProvider)), m_po(std::move(voucher)) {
    // Builds the fixed frame, a bar above a scrolling body, once. The parts that depend on the
    // voucher stay empty here and are filled by rebuild().
    setObjectName(QStringLiteral("poDetailScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::pageWarm);
    setPalette(pal);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("poDetailBar"));
    // The id selector keeps this background on the bar itself; a bare rule would pass on to the
    // widgets inside it. The theme macros are string literals joined to the text at compile time,
    // while run-time colours have to go in through arg().
    bar->setStyleSheet(QStringLiteral("#poDetailBar { background: " THEME_PURCHASE_NAVY "; }"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 12, 8);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setStyleSheet(QStringLiteral("QToolButton { color: white; background: transparent; border: none; " THEME_FONT(HEADLINE_SMALL) " padding: 4px 8px; }"));
    connect(back, &QToolButton::clicked, this, [this] { leave(false); });
    barRow->addWidget(back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_number = wrappedLabel(QString(), QStringLiteral("color: white; font-weight: 700; " THEME_FONT(SUBTITLE)));
    m_number->setObjectName(QStringLiteral("poDetailNumber"));
    m_time = wrappedLabel(QString(), QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.75) "; " THEME_FONT(SMALL)));
    titles->addWidget(m_number);
    titles->addWidget(m_time);
    barRow->addLayout(titles, 1);
    // An empty holder keeps the chip's place in the bar, so rebuild() can swap the chip without
    // touching the title or the edit button beside it.
    m_chipHolder = new QWidget;
    auto *chipRow = new QHBoxLayout(m_chipHolder);
    chipRow->setContentsMargins(0, 0, 0, 0);
    barRow->addWidget(m_chipHolder);
    m_edit = new QToolButton;
    m_edit->setObjectName(QStringLiteral("editVoucherButton"));
    setIconOnly(m_edit, QStringLiteral("edit"), Palette::white, 20);
    m_edit->setToolTip(QStringLiteral("Chỉnh sửa phiếu"));
    m_edit->setStyleSheet(QStringLiteral("QToolButton { color: white; background: " THEME_ALPHA(THEME_WHITE, 0.15) "; border: none;"
                                         " border-radius: 8px; " THEME_FONT(TITLE_LARGE) " padding: 4px 10px; }"));
    // The returned task is dropped on purpose here and in the other click handlers: a QCoro task
    // starts at once and runs on without its handle.
    connect(m_edit, &QToolButton::clicked, this, [this] { showEditSheet(); });
    barRow->addWidget(m_edit);
    col->addWidget(bar);

    auto *scroll = new QScrollArea;
    // The body follows the width of the viewport, which lets the wrapped labels break their lines
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("poDetailBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(16, 16, 16, 24);
    m_bodyLayout->setSpacing(12);
    scroll->setWidget(m_body);
    col->addWidget(scroll, 1);
    // Draws the voucher that was passed in before the fetch answers. Both calls have to stay at
    // the end: rebuild() uses the labels, chip holder, edit button and body layout made above, and
    // loadItems() calls it again.
    rebuild();
    loadItems();
}

PoDetailScreen::~PoDetailScreen() = default;

// Gives the text back unchanged when it cannot be parsed, so an odd value still shows as it came.
// A time of 5 March 2024, 14:07 reads "05/03/2024 14:07".
QString PoDetailScreen::fmtDate(const QString &text) {
    const std::optional<QDateTime> at = parseServerTime(text);
    return at ? at->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : text;
}

// Fetches the voucher afresh together with its lines, then redraws. If either request fails,
// neither result is used: the voucher passed in stays on the page and the spinner goes.
QCoro::Task<> PoDetailScreen::loadItems() {
    const AwaitGuard guard(this);
    // The coroutine holds its own reference to the repository and its own copy of the id, so both
    // last through the waits even if the page does not.
    const std::shared_ptr<KhoRepository> repo = m_repo;
    const QString id = m_po.id;
    try {
        // Both tasks are created before the first wait. QCoro tasks start when called, so the two
        // requests overlap instead of running one after the other.
        QCoro::Task<std::optional<PurchaseOrderModel>> fresh = repo->fetchPurchaseOrderById(id);
        QCoro::Task<QList<PurchaseItemModel>> lines = repo->getPurchaseItems(id);
        const std::optional<PurchaseOrderModel> voucher = co_await std::move(fresh);
        const QList<PurchaseItemModel> items = co_await std::move(lines);
        // Members may be touched only past this test, because the page can be closed while the
        // requests are under way.
        if (!guard) co_return;
        m_items = items;
        m_loading = false;
        // When the fetch finds no voucher, the copy passed to the constructor is kept.
        if (voucher) m_po = *voucher;
    } catch (...) {
        if (!guard) co_return;
        m_loading = false;
    }
    rebuild();
}

// Tells listeners before the page closes, and the flag says whether the voucher was cancelled
// here. The back button passes false, a completed cancellation true.
void PoDetailScreen::leave(bool cancelled) {
    emit closed(cancelled);
    closePage(this);
}

QWidget *PoDetailScreen::buildStatusChip() const {
    const bool cancelled = m_po.isCancelled();
    auto *chip = wrappedLabel(cancelled ? QStringLiteral("Đã huỷ") : QStringLiteral("Đã nhập"),
                       cancelled ? QStringLiteral("background: " THEME_CANCELLED_FILL "; color: " THEME_CANCELLED_TEXT "; border-radius: 10px; padding: 3px 10px; font-weight: 600;")
                                 : QStringLiteral("background: " THEME_SUCCESS_TINT "; color: " THEME_SUCCESS "; border-radius: 10px; padding: 3px 10px; font-weight: 600;"));
    chip->setObjectName(QStringLiteral("poStatusChip"));
    // Undoes the wrapping set by wrappedLabel, so the chip stays on one line in the narrow end of
    // the bar.
    chip->setWordWrap(false);
    return chip;
}

// The caption also forms the object names: "Ghi chú" gives "infoIcon_Ghi chú" and "info_Ghi chú".
// Changing a caption therefore changes the names by which these widgets are found.
QWidget *PoDetailScreen::buildInfoRow(const QString &icon, const QString &caption, const QString &value) const {
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *glyph = new MaterialIconView(icon, Palette::textMutedStock, 20);
    glyph->setObjectName(QStringLiteral("infoIcon_") + caption);
    // Held at the top so that the icon stays beside the caption when a long value wraps over
    // several lines.
    h->addWidget(glyph, 0, Qt::AlignTop);
    h->addSpacing(6);
    auto *v = new QVBoxLayout;
    v->setSpacing(0);
    v->addWidget(wrappedLabel(caption, QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL))));
    auto *text = wrappedLabel(value, QStringLiteral("color: " THEME_TEXT_STRONG "; " THEME_FONT(BODY)));
    text->setObjectName(QStringLiteral("info_") + caption);
    v->addWidget(text);
    h->addLayout(v, 1);
    return row;
}

QWidget *PoDetailScreen::buildSectionHeader(const QString &icon, const QString &title) const {
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto *glyph = new MaterialIconView(icon, Palette::inventoryAccent, 20);
    glyph->setObjectName(QStringLiteral("sectionIcon_") + title);
    h->addWidget(glyph);
    h->addWidget(wrappedLabel(title, QStringLiteral("font-weight: 700; " THEME_FONT(BODY_LARGE) " color: %1;").arg(Palette::inventoryAccent.name())), 1);
    return row;
}

// Has three outcomes: a spinner while loading, a short notice when there are no lines, otherwise a
// card with one row for each line. Loading is tested first, since the list is also empty before
// the lines have arrived and the notice would then be shown too early.
QWidget *PoDetailScreen::buildItemsList() const {
    if (m_loading) {
        auto *box = new QWidget;
        auto *centre = new QHBoxLayout(box);
        centre->setContentsMargins(0, 12, 0, 12);
        auto *spinner = new ClockSpinner(28, Palette::inventoryAccent, nullptr, 3);
        spinner->setObjectName(QStringLiteral("poItemsSpinner"));
        centre->addWidget(spinner, 0, Qt::AlignCenter);
        return box;
    }
    if (m_items.isEmpty()) {
        auto *none = wrappedLabel(QStringLiteral("Không có sản phẩm"), QStringLiteral("color: " THEME_DISABLED_TEXT ";"));
        none->setObjectName(QStringLiteral("poNoItems"));
        return none;
    }
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("poItemsCard"));
    card->setStyleSheet(QStringLiteral("#poItemsCard { background: white; border-radius: 12px; border: 1px solid " THEME_PURCHASE_RULE "; }"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 8, 12, 8);
    for (int i = 0; i < m_items.size(); ++i) {
        const PurchaseItemModel &item = m_items.at(i);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("poItemRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 6, 0, 6);
        // Numbering starts at 1 for the reader while the index starts at 0. Equal minimum and
        // maximum widths fix the badge at 24 pixels, and the alignment is set through the style
        // sheet as a property of the label.
        auto *pos = wrappedLabel(QString::number(i + 1), QStringLiteral("background: " THEME_PURCHASE_TINT "; color: %1; border-radius: 6px; font-weight: 700;"
                                                                 " min-width: 24px; max-width: 24px; min-height: 24px; qproperty-alignment: AlignCenter;")
                                                      .arg(Palette::inventoryAccent.name()));
        h->addWidget(pos);
        auto *v = new QVBoxLayout;
        v->setSpacing(0);
        v->addWidget(wrappedLabel(item.productName, QStringLiteral("font-weight: 700; color: " THEME_TEXT_STRONG ";")));
        // The quantity is rounded for display here. The amount at the right end is the line's own
        // subtotal, not a product of the two figures shown.
        auto *detail = wrappedLabel(QString::number(item.quantity.roundToWhole()) + QStringLiteral(" × ") + fmtVnd(item.unitCost),
                             QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL)));
        detail->setObjectName(QStringLiteral("poItemDetail"));
        v->addWidget(detail);
        h->addLayout(v, 1);
        h->addWidget(wrappedLabel(fmtVnd(item.subtotal), QStringLiteral("font-weight: 700; color: " THEME_TEXT_STRONG ";")));
        col->addWidget(row);
        // Rules go between rows and not after the last one: three lines get two rules.
        if (i + 1 < m_items.size()) {
            auto *rule = new QFrame;
            rule->setFrameShape(QFrame::HLine);
            rule->setStyleSheet(QStringLiteral("color: " THEME_PURCHASE_RULE ";"));
            col->addWidget(rule);
        }
    }
    return card;
}

// Reads the address without testing it, so it may be called only when the voucher has one;
// rebuild() makes that check.
QWidget *PoDetailScreen::buildInvoiceImage() {
    // A bill is read to its last line: fitted whole across the width, never cropped.
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("poInvoiceFrame"));
    frame->setStyleSheet(QStringLiteral("#poInvoiceFrame { border: 1px solid " THEME_BORDER "; border-radius: 12px; background: white; }"));
    auto *inside = new QVBoxLayout(frame);
    // One pixel of margin keeps the picture off the frame's border, and its radius of 11 is the
    // frame's 12 less that pixel, so the two curves run together.
    inside->setContentsMargins(1, 1, 1, 1);
    auto *image = new NetworkImage;
    image->setObjectName(QStringLiteral("poInvoiceImage"));
    image->setFit(NetworkImage::Fit::Contain);
    image->setRadius(11);
    inside->addWidget(image);
    image->load(httpOf(m_container), *m_po.invoiceImageUrl);
    return frame;
}

// Brings the whole page in line with the current state. The texts in the bar are set in place,
// while the status chip and the contents of the body are thrown away and made again. Whoever
// changes m_po, m_items or one of the flags has to call this for the change to show.
void PoDetailScreen::rebuild() {
    const bool cancelled = m_po.isCancelled();
    m_number->setText(m_po.poNumber);
    m_time->setText(fmtDate(m_po.createdAt));
    clearLayout(m_chipHolder->layout(), ClearedWidgets::deletedNow);
    m_chipHolder->layout()->addWidget(buildStatusChip());
    // A cancelled voucher offers no editing, and during a save the button stays visible but cannot
    // open a second sheet.
    m_edit->setVisible(!cancelled);
    m_edit->setEnabled(!m_saving);

    // The old body widgets are deleted later rather than here, so they may still exist for a
    // moment after this call. m_cancel is cleared along with them because its button is one of
    // them, and it stays null for a cancelled voucher.
    clearLayout(m_bodyLayout, ClearedWidgets::deletedLater);
    m_cancel = nullptr;
    auto *summary = new QFrame;
    summary->setObjectName(QStringLiteral("poSummary"));
    summary->setStyleSheet(cancelled ? QStringLiteral("#poSummary { background: " THEME_CANCELLED_FILL "; border-radius: 14px; }")
                                     : QStringLiteral("#poSummary { background: " THEME_PURCHASE_TINT "; border-radius: 14px; }"));
    auto *sum = new QVBoxLayout(summary);
    sum->setContentsMargins(16, 14, 16, 14);
    sum->addWidget(wrappedLabel(QStringLiteral("Tổng giá trị phiếu"), QStringLiteral("color: %1; " THEME_FONT(LABEL)).arg(cancelled ? THEME_DISABLED_TEXT : THEME_TEXT_QUANTITY_LABEL)));
    auto *total = wrappedLabel(fmtVnd(m_po.totalAmount),
                        QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_LARGE, HEAVY) " color: %1;").arg(cancelled ? QStringLiteral(THEME_DISABLED_TEXT) : Palette::inventoryAccent.name()));
    total->setObjectName(QStringLiteral("poTotal"));
    sum->addWidget(total);
    m_bodyLayout->addWidget(summary);
    // Supplier and note get a row only when they are present and not empty, so no caption stands
    // without a value.
    if (m_po.supplierName && !m_po.supplierName->isEmpty())
        m_bodyLayout->addWidget(buildInfoRow(QStringLiteral("store"), QStringLiteral("Nhà cung cấp"), *m_po.supplierName));
    if (m_po.note && !m_po.note->isEmpty())
        m_bodyLayout->addWidget(buildInfoRow(QStringLiteral("sticky_note_2"), QStringLiteral("Ghi chú"), *m_po.note));
    m_bodyLayout->addWidget(buildSectionHeader(QStringLiteral("inventory_2"), QStringLiteral("Sản phẩm nhập")));
    m_bodyLayout->addWidget(buildItemsList());
    if (m_po.invoiceImageUrl) {
        m_bodyLayout->addWidget(buildSectionHeader(QStringLiteral("receipt_long"), QStringLiteral("Ảnh hoá đơn")));
        m_bodyLayout->addWidget(buildInvoiceImage());
    }
    if (!cancelled) {
        // While cancelling, the button gets no text or icon of its own, because the layout placed
        // inside it below shows a spinner and a label in their stead.
        m_cancel = new QPushButton(m_cancelling ? QString() : QStringLiteral("Huỷ phiếu nhập"));
        m_cancel->setObjectName(QStringLiteral("cancelVoucherButton"));
        if (!m_cancelling) {
            setButtonIcon(m_cancel, QStringLiteral("cancel"), Palette::error, 18);
            m_cancel->setIconSize(QSize(18, 18));
        }
        if (m_cancelling) {
            // The button itself carries this layout. The stretch on both sides keeps spinner and
            // text together in the middle.
            auto *busy = new QHBoxLayout(m_cancel);
            busy->setContentsMargins(0, 0, 0, 0);
            busy->setSpacing(8);
            busy->addStretch();
            busy->addWidget(new ClockSpinner(16, Palette::dangerLight, nullptr, 2));
            auto *text = new QLabel(QStringLiteral("Đang huỷ..."));
            text->setObjectName(QStringLiteral("cancellingText"));
            text->setStyleSheet(QStringLiteral("color: " THEME_DANGER_LIGHT "; font-weight: 700; background: transparent; border: none;"));
            busy->addWidget(text);
            busy->addStretch();
        }
        // Disabled while the request runs, so a second click cannot start another cancellation. As
        // the state comes from m_cancelling, it also survives a rebuild in between.
        m_cancel->setEnabled(!m_cancelling);
        m_cancel->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1.5px solid %1; border-radius: 12px;"
                                               " padding: 10px; font-weight: 700; min-height: 44px; }"
                                               " QPushButton:disabled { color: " THEME_DANGER_LIGHT "; border-color: " THEME_DANGER_LIGHT "; }").arg(Palette::error.name()));
        connect(m_cancel, &QPushButton::clicked, this, [this] { confirmCancel(); });
        m_bodyLayout->addWidget(m_cancel);
    }
    // Takes up the spare height, so a short voucher stays at the top instead of having its
    // sections pulled apart.
    m_bodyLayout->addStretch(1);
}

// Gets the suppliers, opens the sheet, waits for it to finish and passes the choices on to save().
// The voucher itself is not changed here.
QCoro::Task<> PoDetailScreen::showEditSheet() {
    const AwaitGuard guard(this);
    const std::shared_ptr<KhoRepository> repo = m_repo;
    QList<SupplierModel> suppliers;
    try {
        suppliers = co_await repo->fetchSuppliers();
    } catch (...) {
        // A failed fetch does not block editing: with an empty list the sheet offers a text field
        // for the supplier instead of chips.
        suppliers.clear();
    }
    if (!guard) co_return;
    // Made at the first edit and then kept for later ones; the sheet shares it.
    if (!m_picker) m_picker = std::make_shared<DesktopImagePicker>(this);
    auto *sheet = new PoEditSheet(m_po, suppliers, m_picker, httpOf(m_container));
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    // The choices are read before the host lets the sheet go.
    QString noteText, supplier;
    // Together these two tell what became of the picture: an address alone means it was kept, a
    // path alone means it was replaced, and neither means there is none.
    std::optional<QString> currentUrl, newPath;
    // The handler writes into this coroutine's locals by reference. They live in the coroutine's
    // frame, which waits for the host's result below, and with the host as context the connection
    // ends when the host does.
    connect(sheet, &PoEditSheet::saveRequested, host, [host, sheet, &noteText, &supplier, &currentUrl, &newPath] {
        noteText = sheet->noteField()->toPlainText();
        supplier = sheet->selectedSupplier();
        currentUrl = sheet->currentPhotoUrl();
        newPath = sheet->newPhotoPath();
        host->finish(true);
    });
    const QVariant saved = co_await host->result();
    // Closing the sheet without saving gives a value that is not true, and everything typed is
    // dropped.
    if (!guard || !saved.toBool()) co_return;
    co_await save(noteText, supplier, currentUrl, newPath);
}

// Sends the edited details and copies them into m_po only once the repository has accepted them.
// The arguments are taken by value because a coroutine must own what it uses after a wait.
QCoro::Task<> PoDetailScreen::save(QString noteText, QString supplierName, std::optional<QString> currentUrl,
                                   std::optional<QString> newPath) {
    const AwaitGuard guard(this);
    const std::shared_ptr<KhoRepository> repo = m_repo;
    // Set before the request and followed by a rebuild, which disables the edit button until the
    // answer is in.
    m_saving = true;
    rebuild();
    const QString trimmedNote = noteText.trimmed();
    // A note of nothing but spaces becomes no note. The supplier is trimmed too but goes to the
    // repository as text, so an empty string there stands for no supplier.
    const std::optional<QString> note = trimmedNote.isEmpty() ? std::nullopt : std::optional<QString>(trimmedNote);
    const QString supplier = supplierName.trimmed();
    QString failure;
    std::optional<QString> url;
    try {
        url = co_await repo->updatePurchaseOrderInfo(m_po.id, currentUrl, newPath, note, supplier);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!guard) co_return;
    m_saving = false;
    // On failure m_po still holds the old details. The rebuild then serves to enable the edit
    // button again, as m_saving has just been cleared.
    if (!failure.isEmpty()) {
        rebuild();
        SnackBar::show(window(), QStringLiteral("Lỗi: ") + failure, SnackBar::Kind::Error);
        co_return;
    }
    m_po.supplierName = supplier.isEmpty() ? std::nullopt : std::optional<QString>(supplier);
    m_po.note = note;
    // Takes what the repository returned, not what was sent. When that is no address, the picture
    // section disappears with the next rebuild.
    m_po.invoiceImageUrl = url;
    // Copies the lines into the voucher as well; the page goes on drawing them from m_items.
    m_po.items = m_items;
    rebuild();
    SnackBar::Appearance green{Palette::success, QString()};
    SnackBar::show(window(), QStringLiteral("Đã cập nhật phiếu ") + m_po.poNumber, green, SnackBar::kDefaultDuration);
}

// Asks for confirmation with an optional reason, then cancels the voucher through the repository.
// On success it marks the voucher, shows a message and leaves the page; on failure the page stays
// open with the button usable again.
QCoro::Task<> PoDetailScreen::confirmCancel() {
    const AwaitGuard guard(this);
    auto *dialog = new QFrame;
    dialog->setObjectName(QStringLiteral("cancelVoucherDialog"));
    dialog->setStyleSheet(QStringLiteral("#cancelVoucherDialog { background: white; border-radius: 16px; }"));
    auto *col = new QVBoxLayout(dialog);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(10);
    col->addWidget(wrappedLabel(QStringLiteral("Huỷ phiếu nhập?"), QStringLiteral(THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) " color: " THEME_TEXT_STRONG ";")));
    // Falls back to the id when the voucher has no number, so the question still names what is to
    // be cancelled.
    col->addWidget(wrappedLabel(QStringLiteral("Phiếu ") + (m_po.poNumber.isEmpty() ? m_po.id : m_po.poNumber),
                         QStringLiteral("font-weight: 600; color: " THEME_TEXT_LABEL ";")));
    col->addWidget(wrappedLabel(QStringLiteral("Hàng sẽ được hoàn kho tự động. Thao tác này không thể khôi phục."),
                         QStringLiteral("color: " THEME_TEXT_QUANTITY_LABEL ";")));
    auto *reason = new QLineEdit;
    reason->setObjectName(QStringLiteral("cancelReasonField"));
    // The counter below has the same 200 written into its text, so the two must be changed
    // together. Both count UTF-16 units, in which an emoji such as 🍜 takes two.
    reason->setMaxLength(200);
    reason->setPlaceholderText(QStringLiteral("Lý do huỷ (không bắt buộc)..."));
    reason->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid " THEME_FIELD_BORDER "; border-radius: 10px; padding: 8px; }"));
    col->addWidget(reason);
    auto *counter = wrappedLabel(QStringLiteral("0/200"), QStringLiteral("color: " THEME_DISABLED_TEXT "; " THEME_FONT(CAPTION)));
    counter->setAlignment(Qt::AlignRight);
    connect(reason, &QLineEdit::textChanged, counter, [counter](const QString &t) { counter->setText(QString::number(t.size()) + QStringLiteral("/200")); });
    col->addWidget(counter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *no = new QPushButton(QStringLiteral("Không"));
    no->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: " THEME_TEXT_LABEL "; border: none; padding: 8px 16px; font-weight: 600; }"));
    no->setObjectName(QStringLiteral("cancelDialogNo"));
    auto *yes = new QPushButton(QStringLiteral("Huỷ phiếu"));
    yes->setObjectName(QStringLiteral("cancelDialogYes"));
    yes->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; padding: 8px 16px; font-weight: 700; }").arg(Palette::error.name()));
    buttons->addWidget(no);
    buttons->addWidget(yes);
    col->addLayout(buttons);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 420;
    BottomSheetHost *host = BottomSheetHost::open(this, dialog, options);
    QString typed;
    connect(no, &QPushButton::clicked, host, [host] { host->finish(false); });
    // The reason is read before finish(), while the dialog and its field still exist. It goes into
    // a local of this coroutine, which is waiting for the result and so keeps it alive.
    connect(yes, &QPushButton::clicked, host, [host, reason, &typed] {
        typed = reason->text();
        host->finish(true);
    });
    const QVariant confirmed = co_await host->result();
    // Both "Không" and closing the dialog end here, with nothing sent and no state changed.
    if (!guard || !confirmed.toBool()) co_return;
    const QString why = typed.trimmed();
    // Set only after the confirmation; the rebuild then replaces the button's caption with the
    // spinner before the request starts.
    m_cancelling = true;
    rebuild();
    Haptics::mediumImpact();
    const std::shared_ptr<KhoRepository> repo = m_repo;
    QString failure;
    try {
        const QString id = m_po.id;
        // A blank reason is sent as none rather than as an empty string.
        const std::optional<QString> reason = why.isEmpty() ? std::nullopt : std::optional<QString>(why);
        co_await repo->cancelPurchaseOrder(id, reason);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!guard) co_return;
    // Cleared before the outcome is looked at, because both outcomes rebuild the page and would
    // otherwise draw a busy button.
    m_cancelling = false;
    if (!failure.isEmpty()) {
        rebuild();
        SnackBar::show(window(), failure, SnackBar::Kind::Error);
        co_return;
    }
    // Marks the copy held by the page instead of fetching the voucher again.
    m_po.status = QStringLiteral("cancelled");
    m_po.items = m_items;
    rebuild();
    SnackBar::Appearance green{Palette::success, QString()};
    // Shown on the window, and before leave(), since window() is asked of a page that is about to
    // close.
    SnackBar::show(window(),
                   why.isEmpty() ? QStringLiteral("Đã huỷ phiếu và hoàn kho") : QStringLiteral("Đã huỷ phiếu và hoàn kho · Lý do: ") + why,
                   green, SnackBar::kDefaultDuration);
    leave(true);
}

// ---------------------------------------------------------------------------------------------
// Edit sheet

PoEditSheet::PoEditSheet(const PurchaseOrderModel &voucher, QList<SupplierModel> suppliers, std::shared_ptr<ImagePicker> picker,
                         HttpClientPtr http, QWidget *parent)
    : QWidget(parent), m_suppliers(std::move(suppliers)), m_picker(std::move(picker)), m_http(std::move(http)),
      m_selected(voucher.supplierName.value_or(QString())), m_currentUrl(voucher.invoiceImageUrl) {
    // Works on copies of the voucher's supplier and picture address, so the page's voucher stays
    // untouched until the save. A voucher without a supplier starts with an empty selection.
    setObjectName(QStringLiteral("poEditSheet"));
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#poEditSheet { background: white; border-top-left-radius: 18px; border-top-right-radius: 18px; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 10, 20, 24);
    col->setSpacing(10);
    auto *handle = new QFrame;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: " THEME_FIELD_BORDER "; border-radius: 2px;"));
    col->addWidget(handle, 0, Qt::AlignHCenter);
    col->addWidget(wrappedLabel(QStringLiteral("Chỉnh sửa phiếu"), QStringLiteral(THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) " color: " THEME_TEXT_STRONG ";")));
    col->addWidget(wrappedLabel(QStringLiteral("Chỉ sửa thông tin — kho & tài chính không thay đổi"), QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL))));
    col->addWidget(wrappedLabel(QStringLiteral("Ghi chú"), QStringLiteral("font-weight: 600; color: " THEME_TEXT_LABEL ";")));
    m_note = new QPlainTextEdit(voucher.note.value_or(QString()));
    m_note->setObjectName(QStringLiteral("editNoteField"));
    m_note->setPlaceholderText(QStringLiteral("Ghi chú cho phiếu nhập..."));
    m_note->setFixedHeight(72);
    m_note->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid " THEME_FIELD_BORDER "; border-radius: 10px; padding: 6px; }"));
    col->addWidget(m_note);
    col->addWidget(wrappedLabel(QStringLiteral("Nhà cung cấp"), QStringLiteral("font-weight: 600; color: " THEME_TEXT_LABEL ";")));
    // Gets no layout here, because rebuildSuppliers() installs a different one for chips than for
    // the text field.
    m_supplierBox = new QWidget;
    col->addWidget(m_supplierBox);
    rebuildSuppliers();
    col->addWidget(wrappedLabel(QStringLiteral("Ảnh hoá đơn"), QStringLiteral("font-weight: 600; color: " THEME_TEXT_LABEL ";")));
    m_photoBox = new QWidget;
    // Installs itself on the box. It has to exist before rebuildPhoto() runs, which fetches it
    // through layout() and fills it.
    new QVBoxLayout(m_photoBox);
    m_photoBox->layout()->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_photoBox);
    rebuildPhoto();
    auto *pickers = new QHBoxLayout;
    auto *camera = new QPushButton(QStringLiteral("📷 Chụp ảnh"));
    camera->setObjectName(QStringLiteral("editCameraButton"));
    auto *gallery = new QPushButton(QStringLiteral("🖼 Thư viện"));
    gallery->setObjectName(QStringLiteral("editGalleryButton"));
    connect(camera, &QPushButton::clicked, this, [this] { pick(ImagePicker::Source::Camera); });
    connect(gallery, &QPushButton::clicked, this, [this] { pick(ImagePicker::Source::Gallery); });
    pickers->addWidget(camera);
    pickers->addWidget(gallery);
    col->addLayout(pickers);
    auto *save = new PrimaryButton(QStringLiteral("Lưu thay đổi"), Palette::inventoryAccent);
    save->setObjectName(QStringLiteral("saveVoucherEdit"));
    // The sheet saves nothing itself. The page listens for this signal, reads the fields and
    // finishes the host.
    connect(save, &QAbstractButton::clicked, this, [this] { emit saveRequested(); });
    col->addWidget(save);
}

PoEditSheet::~PoEditSheet() = default;

// Fills the supplier box with a text field when no suppliers are known, otherwise with one chip
// for each plus one for "unknown". Both ways keep the choice in m_selected.
void PoEditSheet::rebuildSuppliers() {
    // The old layout must go first, since a widget takes no second one. Only direct children are
    // deleted by hand, as they take their own children with them; the field pointer is then
    // cleared because its widget is gone.
    delete m_supplierBox->layout();
    qDeleteAll(m_supplierBox->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    m_supplierField = nullptr;
    if (m_suppliers.isEmpty()) {
        auto *col = new QVBoxLayout(m_supplierBox);
        col->setContentsMargins(0, 0, 0, 0);
        m_supplierField = new QLineEdit(m_selected);
        m_supplierField->setObjectName(QStringLiteral("editSupplierField"));
        m_supplierField->setPlaceholderText(QStringLiteral("Nhập tên nhà cung cấp..."));
        m_supplierField->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid " THEME_FIELD_BORDER "; border-radius: 10px; padding: 8px; }"));
        QAction *store = addIconAction(m_supplierField, QStringLiteral("store"), Palette::textMutedStock, 18);
        store->setObjectName(QStringLiteral("editSupplierIcon"));
        // Copies the text at every change, so m_selected is up to date whenever the sheet is read.
        connect(m_supplierField, &QLineEdit::textChanged, this, [this](const QString &t) { m_selected = t; });
        col->addWidget(m_supplierField);
        return;
    }
    auto *flow = new FlowLayout(m_supplierBox, 8);
    // The list is shared because the handlers are connected while it is still being filled: the
    // first chip's handler must also reach chips added after it. Each entry holds the chip, the
    // value it stands for and its fill.
    auto chips = std::make_shared<QList<std::tuple<QPushButton *, QString, QString>>>();
    auto add = [&](const QString &text, const QString &value, const QString &fill, const QString &name) {
        auto *chip = new QPushButton(text);
        chip->setObjectName(name);
        chip->setStyleSheet(chipStyle(m_selected == value, fill));
        chips->append({chip, value, fill});
        // The chips stay; the one given up and the one chosen ease into their looks.
        connect(chip, &QPushButton::clicked, this, [this, value, chips] {
            m_selected = value;
            // Goes over the whole list, so the chip that was chosen before loses its fill as the
            // new one gains it. Chips are matched by value, hence suppliers of the same name light
            // up together.
            for (const auto &[each, itsValue, itsFill] : std::as_const(*chips))
                fadeToStyleSheet(each, chipStyle(m_selected == itsValue, itsFill), kSupplierChipLookChange);
        });
        flow->addWidget(chip);
    };
    // Stands for no supplier. Qt treats a null string and an empty one as equal, so this chip is
    // lit when m_selected is empty in either way.
    add(QStringLiteral("Không rõ"), QString(), QStringLiteral(THEME_PURCHASE_NAVY), QStringLiteral("editSupplier_none"));
    // A voucher whose supplier is not in the list starts with no chip lit, and m_selected keeps
    // that name until a chip is clicked.
    for (const SupplierModel &s : m_suppliers) add(s.name, s.name, Palette::inventoryAccent.name(), QStringLiteral("editSupplier_") + s.name);
}

// Shows the newly picked file if there is one, otherwise the stored picture, and leaves the box
// empty when there is neither. At most one of the two is set: picking a file clears the address,
// and removing clears both.
void PoEditSheet::rebuildPhoto() {
    QLayout *box = m_photoBox->layout();
    clearLayout(box, ClearedWidgets::deletedLater);
    if (!m_newPath && !m_currentUrl) return;
    auto *frame = new QWidget;
    frame->setFixedHeight(150);
    auto *image = new NetworkImage(frame);
    image->setObjectName(QStringLiteral("editPhotoPreview"));
    if (m_newPath) image->setPixmap(QPixmap(*m_newPath));
    else if (m_http) image->load(m_http, *m_currentUrl);
    auto *remove = new QToolButton(frame);
    remove->setObjectName(QStringLiteral("editRemovePhoto"));
    setIconOnly(remove, QStringLiteral("close"), Palette::white, 16);
    remove->setStyleSheet(QStringLiteral("QToolButton { background: " THEME_ERROR "; border: none; border-radius: 12px;"
                                         " min-width: 24px; min-height: 24px; }"));
    connect(remove, &QToolButton::clicked, this, [this] {
        m_newPath.reset();
        m_currentUrl.reset();
        // Queued so that the preview is rebuilt after the click has been dealt with, because the
        // rebuild throws away the very button that sent it.
        QMetaObject::invokeMethod(this, [this] { rebuildPhoto(); }, Qt::QueuedConnection);
    });
    auto *layout = new QGridLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both widgets share one cell, which lays the button over the corner of the picture. It was
    // created after the image and therefore lies on top.
    layout->addWidget(image, 0, 0);
    layout->addWidget(remove, 0, 0, Qt::AlignTop | Qt::AlignRight);
    box->addWidget(frame);
}

// Lets the user choose a picture and puts it in place of the present one. Without a picker the
// buttons do nothing, and if no file is chosen the current picture stays.
QCoro::Task<> PoEditSheet::pick(ImagePicker::Source source) {
    const AwaitGuard guard(this);
    // A reference of its own keeps the picker alive while the choice is open, even if the sheet is
    // closed meanwhile.
    auto picker = m_picker;
    if (!picker) co_return;
    const std::optional<PickedFile> file = co_await picker->pickImage(source, 80);
    if (!guard || !file) co_return;
    m_newPath = limitPickedImage(*file, 1200, 80).path;
    // The new file replaces the stored picture, so the old address must not be handed on with it.
    m_currentUrl.reset();
    rebuildPhoto();
}
