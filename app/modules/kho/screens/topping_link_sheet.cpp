/*
 * Lists a store's toppings as tappable rows and links or unlinks each one to a single product
 * through ToppingLinks. The constructor lays out the header, spinner, empty state and list, then
 * starts loadData(), which reads the store's toppings and the ids already linked. loadData() and
 * toggleLink() change m_loading, m_toppings or m_linked and then call rebuild(), which derives the
 * whole view from those three fields. The sheet can go away during a back-end call, so both
 * coroutines check their guard before they touch members again.
 */
#include "modules/kho/screens/topping_link_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/clock_spinner.h"

namespace {

using namespace std::chrono_literals;

// One topping: a check box, its name over its price line, and "Đã gắn" when linked.
class ToppingRowButton : public QPushButton {
public:
    ToppingRowButton(const ToppingRow &row, bool linked, QWidget *parent)
        : QPushButton(parent), m_name(row.name), m_price(row.priceLine()), m_linked(linked) {
        setObjectName(QStringLiteral("mvToppingRow"));
        // paintEvent() draws from m_name and does not read this text; it still gives the button a
        // name for accessibility tools.
        setText(m_name);
        setFixedHeight(58);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }

protected:
    // Paints the row without calling the base class, so no standard button look shows through.
    // Offsets assume the fixed height of 58: the check box, for example, spans y 17 to 41.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_linked ? Palette::hotTint : Palette::neutralFillLight);
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 12, 12);
        const QRectF box(14, height() / 2.0 - 12, 24, 24);
        p.setPen(QPen(m_linked ? Palette::hot : Palette::neutralHint, 2));
        p.setBrush(m_linked ? Palette::hot : QColor(Qt::white));
        p.drawRoundedRect(box, 6, 6);
        if (m_linked) {
            p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({box.topLeft() + QPointF(6, 12), box.topLeft() + QPointF(10.5, 16.5),
                                      box.topLeft() + QPointF(18, 8)}));
        }
        QFont f = font();
        f.setPixelSize(TextSize::bodyLarge);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(Palette::neutralInkDeep);
        // A linked row ends its text 80 pixels before the right edge, clear of the badge that
        // starts at 74. At width 360 the name gets 280 - 50 = 230 pixels, against 298 when it is
        // not linked.
        const int right = m_linked ? width() - 80 : width() - 12;
        p.drawText(QRect(50, 8, right - 50, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(m_name, Qt::ElideRight, right - 50));
        f.setPixelSize(TextSize::small);
        f.setWeight(QFont::Normal);
        p.setFont(f);
        p.setPen(Palette::neutralText);
        p.drawText(QRect(50, 30, right - 50, 20), Qt::AlignLeft | Qt::AlignVCenter, m_price);
        if (m_linked) {
            // Starting at width() - 74 and 62 wide, the badge keeps the same 12 pixel right margin
            // as the text of an unlinked row. The radius of 11 is half its height, which makes the
            // ends round.
            const QRectF badge(width() - 74, height() / 2.0 - 11, 62, 22);
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::hot);
            p.drawRoundedRect(badge, 11, 11);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, QStringLiteral("Đã gắn"));
        }
    }

private:
    QString m_name;
    QString m_price;
    bool m_linked;
};

}  // namespace

// Members are initialised in the order the header declares them, so m_empty and m_list exist
// before the hint label and the column that are built on them.
ToppingLinkSheet::ToppingLinkSheet(SupabaseClient &client, Preferences &preferences, StockItem product,
                                   QWidget *parent)
    : SheetPanel(parent), m_client(client), m_preferences(preferences), m_product(std::move(product)),
      m_badge(new QLabel(this)), m_spinner(new ClockSpinner(32, Palette::secondary, this, 3)),
      m_empty(new QWidget(this)), m_emptyHint(new QLabel(m_empty)), m_list(new QWidget(this)),
      m_listColumn(new QVBoxLayout(m_list)) {
    setObjectName(QStringLiteral("mvToppingLinkSheet"));
    auto *header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("☰"), this));
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Cấu hình Topping"), this);
    QFont tf = title->font();
    tf.setPixelSize(TextSize::titleLarge);
    tf.setBold(true);
    title->setFont(tf);
    titles->addWidget(title);
    auto *name = new QLabel(this);
    // Keeps a product name that contains markup characters from being rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setText(QFontMetrics(name->font()).elidedText(m_product.name, Qt::ElideRight, 320));
    name->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT "; " THEME_FONT(LABEL)));
    titles->addWidget(name);
    header->addLayout(titles, 1);
    m_badge->setObjectName(QStringLiteral("mvToppingBadge"));
    m_badge->setStyleSheet(QStringLiteral("QLabel { background: " THEME_HOT_TINT_STRONG "; color: " THEME_CAUTION_TEXT_WARM "; border-radius: 10px; "
                                          "padding: 4px 10px; font-weight: 600; }"));
    header->addWidget(m_badge);
    column()->addLayout(header);

    m_spinner->setObjectName(QStringLiteral("mvToppingLoading"));
    column()->addWidget(m_spinner, 0, Qt::AlignCenter);
    auto *empty = new QVBoxLayout(m_empty);
    auto *icon = new QLabel(QStringLiteral("☰"), m_empty);
    QFont iconFont = icon->font();
    iconFont.setPixelSize(TextSize::hero);
    icon->setFont(iconFont);
    icon->setAlignment(Qt::AlignCenter);
    empty->addWidget(icon);
    auto *none = new QLabel(QStringLiteral("Chưa có sản phẩm topping nào"), m_empty);
    none->setAlignment(Qt::AlignCenter);
    none->setStyleSheet(QStringLiteral("font-weight: 600; " THEME_FONT(BODY_LARGE)));
    empty->addWidget(none);
    m_emptyHint->setText(QStringLiteral("Vào Kho → Thêm SP → bật chip \"Topping\""));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT "; " THEME_FONT(LABEL)));
    empty->addWidget(m_emptyHint);
    column()->addWidget(m_empty);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(4);
    column()->addWidget(m_list);
    rebuild();
    // A QCoro task starts at once: this runs to its first real wait, and the rest continues from
    // the event loop after the constructor has returned.
    loadData();
}

// Three linked ids give "3 đã chọn"; with none the text is empty and rebuild() hides the badge.
QString ToppingLinkSheet::badgeText() const {
    return m_linked.isEmpty() ? QString() : QString::number(m_linked.size()) + QStringLiteral(" đã chọn");
}

// isVisibleTo() asks whether the empty state would show if the sheet did, so the answer is also
// right before the sheet itself is on screen.
QString ToppingLinkSheet::emptyText() const {
    return m_empty->isVisibleTo(this) ? QStringLiteral("Chưa có sản phẩm topping nào\n") + m_emptyHint->text() : QString();
}

// Discards all rows and creates them anew, so a pointer obtained from rowOf() must not be kept
// across a call.
void ToppingLinkSheet::rebuild() {
    clearLayout(m_listColumn);
    m_rows.clear();
    m_badge->setVisible(!m_linked.isEmpty());
    m_badge->setText(badgeText());
    // Exactly one of the three areas is visible: the spinner while loading, afterwards the empty
    // state or the list.
    m_spinner->setVisible(m_loading);
    m_empty->setVisible(!m_loading && m_toppings.isEmpty());
    m_list->setVisible(!m_loading && !m_toppings.isEmpty());
    for (const ToppingRow &row : m_toppings) {
        auto *button = new ToppingRowButton(row, m_linked.contains(row.id), m_list);
        // The click handler needs its own copy, because the row reference is only good inside this
        // loop.
        const QString id = row.id;
        connect(button, &QPushButton::clicked, this, [this, id] { toggleLink(id); });
        m_listColumn->addWidget(button);
        m_rows.insert(id, button);
    }
    // The row count changes the sheet's height. The constructor also gets here, before
    // BottomSheetHost::open() has been called, hence the check.
    if (BottomSheetHost *h = host()) h->relayout();
}

QCoro::Task<> ToppingLinkSheet::loadData() {
    const AwaitGuard guard(this);
    m_loading = true;
    rebuild();
    const QString storeId = m_preferences.getString(QStringLiteral("auth_store_id")).value_or(QString());
    // Without a store id there is nothing to query, so loading ends here with the lists as they
    // were; on a first load that shows the empty state.
    if (storeId.isEmpty()) {
        m_loading = false;
        rebuild();
        co_return;
    }
    const ToppingLinks links(m_client);
    const QString productId = m_product.id;
    QList<ToppingRow> toppings;
    QSet<QString> linked;
    try {
        toppings = co_await links.toppings(storeId);
        linked = co_await links.toppingIdsOf(productId);
    } catch (...) {
        qDebug().noquote() << "[ToppingLinkSheet] _loadData error: " + errorText(std::current_exception());
        // If the toppings arrived but the linked ids failed, keeping the first list would show
        // linked toppings as unlinked. Clearing both leads to the empty state instead.
        toppings.clear();
        linked.clear();
    }
    // The guard is tested first because isClosed() is itself a member call and needs a living
    // sheet.
    if (!guard || isClosed()) co_return;
    m_toppings = toppings;
    m_linked = linked;
    m_loading = false;
    rebuild();
}

// Takes the id by value so that it stays in the coroutine while rebuild() replaces the button and
// handler that passed it. The row changes after the back end has accepted the call; on failure
// m_linked stays as it was.
QCoro::Task<> ToppingLinkSheet::toggleLink(QString toppingId) {
    const AwaitGuard guard(this);
    const ToppingLinks links(m_client);
    const QString productId = m_product.id;
    const bool linked = m_linked.contains(toppingId);
    // Fetched before the wait, since the sheet may be gone when an error has to be shown. The
    // QPointer turns null if the window is destroyed too.
    QPointer<QWidget> window(this->window());
    try {
        if (linked) co_await links.unlink(productId, toppingId);
        else co_await links.link(productId, toppingId);
        if (guard && stillShown()) {
            if (linked) m_linked.remove(toppingId);
            else m_linked.insert(toppingId);
            rebuild();
        }
        Haptics::lightImpact();
    } catch (...) {
        const QString text = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Lỗi liên kết topping: ") + text, text, std::nullopt);
        if (window)
            SnackBar::show(window, QStringLiteral("Liên kết topping thất bại. Hãy chụp lại báo chủ app."),
                           SnackBar::Kind::Error, 4s);
    }
}

// Loading has already begun in the constructor when the sheet is opened. The returned pointer is
// for access to the sheet while it exists.
ToppingLinkSheet *showToppingLinkSheet(QWidget *context, SupabaseClient &client, Preferences &preferences,
                                       StockItem product) {
    auto *sheet = new ToppingLinkSheet(client, preferences, std::move(product));
    BottomSheetHost::open(context, sheet);
    return sheet;
}
