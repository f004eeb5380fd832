/*
 * Draws the purchases of a period: a total, a count and the leading products with bars, or a
 * notice while the "kho" module is off. Two inputs drive it independently. A ProviderView watches
 * the module list and redraws when the switch flips, while load() hands the base class a fetch
 * with m_summary as the place for the answer. render() rebuilds the body from m_moduleOn,
 * m_loading, m_error and m_summary, in that order of weight. m_entries is shared between load(),
 * which clears it, and render(), which enters the product cards into it.
 */
#include "screens/report_tab_stock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/clock/clock.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/fit_label.h"
#include "core/models/module_config.h"
#include "core/providers/app_providers.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/repositories/dashboard_repository.h"
#include "core/utils/async_tools.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/material_icon_view.h"

using namespace report_ui;

namespace {

// A thin track filled from the left to a share of its width.
class ShareBar : public QWidget {
public:
    // Fraction and opacity are also set as dynamic properties, so they can be read through a plain
    // QWidget pointer; this class is not visible outside the file.
    ShareBar(double fraction, double opacity, QWidget *parent) : QWidget(parent), m_fraction(fraction), m_opacity(opacity) {
        setObjectName(QStringLiteral("khoShare"));
        setProperty("fraction", fraction);
        setProperty("opacity", opacity);
        setFixedHeight(5);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF box = rect();
        // Half the height rounds the ends fully: a bar 5 high gets a radius of 2.5.
        const double radius = box.height() / 2;
        p.setBrush(Palette::accentTint);
        p.drawRoundedRect(box, radius, radius);
        // At zero only the track is drawn. Otherwise the fill starts at the same left edge: a
        // track 200 wide with a fraction of 0.25 is filled for 50.
        if (m_fraction <= 0) return;
        QColor fill(0x1C, 0x21, 0x51);
        fill.setAlphaF(float(m_opacity));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(box.left(), box.top(), box.width() * m_fraction, box.height()), radius, radius);
    }

private:
    double m_fraction;
    double m_opacity;
};

// The stock-box sign on a rounded tile.
QFrame *iconTile(const QColor &colour, int iconSize, int side, int radius, const QString &fill, QWidget *parent) {
    auto *tile = new QFrame(parent);
    tile->setFixedSize(side, side);
    // A radius of half the side makes a circle, as the notice does with 88 and 44; the summary's
    // 48 and 14 give a rounded square.
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(fill).arg(radius));
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new MaterialIconView(QStringLiteral("inventory_2"), colour, iconSize, tile), 0, Qt::AlignCenter);
    return tile;
}

// Off is the answer in doubt: without a module list, without a "kho" entry or with an inactive one
// this returns false.
bool khoIsOn(const AsyncValue<QList<ModuleConfig>> &modules) {
    const QList<ModuleConfig> *list = modules.valueOrNull();
    if (!list) return false;
    return std::any_of(list->begin(), list->end(), [](const ModuleConfig &m) { return m.id == QLatin1String("kho") && m.isActive; });
}

}  // namespace

KhoTab::KhoTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::month, parent) {
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            // watch() both reads the list and subscribes to it, so this callback runs again when
            // the modules change.
            const bool on = khoIsOn(ref.watch(activeModulesProvider));
            // Leaves early when a change concerns another module, so the body is not rebuilt for
            // nothing. m_moduleOn starts as false, so a first answer of "off" draws nothing here;
            // the render() after the view covers that case.
            if (on == m_moduleOn) return;
            m_moduleOn = on;
            render();
        },
        container);
    render();
    // The figures load while the module is off too, and show once it is on.
    reload();
}

// The view goes first because its callback holds this and calls render(), which needs the other
// members and the base. The destructor also has to stand here, where ProviderView is a complete
// type; the header only declares it.
KhoTab::~KhoTab() { m_view.reset(); }

void KhoTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

// A plain function that returns the task of loadInto(): the range is read and the entries are
// cleared at the call, before any waiting.
QCoro::Task<> KhoTab::load() {
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    // Holds the repository and the range by value and not the tab, so a later change of period
    // leaves this request as it was.
    std::function<QCoro::Task<std::optional<PurchaseSummary>>()> fetch = [repository, range] {
        return repository->getPurchaseSummary(range.first, range.second);
    };
    // The rows of a new answer come in again.
    m_entries.clear();
    return loadInto(std::move(fetch), &m_summary);
}

// With a first cost of 2,000,000, a cost of 500,000 gives 0.25. The floor of 1 avoids a division
// by zero: two costs of 0 give 0 / 1 = 0. The clamp holds a negative cost at 0 and one above the
// first at 1.
double KhoTab::barFraction(const Decimal &cost, const Decimal &firstCost) {
    const double whole = std::max(firstCost.toDouble(), 1.0);
    return std::clamp(cost.toDouble() / whole, 0.0, 1.0);
}

// Fades down the list: with five rows the values are 0.8, 0.7, 0.6, 0.5 and 0.4. A count of 0
// skips the division and gives the 0.8 of a first row.
double KhoTab::barOpacity(int index, int count) { return count > 0 ? 0.3 + 0.5 * (1.0 - double(index) / double(count)) : 0.8; }

// Looked up at each call, because render() builds the button anew and only when it draws the
// figures. Do not keep the pointer past a render.
QAbstractButton *KhoTab::refreshButton() const { return findChild<QAbstractButton *>(QStringLiteral("khoRefresh")); }

// The name is the one render() passes to errorBlock(); the two strings must stay equal.
QAbstractButton *KhoTab::retryButton() const { return findChild<QAbstractButton *>(QStringLiteral("khoRetry")); }

// Tests the module first, so a running load or an error does not show through while it is off.
// Then come loading, error and figures; each of the first three returns after its own stretch.
void KhoTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    // Set at each render, in both directions, so the bar comes back when the module is switched
    // on.
    periodBar()->setVisible(m_moduleOn);
    if (!m_moduleOn) {
        auto *notice = new QWidget(host);
        notice->setObjectName(QStringLiteral("khoOff"));
        auto *v = new QVBoxLayout(notice);
        v->setContentsMargins(24, 80, 24, 40);
        v->setSpacing(12);
        v->addWidget(iconTile(Palette::ink, 44, 88, 44, QStringLiteral(THEME_ALPHA(THEME_INK, 20)), notice), 0, Qt::AlignHCenter);
        QLabel *head = plainLabel(QStringLiteral("Module Kho đang tắt"), 16, true, notice, QStringLiteral("color: " THEME_ON_SURFACE "; background: transparent;"));
        head->setObjectName(QStringLiteral("khoOffTitle"));
        head->setAlignment(Qt::AlignCenter);
        v->addWidget(head);
        QLabel *hint = plainLabel(QStringLiteral("Bật module Kho trong Cài đặt để xem báo cáo nhập hàng"), 13, false, notice, kMuted);
        hint->setAlignment(Qt::AlignCenter);
        v->addWidget(hint);
        body()->addWidget(notice);
        body()->addStretch(1);
        return;
    }
    if (m_loading) {
        body()->addWidget(spinnerBlock(host));
        body()->addStretch(1);
        return;
    }
    if (m_error) {
        // Retrying is a full reload(), so it takes the period selected at the press and not the
        // one that failed.
        body()->addWidget(errorBlock(QStringLiteral("Không tải được dữ liệu kho"), *m_error, QStringLiteral("khoRetry"), [this] { reload(); }, host));
        body()->addStretch(1);
        return;
    }

    auto *summary = new QFrame(host);
    summary->setObjectName(QStringLiteral("khoSummary"));
    // The QLabel rule reaches the labels inside the frame. That is why the total and the count set
    // only a font, while the two smaller texts bring their own translucent white.
    summary->setStyleSheet(QStringLiteral("#khoSummary { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_INFO ", stop:1 " THEME_STOCK_SUMMARY_END "); "
                                          "border-radius: 18px; } QLabel { color: white; background: transparent; }"));
    auto *sh = new QHBoxLayout(summary);
    sh->setContentsMargins(16, 16, 16, 16);
    sh->setSpacing(14);
    sh->addWidget(iconTile(Qt::white, 26, 48, 14, QStringLiteral(THEME_ALPHA(THEME_WHITE, 51)), summary));
    auto *mid = new QVBoxLayout();
    mid->setSpacing(4);
    mid->addWidget(styled(QStringLiteral("Nhập hàng ") + stockPeriodPhrase(selection(), Clock::nowLocal().date()),
                          QStringLiteral(THEME_FONT(SMALL) " color: " THEME_ALPHA(THEME_WHITE, 217) ";"), summary, QStringLiteral("khoCaption")));
    auto *total = new FitLabel(money(m_summary.total), summary);
    total->setObjectName(QStringLiteral("khoTotal"));
    total->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_LARGE, HEAVY)));
    mid->addWidget(total);
    sh->addLayout(mid, 1);
    auto *right = new QVBoxLayout();
    right->setSpacing(2);
    QLabel *count = styled(QString::number(m_summary.vouchers) + QStringLiteral(" phiếu"), QStringLiteral(THEME_FONT_WEIGHTED(SUBTITLE, HEAVY)), summary,
                           QStringLiteral("khoCount"));
    count->setAlignment(Qt::AlignRight);
    right->addWidget(count);
    QLabel *words = styled(QStringLiteral("nhập hàng"), QStringLiteral(THEME_FONT(CAPTION) " color: " THEME_ALPHA(THEME_WHITE, 191) ";"), summary);
    words->setAlignment(Qt::AlignRight);
    right->addWidget(words);
    sh->addLayout(right);
    body()->addWidget(summary);

    body()->addWidget(sectionHeader(QStringLiteral("📈"), QStringLiteral("Sản phẩm nhập nhiều nhất"), host));
    const QList<PurchaseSummary::Line> &items = m_summary.top;
    if (items.isEmpty()) {
        body()->addWidget(emptyState(QStringLiteral("📥"), QStringLiteral("Chưa có phiếu nhập nào trong kỳ"), host));
    } else {
        // Draws at most five rows: 8 products give 5 cards, 3 give 3. The type is spelled out
        // because size() is a qsizetype and 5 an int, which std::min would not match by itself.
        const int n = int(std::min<qsizetype>(items.size(), 5));
        for (int i = 0; i < n; ++i) {
            const PurchaseSummary::Line &item = items.at(i);
            auto *card = new QFrame(host);
            card->setObjectName(QStringLiteral("khoItem"));
            card->setStyleSheet(QStringLiteral("#khoItem { background: white; border: 1px solid " THEME_DIVIDER_WARM "; border-radius: 14px; }"));
            auto *v = new QVBoxLayout(card);
            v->setContentsMargins(12, 10, 12, 10);
            v->setSpacing(8);
            auto *row = new QHBoxLayout();
            row->setSpacing(12);
            // The first place differs in its badge and in the colour of its cost; the other rows
            // look alike.
            const bool first = i == 0;
            QLabel *badge = styled(QString::number(i + 1),
                                   first ? QStringLiteral("background: " THEME_ALPHA(THEME_INK, 36) "; color: " THEME_INK "; border-radius: 8px; font-weight: 900; " THEME_FONT(LABEL))
                                         : QStringLiteral("background: " THEME_ALPHA(THEME_TEXT_HINT, 26) "; color: " THEME_TEXT_HINT "; border-radius: 8px; font-weight: 800; " THEME_FONT(LABEL)),
                                   card, QStringLiteral("khoPlace"));
            badge->setFixedSize(30, 30);
            badge->setAlignment(Qt::AlignCenter);
            row->addWidget(badge);
            auto *name = new ElidedLabel(card);
            name->setObjectName(QStringLiteral("khoItemName"));
            name->setStyleSheet(QStringLiteral("color: " THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(BODY, STRONG) " background: transparent;"));
            name->setFullText(item.name);
            row->addWidget(name, 1);
            auto *figures = new QVBoxLayout();
            figures->setSpacing(2);
            QLabel *cost = styled(money(item.cost),
                                  QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(BODY_LARGE, HEAVY)).arg(first ? QStringLiteral(THEME_WARNING) : QStringLiteral(THEME_INK)),
                                  card, QStringLiteral("khoItemCost"));
            cost->setAlignment(Qt::AlignRight);
            figures->addWidget(cost);
            // Shown as a whole number, so part of a unit does not appear here; the cost above is
            // not derived from it.
            QLabel *qty = styled(QString::number(item.qty.roundToWhole()) + QStringLiteral(" đvt"), QStringLiteral("color: " THEME_TEXT_HINT "; " THEME_FONT(CAPTION)), card,
                                 QStringLiteral("khoItemQty"));
            qty->setAlignment(Qt::AlignRight);
            figures->addWidget(qty);
            row->addLayout(figures);
            v->addLayout(row);
            // Each bar is measured against the first row, not against the total, so a first cost
            // of 1 or more fills its own bar. The fade runs over the n rows drawn, not over the
            // whole list.
            v->addWidget(new ShareBar(barFraction(item.cost, items.first().cost), barOpacity(i, n), card));
            body()->addWidget(card);
            // The key is the place and not the product. Each card starts 40 ms after the one
            // above: the fifth waits 160 ms and, with its 220 ms, ends at 380 ms.
            m_entries.enter(card, QStringLiteral("item:") + QString::number(i),
                            EntryMotion{.duration = std::chrono::milliseconds(220), .delay = std::chrono::milliseconds(40 * i), .rise = 0.04});
        }
    }
    auto *again = new QPushButton(MaterialIconView::icon(QStringLiteral("refresh"), Palette::textHint, 16), QStringLiteral("Làm mới"), host);
    again->setObjectName(QStringLiteral("khoRefresh"));
    again->setFlat(true);
    again->setCursor(Qt::PointingHandCursor);
    again->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: " THEME_TEXT_HINT "; " THEME_FONT(SMALL) " border: none; "
                                        "border-radius: 8px; padding: 6px 10px; min-height: 0; }"
                                        "QPushButton:pressed { background: " THEME_ALPHA(THEME_TEXT_HINT, 31) "; }"));
    // Reads the period again through load(); the tab as context ends the connection along with the
    // tab.
    connect(again, &QAbstractButton::clicked, this, [this] { reload(); });
    body()->addWidget(again, 0, Qt::AlignHCenter);
    body()->addSpacing(80);
    body()->addStretch(1);
}
