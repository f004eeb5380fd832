/*
 * Paints the dashboard's top band and fills it from the session, stock and statistics providers.
 * The constructor builds a title row and three lower blocks, then creates a ProviderView whose
 * builder writes the texts, sets the bell's count and picks a block through showLower(). The last
 * known low-stock list is kept in m_low, which feeds both the bell and the sheet it opens. The
 * background is painted apart from this, from a cached pixmap that depends on size and pixel
 * ratio.
 */
#include "screens/dashboard_header.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/dashboard_stats.h"
#include "core/providers/app_providers.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/money_formatter.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/pos/providers/pos_providers.h"
#include "screens/create_store_cta.h"
#include "screens/create_store_sheet.h"
#include "screens/dashboard_rules.h"
#include "screens/dashboard_text.h"
#include "screens/screen_style.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/sheet_panel.h"
#include "shared/widgets/snack_bar.h"

namespace {

const QString kDefaultName = QStringLiteral("Melvora");

// The bell: plain on a translucent square, amber with a red count badge when items run low.
class BellButton : public QAbstractButton {
public:
    explicit BellButton(QWidget *parent) : QAbstractButton(parent) {
        setFixedSize(48, 48);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Cảnh báo hàng sắp hết"));
    }
    // The count drives the whole look in paintEvent(), so a repaint is requested with it.
    void setCount(int count) {
        m_count = count;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF square(4, 6, 40, 40);
        if (m_count > 0) {
            p.setPen(QPen(Palette::caution, 1.5));
            p.setBrush(QColor(Palette::caution.red(), Palette::caution.green(), Palette::caution.blue(), 50));
        } else {
            p.setPen(Qt::NoPen);
            // Pressing doubles the opacity of the plain square, from 30 to 60; in the amber state
            // the press is not shown.
            p.setBrush(Palette::translucent(Palette::onDark, isDown() ? 60 : 30));
        }
        p.drawRoundedRect(square, 12, 12);
        MaterialIcons::paint(p, m_count > 0 ? QStringLiteral("notifications_active") : QStringLiteral("notifications_none"),
                             square.adjusted(9, 9, -9, -9), m_count > 0 ? Palette::caution : Qt::white);
        // At zero the bell is finished here and gets no badge.
        if (m_count <= 0) return;
        const QString text = QString::number(m_count);
        QFont f = font();
        f.setPixelSize(TextSize::tiny);
        f.setBold(true);
        p.setFont(f);
        // At least 18 wide, equal to the height, so a short number sits in a circle. Wider text
        // stretches it to a capsule: a text 20 units wide gives 28.
        const double w = std::max(18.0, QFontMetricsF(f).horizontalAdvance(text) + 8);
        // Aligned to the widget's right edge and top. The square spans 4 to 44 across and starts
        // at 6, so the badge overlaps its top right corner and still fits in the 48-unit button.
        const QRectF badge(width() - w, 0, w, 18);
        p.setPen(QPen(Palette::primary, 1.5));
        p.setBrush(Palette::alert);
        p.drawRoundedRect(badge, 9, 9);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
    }

private:
    int m_count = 0;
};

// The orange "MV" square that opens the settings tab.
class InitialsButton : public QAbstractButton {
public:
    explicit InitialsButton(QWidget *parent) : QAbstractButton(parent) {
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Cài đặt"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? Palette::hotBright.darker(115) : Palette::hotBright);
        // The 2-unit inset paints a 40-unit square inside a 44-unit click area.
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
        QFont f = font();
        f.setPixelSize(TextSize::bodyLarge);
        f.setWeight(QFont::Black);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("MV"));
    }
};

QLabel *pill(const QString &text, const QString &style, QWidget *parent) {
    QLabel *l = dashboardLabel(text, 12, QFont::DemiBold, QStringLiteral("white"), parent);
    // This replaces whatever sheet the label had, so the style passed in has to name its own text
    // colour.
    l->setStyleSheet(style);
    return l;
}

QLabel *statusPill(QWidget *parent) {
    return pill(QStringLiteral("●  Sẵn sàng"),
                QStringLiteral("color: " THEME_POSITIVE_LIGHT "; background: " THEME_ALPHA(THEME_POSITIVE_BRIGHT, 0.18) "; border: 1px solid " THEME_ALPHA(THEME_POSITIVE_BRIGHT, 0.45) ";"
                               " border-radius: 12px; padding: 4px 12px;"),
                parent);
}

// One count of the management view: the value in bold white, the label dimmed.
QLabel *headerPill(QWidget *parent) {
    QLabel *l = dashboardLabel(QString(), 13, QFont::Medium, QStringLiteral("white"), parent);
    // Needed for the markup from pillHtml() to be rendered, whatever the text looks like.
    l->setTextFormat(Qt::RichText);
    // Maximum keeps the pill from growing past its natural width when the row has room to spare.
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    l->setStyleSheet(QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.7) "; background: " THEME_ALPHA(THEME_WHITE, 0.12) ";"
                                    " border-radius: 12px; padding: 5px 12px;"));
    return l;
}

// Builds the text for headerPill(): "5" and "khách" become a bold white 5 followed by the unit in
// the label's dimmed colour. Both parts are escaped, so a character such as < shows as itself and
// does not start a tag.
QString pillHtml(const QString &value, const QString &unit) {
    return QStringLiteral("<b style=\"color:white\">") + value.toHtmlEscaped() + QStringLiteral("</b> ") +
           unit.toHtmlEscaped();
}

}  // namespace

DashboardHeader::DashboardHeader(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("dashboardHeader"));
    // The layer leaves the rounded bottom corners transparent, so the widget must not claim to
    // cover its whole area; what lies behind has to be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 18, 24);
    column->setSpacing(14);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *who = new QVBoxLayout;
    who->setSpacing(6);
    // The local pointer keeps the concrete type for the builder further down, which needs
    // setFullText(); title() casts the member back. The date and the greeting are handled the same
    // way.
    auto *title = new ElidedLabel(this);
    m_title = title;
    m_title->setObjectName(QStringLiteral("dashboardStoreName"));
    styleDashboardLabel(m_title, 22, QFont::Black, QStringLiteral("white"));
    who->addWidget(m_title);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    m_chip = dashboardLabel(QString(), 11, QFont::Bold, QStringLiteral("white"), this);
    m_chip->setObjectName(QStringLiteral("dashboardChip"));
    line->addWidget(m_chip);
    auto *date = new ElidedLabel(this);
    m_date = date;
    m_date->setObjectName(QStringLiteral("dashboardDate"));
    styleDashboardLabel(m_date, 12, QFont::Normal, QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.72)));
    // The date takes the width the chip leaves over, and its elided label shortens the text when
    // that is too little.
    line->addWidget(m_date, 1);
    who->addLayout(line);
    top->addLayout(who, 1);
    auto *bell = new BellButton(this);
    bell->setObjectName(QStringLiteral("dashboardBell"));
    m_bell = bell;
    top->addWidget(bell, 0, Qt::AlignTop);
    m_settings = new InitialsButton(this);
    m_settings->setObjectName(QStringLiteral("dashboardSettingsButton"));
    top->addWidget(m_settings, 0, Qt::AlignTop);
    column->addLayout(top);

    // One of three blocks shows; the hidden ones take no room.
    auto *lower = new QVBoxLayout;
    lower->setContentsMargins(0, 0, 0, 0);
    auto *cta = new CreateStoreCta([this] { showCreateStoreSheet(this); }, this);
    // The order of insertion into m_lower is the index showLower() takes: 0 for this card, 1 for
    // the management view, 2 for the staff greeting. Reordering the blocks means changing the
    // builder, isManagementView() and showsCreateStore() too.
    m_lower << cta;

    auto *management = new QWidget(this);
    auto *mv = new QVBoxLayout(management);
    mv->setContentsMargins(0, 0, 0, 0);
    mv->setSpacing(10);
    auto *mrow = new QHBoxLayout;
    auto *figures = new QVBoxLayout;
    figures->setSpacing(2);
    figures->addWidget(dashboardLabel(QStringLiteral("DOANH THU HÔM NAY"), 11, QFont::Bold, QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.65)), management));
    m_revenue = dashboardLabel(QString(), 34, QFont::Black, QStringLiteral("white"), management);
    m_revenue->setObjectName(QStringLiteral("dashboardRevenue"));
    figures->addWidget(m_revenue);
    mrow->addLayout(figures, 1);
    mrow->addWidget(statusPill(management), 0, Qt::AlignTop);
    mv->addLayout(mrow);
    auto *pills = new QHBoxLayout;
    pills->setSpacing(8);
    m_orders = headerPill(management);
    m_orders->setObjectName(QStringLiteral("dashboardOrdersPill"));
    m_customers = headerPill(management);
    m_customers->setObjectName(QStringLiteral("dashboardCustomersPill"));
    pills->addWidget(m_orders);
    pills->addWidget(m_customers);
    pills->addStretch(1);
    mv->addLayout(pills);
    m_lower << management;

    auto *staff = new QWidget(this);
    auto *sv = new QHBoxLayout(staff);
    sv->setContentsMargins(0, 0, 0, 0);
    auto *words = new QVBoxLayout;
    words->setSpacing(4);
    auto *greeting = new ElidedLabel(staff);
    m_greeting = greeting;
    m_greeting->setObjectName(QStringLiteral("dashboardGreeting"));
    styleDashboardLabel(m_greeting, 18, QFont::Black, QStringLiteral("white"));
    words->addWidget(m_greeting);
    QLabel *wish = dashboardLabel(QStringLiteral("Chúc bạn một ngày làm việc vui vẻ!"), 13, QFont::Normal,
                         QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.72)), staff);
    wish->setWordWrap(true);
    words->addWidget(wish);
    sv->addLayout(words, 1);
    sv->addWidget(statusPill(staff), 0, Qt::AlignTop);
    m_lower << staff;
    // The blocks start hidden, so none is visible until the builder has chosen one. std::as_const
    // keeps the loop from detaching the list.
    for (QWidget *block : std::as_const(m_lower)) {
        block->hide();
        lower->addWidget(block);
    }
    column->addLayout(lower);

    connect(m_bell, &QAbstractButton::clicked, this, &DashboardHeader::openLowStockSheet);
    connect(m_settings, &QAbstractButton::clicked, this,
            [this] { m_container.notifier(navTabProvider).set(kSettingsTab); });

    // Created last, because the builder writes to labels and blocks made above.
    m_view = std::make_unique<ProviderView>(
        [this, title, date, greeting, bell](Ref &ref) {
            const std::optional<SessionData> &session = ref.watch(sessionProvider);
            const bool hasStore = ref.watch(hasStoreProvider);
            const AsyncValue<QList<StockItem>> &low = ref.watch(lowStockKhoProvider);
            const AsyncValue<DashboardStats> &today = ref.watch(todayStatsProvider);
            // A member is signed in, belongs to a store and does not own it. For members the title
            // is the person's name and the chip names the shop; for everyone else the title is the
            // store's name and the chip is a fixed text.
            const bool member = session && !session->isOwner && session->storeId;
            const QString sessionStore = session ? session->storeName.value_or(QString()) : QString();
            if (member) {
                title->setFullText(session->displayName);
                const AsyncValue<QString> &shop = ref.watch(dashboardShopNameProvider);
                const QString fallback = sessionStore.isEmpty() ? kDefaultName : sessionStore;
                // The provider's shop name comes first, then the store name in the session, then
                // the default name.
                m_chipText = shop.valueOrNull() ? *shop.valueOrNull() : fallback;
                m_chip->setStyleSheet(QStringLiteral("color: white; background: " THEME_ALPHA(THEME_WHITE, 0.14) ";"
                                                     " border-radius: 9px; padding: 3px 9px;"));
            } else {
                QString name = sessionStore;
                // shopNameProvider is watched only if the session gives no store name; an empty or
                // absent answer from it ends in the default name.
                if (name.isEmpty()) {
                    const AsyncValue<QString> &shop = ref.watch(shopNameProvider);
                    name = shop.valueOrNull() && !shop.valueOrNull()->isEmpty() ? *shop.valueOrNull() : kDefaultName;
                }
                title->setFullText(name);
                m_chipText = QStringLiteral("Melvora POS");
                m_chip->setStyleSheet(QStringLiteral("color: white; background: " THEME_HOT_BRIGHT "; border-radius: 9px; padding: 3px 9px;"));
            }
            // m_chipText is kept without the symbol, so chipText() returns the plain words.
            m_chip->setText(QStringLiteral("🏪  ") + m_chipText);
            date->setFullText(dashboard_rules::headerDate(Clock::nowLocal().date()));
            // While the provider has no value, the previous list stays, so the bell does not drop
            // to zero during a reload.
            if (const QList<StockItem> *items = low.valueOrNull()) m_low = *items;
            static_cast<BellButton *>(bell)->setCount(int(m_low.size()));

            // Without a value for today the figures read as zero, so the labels are filled in any
            // case.
            const DashboardStats &s = today.valueOrNull() ? *today.valueOrNull() : DashboardStats::zero();
            // The missing store is tested before the role, so an account without one gets the
            // create card whatever its role.
            if (!hasStore) {
                showLower(0);
            } else if (dashboard_rules::isManagementView(session)) {
                m_revenue->setText(fmtVnd(s.revenue));
                m_orders->setText(pillHtml(QString::number(s.orders), QStringLiteral("đơn")));
                m_customers->setText(pillHtml(QString::number(s.customers), QStringLiteral("khách")));
                showLower(1);
            } else {
                greeting->setFullText(QStringLiteral("XIN CHÀO, ") + session->displayName.toUpper());
                showLower(2);
            }
        },
        container);
}

// The view goes first, while the labels and lists its builder writes to still exist.
DashboardHeader::~DashboardHeader() { m_view.reset(); }

// Returns the full text, even if the label currently shows a shortened one.
QString DashboardHeader::title() const { return static_cast<ElidedLabel *>(m_title)->fullText(); }
QString DashboardHeader::chipText() const { return m_chipText; }
QString DashboardHeader::dateText() const { return static_cast<ElidedLabel *>(m_date)->fullText(); }
bool DashboardHeader::isManagementView() const { return m_lowerIndex == 1; }
bool DashboardHeader::showsCreateStore() const { return m_lowerIndex == 0; }

// Shows the block at this index and hides the others. The index is also stored, because
// isManagementView() and showsCreateStore() answer from it and not from widget visibility.
void DashboardHeader::showLower(int index) {
    m_lowerIndex = index;
    for (int i = 0; i < m_lower.size(); ++i) m_lower[i]->setVisible(i == index);
}
QString DashboardHeader::revenueText() const { return m_revenue->text(); }
QString DashboardHeader::greetingText() const { return static_cast<ElidedLabel *>(m_greeting)->fullText(); }

BottomSheetHost *DashboardHeader::lowStockSheet() const { return m_sheet; }

// Works on the list as it stands at the click; an open sheet is not refreshed when m_low changes
// later.
void DashboardHeader::openLowStockSheet() {
    // With nothing running low, a two-second message replaces the sheet and m_sheet is left as it
    // was.
    if (m_low.isEmpty()) {
        SnackBar::show(this, QStringLiteral("✅ Kho ổn định, không có hàng sắp hết"), SnackBar::Kind::Normal,
                       std::chrono::seconds(2));
        return;
    }
    auto *panel = new SheetPanel;
    panel->setObjectName(QStringLiteral("lowStockSheet"));
    panel->setColors(Palette::dashboardPanelFill, Palette::translucent(Palette::white, 70));
    // The heading counts the whole list, even when fewer rows follow.
    QLabel *heading = dashboardLabel(QStringLiteral("⚠️ Hàng sắp hết (%1 mặt hàng)").arg(m_low.size()), 17, QFont::Bold,
                            QStringLiteral("white"), panel);
    heading->setObjectName(QStringLiteral("lowStockSheetTitle"));
    panel->column()->addWidget(heading);
    // At most kSheetLines rows are built; a shorter list gives one row per item.
    for (qsizetype i = 0; i < std::min<qsizetype>(kSheetLines, m_low.size()); ++i) {
        const StockItem &item = m_low.at(i);
        auto *row = new QWidget(panel);
        row->setObjectName(QStringLiteral("lowStockLine"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->addWidget(dashboardLabel(QStringLiteral("📦"), 15, QFont::Normal, QStringLiteral("white"), row));
        auto *name = new ElidedLabel(row);
        name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        name->setFullText(item.name);
        // The name takes the free width and is elided when it is too long, which leaves room for
        // the quantity pill.
        h->addWidget(name, 1);
        h->addWidget(pill(QStringLiteral("Còn ") + dashboard_rules::stockQuantity(item.stockQty) + u' ' + item.unit,
                          QStringLiteral("color: white; background: " THEME_DANGER "; border-radius: 9px; padding: 2px 9px;"), row));
        panel->column()->addWidget(row);
    }
    // The panel was created without a parent and is handed to the host here; the result is kept
    // for lowStockSheet().
    m_sheet = BottomSheetHost::open(this, panel);
}

// The header is its own layer: its background is drawn once per size into a pixmap, so the
// repaints of its figures and of the content around it only copy it.
void DashboardHeader::paintEvent(QPaintEvent *) {
    const qreal dpr = devicePixelRatioF();
    // The comparison is in device pixels, so a new pixel ratio renders the layer again just as a
    // new size does: 400 by 200 units need 600 by 300 pixels at ratio 1.5 and 800 by 400 at ratio
    // 2.
    if (m_layer.isNull() || m_layer.size() != size() * dpr) renderLayer(dpr);
    QPainter p(this);
    p.drawPixmap(0, 0, m_layer);
}

void DashboardHeader::renderLayer(qreal dpr) {
    // Allocated in device pixels and then given the ratio, so the drawing below can use the
    // widget's logical coordinates and still come out sharp.
    m_layer = QPixmap(size() * dpr);
    m_layer.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content; clearing it keeps the area outside the rounded corners
    // transparent.
    m_layer.fill(Qt::transparent);
    // Counts the renders, so it should rise on a change of size or pixel ratio and not on ordinary
    // repaints.
    ++m_layerRenders;
    QPainter p(&m_layer);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF r = rect();
    const double radius = 28;
    shape.moveTo(r.topLeft());
    shape.lineTo(r.topRight());
    // The top corners stay square and the bottom ones are rounded by curves whose control point is
    // the corner itself. In a 400 by 200 header the right edge stops at (400, 172) and the curve
    // ends at (372, 200).
    shape.lineTo(r.right(), r.bottom() - radius);
    shape.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
    shape.lineTo(r.left() + radius, r.bottom());
    shape.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
    shape.closeSubpath();
    // Runs diagonally from the top left to the bottom right corner, so its angle follows the
    // header's proportions.
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, Palette::primary);
    g.setColorAt(1, Palette::dashboardBandEnd);
    p.fillPath(shape, g);
    // The soft orange glow in the top right corner.
    QRadialGradient glow(QPointF(r.right() - 40, r.top() + 10), 160);
    // Both stops use the same colour and differ only in opacity, so the glow fades out without a
    // tint at its rim. Past the radius of 160 the last stop goes on, which is fully transparent.
    glow.setColorAt(0, Palette::translucent(Palette::hotBright, 70));
    glow.setColorAt(1, Palette::translucent(Palette::hotBright, 0));
    // Filled through the same path as the band, which keeps the glow inside its outline, and
    // painted second so that it lies on top of the gradient.
    p.fillPath(shape, glow);
}
