/*
 * Shows the purchase voucher history as tappable cards that can be narrowed by period, supplier or
 * cancelled state. The provider view calls build(), which stores the watched result in m_vouchers
 * and calls render(); the period chips, the supplier dropdown and the cancelled chip change
 * m_segment or m_supplierFilter and call render() too. render() filters the stored list again,
 * replaces m_kept, sets m_built back to zero and lets buildMoreCards() make the first page of
 * cards. Scrolling near the end calls buildMoreCards() for the next page, so m_built must match
 * the number of cards made from the current m_kept. A card holds its own voucher and reports a
 * tap, which opens the detail page.
 */
#include "modules/kho/screens/purchase_order_list_tab.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/money_formatter.h"
#include "core/utils/server_time.h"
#include "core/utils/stagger.h"
#include "modules/kho/screens/kho_page.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/kho/screens/kho_style.h"
#include "modules/kho/screens/purchase_order_detail_screen.h"
#include "modules/kho/screens/supplier_list_screen.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/layout_clear.h"

namespace {

using kho_style::label;

// A whole quantity is written without decimals and any other with its rounding to one decimal, so
// 3 reads "3" and 12.34 reads "12.3".
QString qtyText(Decimal qty) { return qty.isWhole() ? QString::number(qty.roundToWhole()) : qty.roundedTo(1).toString(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Card

PoCard::PoCard(PurchaseOrderModel voucher, QWidget *parent) : QFrame(parent), m_voucher(std::move(voucher)) {
    // Read from m_voucher because the constructor parameter has already been moved from. The name
    // is also used as the style sheet selector below, so the id must consist of characters that a
    // selector accepts.
    setObjectName(QStringLiteral("poCard_") + m_voucher.id);
    setCursor(Qt::PointingHandCursor);
    const bool cancelled = m_voucher.isCancelled();
    const QString grey = QStringLiteral(THEME_DISABLED_TEXT);
    setAttribute(Qt::WA_StyledBackground);
    // The #name selector limits the border and fill to this card; a bare declaration would also be
    // inherited by the labels inside it.
    setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 18px; }")
                      .arg(objectName(), cancelled ? QStringLiteral(THEME_CANCELLED_CARD_FILL) : QStringLiteral("white"),
                           cancelled ? QStringLiteral(THEME_CANCELLED_CARD_BORDER) : QStringLiteral(THEME_VIOLET_CARD_BORDER)));
    auto *col = new QVBoxLayout(this);
    // No side or top margin here, so the coloured band reaches the card's edges; the band and the
    // body box bring their own 14 px inset.
    col->setContentsMargins(0, 0, 0, 10);
    col->setSpacing(6);
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("poCardBand"));
    // The radius of 17 is the card's 18 less its 1 px border, which makes the band's upper corners
    // follow the inside of the outline.
    band->setStyleSheet(QStringLiteral("#poCardBand { background: %1; border-top-left-radius: 17px; border-top-right-radius: 17px; }")
                            .arg(cancelled ? QStringLiteral(THEME_DISABLED_ON_FILL) : QStringLiteral(THEME_PURCHASE_ROW_HOVER)));
    auto *top = new QHBoxLayout(band);
    top->setContentsMargins(14, 10, 14, 10);
    top->setSpacing(10);
    auto *icon = label(QStringLiteral("🧾"), QStringLiteral("background: %1; border-radius: 10px; " THEME_FONT(SUBTITLE))
                                                .arg(cancelled ? QStringLiteral(THEME_INACTIVE_MARK) : QStringLiteral(THEME_ALPHA(THEME_STOCK_ACCENT, 0.15))));
    icon->setFixedSize(36, 36);
    icon->setAlignment(Qt::AlignCenter);
    top->addWidget(icon);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(1);
    auto *when = label(timeText(m_voucher.createdAt), QStringLiteral("font-weight: 700; color: %1; " THEME_FONT(BODY))
                                                          .arg(cancelled ? grey : QStringLiteral(THEME_INK)));
    when->setObjectName(QStringLiteral("poCardTime"));
    heading->addWidget(when);
    // Counts voucher lines, not units: a line of 5 and a line of 3 give 2.
    auto *count = label(QString::number(m_voucher.items.size()) + QStringLiteral(" sản phẩm nhập"),
                        QStringLiteral("color: %1; " THEME_FONT(SMALL)).arg(cancelled ? grey : QStringLiteral(THEME_INK)));
    count->setObjectName(QStringLiteral("poCardCount"));
    heading->addWidget(count);
    top->addLayout(heading, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(3);
    // A cancelled voucher keeps its amount on the card, but greyed and struck through so that it
    // does not read as money spent.
    auto *total = label(fmtVnd(m_voucher.totalAmount),
                        QStringLiteral("font-weight: 800; " THEME_FONT(BODY_LARGE) " color: %1; %2")
                            .arg(cancelled ? grey : QStringLiteral(THEME_STOCK_ACCENT), cancelled ? QStringLiteral("text-decoration: line-through;") : QString()));
    total->setObjectName(QStringLiteral("poCardTotal"));
    total->setAlignment(Qt::AlignRight);
    right->addWidget(total);
    auto *chip = label(cancelled ? QStringLiteral("Đã huỷ") : QStringLiteral("Đã nhập"),
                       cancelled ? QStringLiteral("background: " THEME_CANCELLED_FILL "; color: " THEME_GREY_TEXT "; border-radius: 8px; padding: 1px 8px; " THEME_FONT_WEIGHTED(CAPTION, STRONG))
                                 : QStringLiteral("background: " THEME_POSITIVE_TINT "; color: " THEME_GAIN "; border-radius: 8px; padding: 1px 8px; " THEME_FONT_WEIGHTED(CAPTION, STRONG)));
    chip->setObjectName(QStringLiteral("poCardStatus"));
    right->addWidget(chip, 0, Qt::AlignRight);
    top->addLayout(right);
    col->addWidget(band);
    auto *bodyBox = new QVBoxLayout;
    bodyBox->setContentsMargins(14, 2, 14, 0);
    bodyBox->setSpacing(5);
    // A missing supplier and an empty name are treated alike from here on, and both show the "no
    // supplier" text.
    const QString supplier = m_voucher.supplierName.value_or(QString());
    auto *whoRow = new QHBoxLayout;
    whoRow->addWidget(label(QStringLiteral("🏪"), QStringLiteral(THEME_FONT(SMALL))));
    auto *who = label(supplier.isEmpty() ? QStringLiteral("Không có nhà cung cấp") : supplier,
                      supplier.isEmpty() ? QStringLiteral("color: " THEME_DISABLED_TEXT "; " THEME_FONT(LABEL))
                                         : QStringLiteral("color: " THEME_INK "; " THEME_FONT_WEIGHTED(LABEL, STRONG)));
    who->setObjectName(QStringLiteral("poCardSupplier"));
    whoRow->addWidget(who, 1);
    bodyBox->addLayout(whoRow);
    // A voucher without lines gets no row here at all, while the count in the band still reads 0.
    if (!m_voucher.items.isEmpty()) {
        auto *linesRow = new QHBoxLayout;
        linesRow->addWidget(label(QStringLiteral("📦"), QStringLiteral(THEME_FONT(SMALL))), 0, Qt::AlignTop);
        auto *lines = label(linesText(m_voucher.items), QStringLiteral("color: " THEME_TEXT_QUANTITY_LABEL "; " THEME_FONT(SMALL)));
        lines->setObjectName(QStringLiteral("poCardLines"));
        // Wrapping lets the text reach a second line; the height limit below then clips whatever
        // would follow, with 2 px to spare.
        lines->setWordWrap(true);
        // At most two lines.
        lines->setMaximumHeight(lines->fontMetrics().lineSpacing() * 2 + 2);
        linesRow->addWidget(lines, 1);
        bodyBox->addLayout(linesRow);
    }
    // Tests both for an absent note and for an empty one, so a blank note leaves no lone icon on
    // the card.
    if (m_voucher.note && !m_voucher.note->isEmpty()) {
        auto *noteRow = new QHBoxLayout;
        noteRow->addWidget(label(QStringLiteral("📝"), QStringLiteral(THEME_FONT(SMALL))));
        auto *note = label(*m_voucher.note, QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; font-style: italic; " THEME_FONT(SMALL)));
        note->setObjectName(QStringLiteral("poCardNote"));
        noteRow->addWidget(note, 1);
        bodyBox->addLayout(noteRow);
    }
    auto *more = label(QStringLiteral("Xem chi tiết ›"), QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(SMALL, EMPHASIS)).arg(QStringLiteral(THEME_STOCK_ACCENT)));
    more->setAlignment(Qt::AlignRight);
    bodyBox->addWidget(more);
    col->addLayout(bodyBox);
}

PoCard::~PoCard() = default;

// Gives the date and the time with two spaces between them, such as "05/03/2024  14:30". Text that
// cannot be parsed gives a dash, so the heading is not left blank.
QString PoCard::timeText(const QString &createdAt) {
    const std::optional<QDateTime> at = parseServerTime(createdAt);
    if (!at) return QStringLiteral("—");
    return at->toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("  ") + at->toString(QStringLiteral("HH:mm"));
}

// Names the first three lines and counts the rest: five items give "A ×2 · B ×1 · C ×4  +2 thêm".
// Exactly three items get no suffix, and an empty list gives empty text.
QString PoCard::linesText(const QList<PurchaseItemModel> &items) {
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, items.size()); ++i)
        parts << items.at(i).productName + QStringLiteral(" ×") + qtyText(items.at(i).quantity);
    QString text = parts.join(QStringLiteral(" · "));
    if (items.size() > 3) text += QStringLiteral("  +") + QString::number(items.size() - 3) + QStringLiteral(" thêm");
    return text;
}

// Remembers the delay, then passes it on to the free function of the same name. The leading :: is
// required, because inside the class the plain name finds this method instead.
void PoCard::playEntry(std::chrono::milliseconds delay) {
    m_entryDelay = delay;
    ::playEntry(this, EntryMotion{.duration = std::chrono::milliseconds(250), .delay = delay, .rise = 0.05});
}

// Qt sends the release to the widget that was pressed even when the pointer has left it. The rect
// check therefore lets the user back out of a tap by dragging off the card, and other mouse
// buttons do nothing.
void PoCard::mouseReleaseEvent(QMouseEvent *event) {
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

// ---------------------------------------------------------------------------------------------
// Tab

PhieuNhapListTab::PhieuNhapListTab(ProviderContainer &container, std::function<void()> onCreate, QWidget *parent)
    : QWidget(parent), m_container(container), m_onCreate(std::move(onCreate)) {
    setObjectName(QStringLiteral("phieuNhapListTab"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The first list loading: a busy bar in the primary colour, centred.
    m_loading = new QWidget;
    m_loading->setObjectName(QStringLiteral("poListLoading"));
    auto *loadingBox = new QVBoxLayout(m_loading);
    auto *busy = new QProgressBar;
    // A range of 0 to 0 turns the bar into a busy indicator with no percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(120, 6);
    busy->setStyleSheet(QStringLiteral("QProgressBar { background: " THEME_PURCHASE_BUSY_TRACK "; border: none; border-radius: 3px; }"
                                       " QProgressBar::chunk { background: " THEME_PRIMARY "; border-radius: 3px; }"));
    loadingBox->addWidget(busy, 0, Qt::AlignCenter);
    // The loading box, the error text and the scroll area share this layout with equal stretch;
    // render() chooses what is visible, and the list stays hidden while loading or after an error.
    outer->addWidget(m_loading, 1);
    m_errorText = label(QStringLiteral("Tải đơn nhập hàng thất bại. Hãy chụp lại báo chủ app."),
                        QStringLiteral("color: %1; " THEME_FONT(BODY)).arg(QStringLiteral(THEME_ERROR)));
    m_errorText->setObjectName(QStringLiteral("poListError"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->hide();
    outer->addWidget(m_errorText, 1);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("poListScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is permanently present keeps the viewport width the same whether the filtered
    // cards fit or overflow, so cards do not change width between filters.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("poListBody"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(14, 12, 14, 80);
    col->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("Lịch sử nhập hàng"), QStringLiteral(THEME_FONT_WEIGHTED(TITLE, STRONG) " color: " THEME_TEXT_STRONG ";")), 1);
    m_cancelledChip = new QPushButton(QStringLiteral("⊘ Đã huỷ"));
    m_cancelledChip->setObjectName(QStringLiteral("cancelledChip"));
    m_cancelledChip->setCursor(Qt::PointingHandCursor);
    connect(m_cancelledChip, &QPushButton::clicked, this, [this] { onCancelledChip(); });
    header->addWidget(m_cancelledChip);
    m_create = new QPushButton(QStringLiteral("+ Tạo phiếu"));
    m_create->setObjectName(QStringLiteral("createVoucherButton"));
    m_create->setCursor(Qt::PointingHandCursor);
    m_create->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                           " padding: 6px 12px; font-weight: 700; min-height: 30px; }").arg(QStringLiteral(THEME_STOCK_ACCENT)));
    connect(m_create, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (m_onCreate) m_onCreate();
    });
    header->addWidget(m_create);
    col->addLayout(header);

    m_strip = new QFrame;
    m_strip->setObjectName(QStringLiteral("periodStrip"));
    m_strip->setStyleSheet(QStringLiteral("#periodStrip { background: " THEME_PERIOD_STRIP_FILL "; border-radius: 12px; }"));
    auto *strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(4, 4, 4, 4);
    strip->setSpacing(4);
    // Each pair is the visible text and the key. The keys are what m_segment holds and what
    // filterVouchers() compares, so a new one needs a branch there. "cancelled" is also a valid
    // segment but has its own chip in the header.
    const QList<QPair<QString, QString>> segments{{QStringLiteral("Tất cả"), QStringLiteral("all")},
                                                  {QStringLiteral("Hôm nay"), QStringLiteral("today")},
                                                  {QStringLiteral("Tuần này"), QStringLiteral("week")},
                                                  {QStringLiteral("Tháng"), QStringLiteral("month")}};
    for (const auto &[text, key] : segments) strip->addWidget(segmentChip(text, key), 1);
    m_dropdownDivider = new QFrame;
    m_dropdownDivider->setFrameShape(QFrame::VLine);
    m_dropdownDivider->setStyleSheet(QStringLiteral("color: " THEME_PURCHASE_DROPDOWN_RULE ";"));
    strip->addWidget(m_dropdownDivider);
    m_supplierDropdown = new QComboBox;
    m_supplierDropdown->setObjectName(QStringLiteral("supplierDropdown"));
    m_supplierDropdown->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_supplierDropdown->setMinimumWidth(88);
    m_supplierDropdown->setMaximumWidth(170);
    // activated fires for a user's choice and not for setCurrentIndex(), so the refill in
    // refreshSupplierDropdown() cannot loop back into this handler.
    connect(m_supplierDropdown, &QComboBox::activated, this, [this](int index) {
        // Row 0 is the "all suppliers" row and clears the filter. For other rows the name is
        // copied out of the item first, because setSupplierFilter() leads to render(), which
        // empties and refills this same box.
        setSupplierFilter(index <= 0 ? std::nullopt : std::optional<QString>(m_supplierDropdown->itemData(index).toString()));
    });
    strip->addWidget(m_supplierDropdown);
    col->addWidget(m_strip);

    auto *suppliers = new QPushButton(QStringLiteral("🏪  Quản lý nhà cung cấp"));
    suppliers->setObjectName(QStringLiteral("manageSuppliersRow"));
    suppliers->setCursor(Qt::PointingHandCursor);
    suppliers->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: white; border: 1px solid " THEME_VIOLET_FIELD_BORDER ";"
                                            " border-radius: 10px; padding: 8px 12px; color: " THEME_TEXT_LABEL "; font-weight: 600; }"));
    connect(suppliers, &QPushButton::clicked, this, [this] { openSuppliers(); });
    col->addWidget(suppliers);

    // The cards have a layout of their own so that render() can clear it without touching the
    // header, the strip or the empty-state box.
    auto *cards = new QWidget;
    m_cardsLayout = new QVBoxLayout(cards);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(10);
    col->addWidget(cards);

    // Takes the place of the cards when the filter keeps nothing; render() fills in its icon and
    // text.
    m_empty = new QWidget;
    auto *emptyCol = new QVBoxLayout(m_empty);
    emptyCol->setContentsMargins(0, 40, 0, 0);
    m_emptyIcon = label(QString(), QStringLiteral(THEME_FONT(JUMBO) " color: " THEME_FIELD_BORDER ";"));
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyText = label(QString(), QStringLiteral(THEME_FONT(BODY_LARGE) " color: %1; font-weight: 600;").arg(QStringLiteral(THEME_TEXT_MUTED_STOCK)));
    m_emptyText->setObjectName(QStringLiteral("poEmptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyHint = label(QStringLiteral("Nhấn \"Tạo phiếu\" để bắt đầu"), QStringLiteral(THEME_FONT(LABEL) " color: %1;").arg(QStringLiteral(THEME_TEXT_MUTED_STOCK)));
    m_emptyHint->setObjectName(QStringLiteral("poEmptyHint"));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    emptyCol->addWidget(m_emptyIcon);
    emptyCol->addWidget(m_emptyText);
    emptyCol->addWidget(m_emptyHint);
    col->addWidget(m_empty);
    col->addStretch(1);
    // The scroll area takes ownership of the body here. The body's layout has to be in place
    // before this call for its contents to show.
    m_scroll->setWidget(body);
    m_scroll->hide();
    // The lambda keeps the previous position in its own variable, starting at 0 like the bar
    // itself, so that it can report the movement: going from 100 to 160 emits a delta of 60.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, last = 0](int value) mutable {
        const int delta = value - last;
        last = value;
        // The next page is made once less than one viewport height remains below. With a maximum
        // of 3000 and a viewport of 600, that is from 2400 onwards.
        if (m_built < m_kept.size() && value >= m_scroll->verticalScrollBar()->maximum() - m_scroll->viewport()->height())
            buildMoreCards();
        emit scrolled(value, delta);
    });
    outer->addWidget(m_scroll, 1);

    // Created last because its callback leads to render(), which uses the widgets made above.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

PhieuNhapListTab::~PhieuNhapListTab() = default;

bool PhieuNhapListTab::isLoading() const { return m_vouchers.isLoading(); }

void PhieuNhapListTab::build(Ref &ref) {
    // The result is kept as a member so that a change of filter can render again without going
    // back to the provider.
    m_vouchers = ref.watch(purchaseOrdersProvider);
    if (m_vouchers.hasError()) {
        // The page shows a fixed message on failure; the actual error text goes to the log alone.
        AppLogger::error(QStringLiteral("inventory"),
                         QStringLiteral("Tải đơn nhập hàng thất bại: ") + ::errorText(m_vouchers.error()));
    }
    // Runs for loading and failed results too, since render() also switches between the loading,
    // error and list views.
    render();
}

// Besides making the button, registers it in m_segments under its key, which is how render() finds
// the chip to highlight.
QPushButton *PhieuNhapListTab::segmentChip(const QString &text, const QString &key) {
    auto *chip = new QPushButton(text);
    chip->setObjectName(QStringLiteral("segment_") + key);
    chip->setCursor(Qt::PointingHandCursor);
    connect(chip, &QPushButton::clicked, this, [this, key] { setSegment(key); });
    m_segments.insert(key, chip);
    return chip;
}

// The supplier filter is left as it is, so period and supplier combine. The list starts again from
// its first page.
void PhieuNhapListTab::setSegment(const QString &segment) {
    m_segment = segment;
    render();
}

// No value means every supplier. Like setSegment(), this discards the cards already made and
// starts from the first page.
void PhieuNhapListTab::setSupplierFilter(const std::optional<QString> &name) {
    m_supplierFilter = name;
    render();
}

// A second press returns to "all", not to the period chosen before: "today", then cancelled, then
// off, ends on "all".
void PhieuNhapListTab::onCancelledChip() { setSegment(m_segment == QLatin1String("cancelled") ? QStringLiteral("all") : QStringLiteral("cancelled")); }

void PhieuNhapListTab::openSuppliers() { openKhoPage(this, new SupplierListScreen(m_container), QStringLiteral("/suppliers")); }

// The detail page takes the voucher by value, so it stays valid when render() replaces m_kept
// while the page is open.
void PhieuNhapListTab::openDetail(const PurchaseOrderModel &voucher) {
    openKhoPage(this, new PoDetailScreen(m_container, voucher), QStringLiteral("/po_detail"));
}

QList<PurchaseOrderModel> PhieuNhapListTab::applyFilter(const QList<PurchaseOrderModel> &vouchers) const {
    // The current time is read once here and passed in, so every voucher in one pass is judged
    // against the same moment.
    return filterVouchers(vouchers, m_segment, m_supplierFilter, Clock::nowLocal());
}

// Keeps the incoming order. The cancelled segment ignores the supplier and the date; every other
// segment drops cancelled vouchers first, then applies the supplier, then the period.
QList<PurchaseOrderModel> PhieuNhapListTab::filterVouchers(const QList<PurchaseOrderModel> &vouchers, const QString &segment,
                                                           const std::optional<QString> &supplier, const QDateTime &now) {
    QList<PurchaseOrderModel> out;
    if (segment == QLatin1String("cancelled")) {
        for (const PurchaseOrderModel &v : vouchers)
            if (v.isCancelled()) out << v;
        return out;
    }
    for (const PurchaseOrderModel &v : vouchers) {
        if (v.isCancelled()) continue;
        // A voucher without a supplier compares as an empty name, so it drops out as soon as a
        // named supplier is chosen.
        if (supplier && v.supplierName.value_or(QString()) != *supplier) continue;
        // Handled before the time is parsed, so a voucher whose time cannot be read is still
        // listed under "all", though under none of the periods.
        if (segment == QLatin1String("all")) {
            out << v;
            continue;
        }
        const std::optional<QDateTime> at = parseServerTime(v.createdAt);
        if (!at) continue;
        const QDate day = at->date();
        if (segment == QLatin1String("today")) {
            if (day == now.date()) out << v;
        } else if (segment == QLatin1String("week")) {
            // A rolling window, not a calendar week. The division drops the fraction of a day, so
            // an age of 7 days 23 hours counts as 7 and is kept, while 8 full days is left out.
            if (at->secsTo(now) / 86400 <= 7) out << v;
        } else if (segment == QLatin1String("month")) {
            // The year is compared as well, otherwise March of last year would count as this
            // month.
            if (day.year() == now.date().year() && day.month() == now.date().month()) out << v;
        } else {
            out << v;
        }
    }
    return out;
}

// Returns just the cards made so far, which can be fewer than the vouchers that match the filter.
// The cast skips layout items that are not cards.
QList<PoCard *> PhieuNhapListTab::cards() const {
    QList<PoCard *> out;
    for (int i = 0; i < m_cardsLayout->count(); ++i)
        if (auto *card = qobject_cast<PoCard *>(m_cardsLayout->itemAt(i)->widget())) out << card;
    return out;
}

// Names come in the order of first appearance, without blanks or repeats. The set answers the
// duplicate check while the list keeps the order. Comparison is exact, so "An" and "an" are two
// suppliers, and cancelled vouchers contribute names too.
QStringList PhieuNhapListTab::supplierNames(const QList<PurchaseOrderModel> &vouchers) {
    QStringList names;
    QSet<QString> seen;
    for (const PurchaseOrderModel &v : vouchers) {
        const QString name = v.supplierName.value_or(QString());
        if (name.isEmpty() || seen.contains(name)) continue;
        seen.insert(name);
        names << name;
    }
    return names;
}

void PhieuNhapListTab::refreshSupplierDropdown() {
    m_supplierNames.clear();
    // Names are taken from the full list and not from the filtered one; otherwise choosing one
    // supplier would remove all the others from the box.
    if (const QList<PurchaseOrderModel> *list = m_vouchers.valueOrNull()) m_supplierNames = supplierNames(*list);
    // Clearing and refilling moves the current index several times; blocking keeps those steps
    // from being announced as selections. The block ends with this function.
    const QSignalBlocker block(m_supplierDropdown);
    m_supplierDropdown->clear();
    m_supplierDropdown->addItem(QStringLiteral("Tất cả NCC"));
    // The name is stored as item data as well as text, since both the activation handler and the
    // findData() call below work on the data.
    for (const QString &name : m_supplierNames) m_supplierDropdown->addItem(name, name);
    // The closed control names the chosen supplier, or "NCC" while none is chosen.
    m_supplierDropdown->setItemText(0, m_supplierFilter ? QStringLiteral("Tất cả NCC") : QStringLiteral("🏪 NCC"));
    // findData() gives -1 for a name that is no longer listed, and the max() below turns that into
    // row 0 so that the box is not left blank.
    const int chosen = m_supplierFilter ? m_supplierDropdown->findData(*m_supplierFilter) : 0;
    m_supplierDropdown->setCurrentIndex(std::max(0, chosen));
    m_supplierDropdown->setStyleSheet(m_supplierFilter ? QStringLiteral("QComboBox { background: " THEME_ALPHA(THEME_STOCK_ACCENT, 0.12) "; color: " THEME_STOCK_ACCENT "; border: none; border-radius: 8px; padding: 4px 8px; }")
                                                       : QStringLiteral("QComboBox { background: transparent; border: none; padding: 4px 8px; }"));
    // With no named supplier there is nothing to choose, so the box and its divider disappear
    // together.
    const bool show = !m_supplierNames.isEmpty();
    m_supplierDropdown->setVisible(show);
    m_dropdownDivider->setVisible(show);
}

void PhieuNhapListTab::buildMoreCards() {
    // Cards are made a page at a time as the history scrolls, so a long history costs no more
    // to filter and show than a short one.
    constexpr qsizetype kPage = 20;
    // With 45 vouchers, successive calls stop at 20, 40 and 45; a further call finds m_built
    // already at the end and adds nothing.
    const qsizetype end = std::min(m_kept.size(), m_built + kPage);
    for (; m_built < end; ++m_built) {
        const PurchaseOrderModel &v = m_kept.at(m_built);
        auto *card = new PoCard(v);
        // v is a reference into m_kept, but the capture copies the voucher, so a tap stays valid
        // after m_kept has been replaced.
        connect(card, &PoCard::tapped, this, [this, v] { openDetail(v); });
        m_cardsLayout->addWidget(card);
        // The entry animation plays just the first time an id is shown. render() does not clear
        // m_seen, so switching filters brings known cards back without motion. The check must come
        // before the insert below, or no card would animate.
        if (!m_seen.contains(v.id)) card->playEntry(staggerDelay(int(m_built), 50));
        m_seen.insert(v.id);
    }
}

// Brings the whole tab in line with m_vouchers, m_segment and m_supplierFilter. It can be called
// again at any time, and each call rebuilds the cards from the first page.
void PhieuNhapListTab::render() {
    const bool failed = m_vouchers.hasError();
    const bool loading = m_vouchers.isLoading();
    m_loading->setVisible(loading);
    m_errorText->setVisible(failed);
    m_scroll->setVisible(!failed && !loading);
    // Nothing below may run without a loaded list, because the value is dereferenced further down
    // without a null check. The earlier cards stay in place behind the hidden scroll area.
    if (failed || loading) return;

    const bool cancelledMode = m_segment == QLatin1String("cancelled");
    m_cancelledChip->setStyleSheet(
        cancelledMode ? QStringLiteral("QPushButton { background: " THEME_DANGER "; color: white; border: none; border-radius: 10px; padding: 6px 10px; min-height: 30px; }")
                      : QStringLiteral("QPushButton { background: " THEME_DANGER_TINT_STRONG "; color: " THEME_DANGER "; border: none; border-radius: 10px; padding: 6px 10px; min-height: 30px; }"));
    for (auto it = m_segments.begin(); it != m_segments.end(); ++it) {
        const bool on = !cancelledMode && it.key() == m_segment;
        it.value()->setStyleSheet(on ? QStringLiteral("QPushButton { background: white; color: %1; font-weight: 700; border: none;"
                                                      " border-radius: 9px; padding: 6px 4px; min-height: 28px; }").arg(QStringLiteral(THEME_STOCK_ACCENT))
                                     : QStringLiteral("QPushButton { background: transparent; color: " THEME_PURCHASE_FILTER_TEXT "; border: none;"
                                                      " border-radius: 9px; padding: 6px 4px; min-height: 28px; }"));
    }
    refreshSupplierDropdown();
    // Dimmed and inert while the cancelled vouchers are shown.
    auto *dim = qobject_cast<QGraphicsOpacityEffect *>(m_strip->graphicsEffect());
    // The presence of the effect itself records that the strip is dimmed, so repeated renders in
    // the same mode neither stack nor recreate it.
    if (cancelledMode && !dim) {
        dim = new QGraphicsOpacityEffect(m_strip);
        dim->setOpacity(0.4);
        m_strip->setGraphicsEffect(dim);
    } else if (!cancelledMode && dim) {
        // The widget owns its effect, so setting null also deletes the old one.
        m_strip->setGraphicsEffect(nullptr);
    }
    // Disabling the strip disables the period chips and the dropdown inside it. The cancelled chip
    // sits in the header, outside the strip, and remains usable as the way back.
    m_strip->setEnabled(!cancelledMode);

    const QList<PurchaseOrderModel> all = *m_vouchers.valueOrNull();
    const QList<PurchaseOrderModel> kept = applyFilter(all);
    // Deletion is deferred because render() can be reached while an event of one of these widgets
    // is still being handled.
    clearLayout(m_cardsLayout, ClearedWidgets::deletedLater);
    m_kept = kept;
    // Must be reset together with m_kept before buildMoreCards(). A count of 40 left over from the
    // previous filter would make the new list start at its 41st voucher.
    m_built = 0;
    buildMoreCards();
    m_empty->setVisible(kept.isEmpty());
    if (kept.isEmpty()) {
        m_emptyIcon->setText(cancelledMode ? QStringLiteral("⊘") : QStringLiteral("🧾"));
        // The hint to create a voucher appears just when there are none whatsoever, not when a
        // filter happens to hide them.
        m_emptyHint->setVisible(!cancelledMode && all.isEmpty());
        // all still includes cancelled vouchers, so a history of two cancelled ones shows the
        // "none in this period" text even under "all". A supplier filter that matches nothing
        // leads to the same text.
        m_emptyText->setText(cancelledMode  ? QStringLiteral("Chưa có phiếu nào bị huỷ")
                             : all.isEmpty() ? QStringLiteral("Chưa có phiếu nhập nào")
                                             : QStringLiteral("Không có phiếu trong kỳ này"));
    }
}
