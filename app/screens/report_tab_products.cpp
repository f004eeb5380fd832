/*
 * Shows the best sellers of the chosen range as ranked cards under a row of category chips.
 * Control runs in a circle: reload or a chip tap starts the coroutine load, which fetches the
 * ranking and, when asked, the categories sold, stores them in the members and calls render, which
 * rebuilds the whole body from those members. Loads can overlap, so each one carries the number
 * beginLoad gave it and drops its result once m_generation differs. The helpers outside the class
 * pick colours by place, and averagePrice works out the unit price on each card.
 */
#include "screens/report_tab_products.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/finance_providers.h"
#include "core/repositories/app_settings_repository.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/dashboard_repository.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/server_time.h"
#include "core/utils/task_settle.h"
#include "screens/bill_lookup_section.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/elided_label.h"
#include "core/theme/text_styles.h"
#include "core/theme/palette.h"

using namespace report_ui;

ProductTab::ProductTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::today, parent) {
    // A new kind of period starts on every category; a step or a pick leaves that to the load.
    connect(periodBar(), &ReportPeriodBar::pillChosen, this, [this] { m_category.reset(); });
    render();
    // A virtual call from the constructor reaches this class's own reload, so the first fetch asks
    // for the categories as well as the ranking.
    reload();
}

// Passes true because the categories sold depend on the range: the chips have to be fetched again
// together with the ranking.
void ProductTab::reload() { detach(load(true), QStringLiteral("ReportScreen")); }

// The range stays the same here, so only the ranking is asked for again; nullopt stands for every
// category. The choice is stored before load starts because load copies m_category for its query.
void ProductTab::selectCategory(std::optional<QString> category) {
    m_category = std::move(category);
    detach(load(false), QStringLiteral("ReportScreen"));
}

// Works on the tab's members across suspensions, so after an await it asks the guard whether the
// tab still exists and only then reads m_generation. With refreshCategories false the category
// query is skipped, unless no categories are known yet. Success and failure both clear m_loading,
// redraw and emit loaded, but only for the newest load; an overtaken one leaves the screen to its
// successor.
QCoro::Task<> ProductTab::load(bool refreshCategories) {
    // This copy of the shared pointer keeps the flag readable even after the tab is destroyed.
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = beginLoad();
    render();
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    // Copied because m_category may change while the requests are out; the query and the later
    // check against the categories sold must speak of the same choice.
    const std::optional<QString> category = m_category;
    const AwaitGuard guard(this);
    try {
        if (refreshCategories || m_categories.isEmpty()) {
            auto top = std::make_shared<std::optional<QList<TopProduct>>>();
            auto sold = std::make_shared<std::optional<QStringList>>();
            auto error = std::make_shared<std::exception_ptr>();
            // A QCoro task starts running when it is created, so both queries are started before
            // the first await instead of one after the other.
            QCoro::Task<> a = settleInto(repository->getTopProductsForRangeCompat(range.first, range.second, category), top, error);
            QCoro::Task<> b = settleInto(repository->getProductCategoriesSold(range.first, range.second), sold, error);
            co_await std::move(a);
            co_await std::move(b);
            // Raised only once both tasks have ended, so neither is left running behind the
            // handler. Past this line neither query failed, which is what allows both optionals to
            // be dereferenced below.
            if (*error) std::rethrow_exception(*error);
            if (!guard) co_return;
            if (!*alive || generation != m_generation) co_return;
            QList<TopProduct> products = **top;
            const QStringList categories = **sold;
            const std::optional<QString> keep = category && categories.contains(*category) ? category : std::nullopt;
            // The ranking in hand was filtered by a category that is about to be dropped, so it is
            // replaced by the unfiltered one. With "A" chosen and a range that sold only "B" and
            // "C", keep is empty and the ranking of all products is fetched to match the "Tất cả"
            // chip. When no category was sold at all, the second query is skipped.
            if (category && !keep && !categories.isEmpty()) {
                QCoro::Task<QList<TopProduct>> all = repository->getTopProductsForRangeCompat(range.first, range.second, std::nullopt);
                products = co_await std::move(all);
                if (!guard) co_return;
                if (!*alive || generation != m_generation) co_return;
            }
            if (!guard) co_return;
            // The three members change together with no await in between, so no redraw can show
            // the ranking of one choice under the chips of another.
            m_top = products;
            m_categories = categories;
            m_category = keep;
        } else {
            const QList<TopProduct> products = co_await repository->getTopProductsForRangeCompat(range.first, range.second, category);
            if (!guard) co_return;
            if (!*alive || generation != m_generation) co_return;
            m_top = products;
        }
        if (!guard) co_return;
        m_loading = false;
        render();
        emit loaded();
    } catch (...) {
        // Logged before the guard is asked: the line touches no member, so it also works when the
        // tab is gone or the load was overtaken.
        qDebug().noquote() << QStringLiteral("[ReportScreen] _ProductTab _load error: ") + errorText(std::current_exception());
        if (!guard) co_return;
        if (*alive && generation == m_generation) {
            m_loading = false;
            render();
            emit loaded();
        }
    }
}

namespace {

struct Medal {
    QString from;
    QString to;
};

// Gold, silver and bronze for the first three places.
std::optional<Medal> medalOf(int place) {
    // Places count from 1. From place 4 on there is no medal, and render falls back to the plain
    // badge.
    switch (place) {
    case 1: return Medal{QStringLiteral(THEME_PAYROLL_UNCONFIGURED), QStringLiteral(THEME_AMBER_BRIGHT)};
    case 2: return Medal{QStringLiteral(THEME_MEDAL_SILVER_TOP), QStringLiteral(THEME_MEDAL_SILVER_FOOT)};
    case 3: return Medal{QStringLiteral(THEME_MEDAL_BRONZE_TOP), QStringLiteral(THEME_MEDAL_BRONZE_FOOT)};
    }
    return std::nullopt;
}

QString barColour(int place) {
    // The first four places have a colour of their own; from the fifth on they share the last one.
    switch (place) {
    case 1: return QStringLiteral(THEME_REWARD);
    case 2: return QStringLiteral(THEME_ALPHA(THEME_INK, 153));
    case 3: return QStringLiteral(THEME_ACCENT);
    case 4: return QStringLiteral(THEME_ALPHA(THEME_TEXT_HINT, 77));
    }
    return QStringLiteral(THEME_ALPHA(THEME_TEXT_HINT, 64));
}

}  // namespace

// The average price of a unit: revenue ÷ quantity when some were sold, else 0.
Decimal ProductTab::averagePrice(const TopProduct &p) {
    // Protects the division below: a quantity of zero or less gives a price of zero.
    if (p.totalQty.units() <= 0) return {};
    // Both Decimals count in millionths, so one factor of a million undoes the scale of the
    // quantity and the other gives the result its own. Revenue 100,000 over 3 portions is 10^17 /
    // 3,000,000 = 33,333,333,333 units, or 33,333.333333, the rest cut off. The product needs 128
    // bits: from a revenue of about 9.3 million it no longer fits in 64.
    return Decimal::fromUnits(qint64((__int128(p.totalRevenue) * 1'000'000 * 1'000'000) / p.totalQty.units()));
}

// Keeps nothing from the previous drawing: the body is emptied and built again from m_categories,
// m_category, m_loading and m_top, so a change to one of them shows only after another call.
void ProductTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    // Tests the categories and not m_loading, so chips that are already known stay in place while
    // a new ranking loads.
    if (!m_categories.isEmpty()) {
        auto *chips = new QWidget(host);
        auto *h = new QHBoxLayout(chips);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto addChip = [&](const QString &label, std::optional<QString> value) {
            auto *chip = new QPushButton(label, chips);
            chip->setObjectName(QStringLiteral("categoryChip"));
            chip->setCursor(Qt::PointingHandCursor);
            // Two empty optionals compare equal, which is how the "Tất cả" chip lights up when no
            // category is chosen.
            const bool on = m_category == value;
            chip->setProperty("selected", on);
            chip->setStyleSheet(on ? QStringLiteral("QPushButton { background: " THEME_ACCENT "; color: white; border: 1.5px solid " THEME_ACCENT "; border-radius: 15px; "
                                                    "padding: 5px 14px; " THEME_FONT_WEIGHTED(SMALL, STRONG) " min-height: 20px; max-height: 30px; }")
                                   : QStringLiteral("QPushButton { background: white; color: " THEME_ON_SURFACE "; border: 1px solid " THEME_DIVIDER_WARM "; border-radius: 15px; "
                                                    "padding: 5px 14px; " THEME_FONT_WEIGHTED(SMALL, STRONG) " min-height: 20px; max-height: 30px; }"));
            // The value is captured by copy because the click comes long after this loop and its
            // reference have ended.
            connect(chip, &QAbstractButton::clicked, this, [this, value] { selectCategory(value); });
            h->addWidget(chip);
        };
        addChip(QStringLiteral("Tất cả"), std::nullopt);
        for (const QString &c : m_categories) addChip(c, c);
        h->addStretch(1);
        auto *scroll = new QScrollArea(host);
        scroll->setWidget(chips);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Measured after the last chip is added, since the size hint depends on the row's
        // contents. The row scrolls sideways only, so its height has to be fixed here.
        scroll->setFixedHeight(chips->sizeHint().height() + 6);
        scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        body()->addWidget(scroll);
    }
    body()->addWidget(sectionHeader(QStringLiteral("📈"), QStringLiteral("Top sản phẩm bán chạy"), host));
    if (m_loading) {
        body()->addWidget(loadingCard(host));
    } else if (m_top.isEmpty()) {
        body()->addWidget(emptyState(QStringLiteral("📦"), QStringLiteral("Chưa có đơn hàng nào kỳ này"), host));
    } else {
        // Starting from 1 keeps the division for the bars away from zero when no product has any
        // revenue.
        qint64 best = 1;
        for (const TopProduct &p : m_top) best = std::max(best, p.totalRevenue);
        for (int i = 0; i < m_top.size(); ++i) {
            const TopProduct &p = m_top.at(i);
            // The place is the position in the list as the repository returned it; nothing is
            // sorted here, so a lower place may have the higher revenue.
            const int place = i + 1;
            auto *cardFrame = new QFrame(host);
            cardFrame->setObjectName(QStringLiteral("rankCard"));
            cardFrame->setStyleSheet(place == 1 ? QStringLiteral("#rankCard { background: white; border: 1.5px solid " THEME_ALPHA(THEME_REWARD, 128) "; border-radius: 14px; }")
                                                : QStringLiteral("#rankCard { background: white; border: 1px solid " THEME_DIVIDER_WARM "; border-radius: 14px; }"));
            auto *v = new QVBoxLayout(cardFrame);
            v->setContentsMargins(12, 10, 12, 10);
            v->setSpacing(8);
            auto *row = new QHBoxLayout();
            row->setSpacing(12);
            const std::optional<Medal> medal = medalOf(place);
            QLabel *badge = styled(QString::number(place),
                                 medal ? QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); color: white; "
                                                        "border-radius: 10px; font-weight: 800; " THEME_FONT(BODY_LARGE)).arg(medal->from, medal->to)
                                       : QStringLiteral("background: " THEME_ACCENT_TINT "; color: " THEME_TEXT_HINT "; border-radius: 10px; font-weight: 900; " THEME_FONT(BODY_LARGE)),
                                 cardFrame, QStringLiteral("rankBadge"));
            badge->setProperty("medal", bool(medal));
            badge->setFixedSize(40, 40);
            badge->setAlignment(Qt::AlignCenter);
            row->addWidget(badge);
            auto *mid = new QVBoxLayout();
            mid->setSpacing(4);
            // One line: a long name ends with "…" and leaves the amount its room.
            auto *name = new ElidedLabel(cardFrame);
            name->setObjectName(QStringLiteral("rankName"));
            name->setStyleSheet(QStringLiteral("font-weight: 700; color: " THEME_ON_SURFACE ";"));
            name->setFullText(p.productName);
            mid->addWidget(name);
            auto *chipsRow = new QHBoxLayout();
            chipsRow->setSpacing(8);
            chipsRow->addWidget(styled(QString::number(p.totalQty.roundToWhole()) + QStringLiteral(" phần"),
                                     QStringLiteral("background: " THEME_INK "; color: white; border-radius: 6px; padding: 1px 6px; " THEME_FONT_WEIGHTED(CAPTION, STRONG)),
                                     cardFrame, QStringLiteral("rankQty")));
            // Divides by the unrounded quantity, so the price need not equal the revenue over the
            // whole number shown beside it.
            chipsRow->addWidget(styled(QStringLiteral("TB ") + fmtVnd(averagePrice(p)) + QStringLiteral("/phần"),
                                     QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(CAPTION)), cardFrame, QStringLiteral("rankAverage")));
            chipsRow->addStretch(1);
            mid->addLayout(chipsRow);
            row->addLayout(mid, 1);
            auto *right = new QVBoxLayout();
            QLabel *revenue = styled(fmtVnd(p.totalRevenue),
                                   QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(SUBTITLE, BLACK)).arg(place == 1 ? QStringLiteral(THEME_WARNING) : QStringLiteral(THEME_ON_SURFACE)),
                                   cardFrame, QStringLiteral("rankRevenue"));
            revenue->setAlignment(Qt::AlignRight);
            right->addWidget(revenue);
            QLabel *caption = styled(QStringLiteral("doanh thu"), QStringLiteral("color: " THEME_TEXT_HINT "; " THEME_FONT(TINY)), cardFrame);
            caption->setAlignment(Qt::AlignRight);
            right->addWidget(caption);
            row->addLayout(right);
            v->addLayout(row);
            // Revenue against the best earner of the list, whatever the places.
            const double share = std::clamp(double(p.totalRevenue) / double(best), 0.0, 1.0);
            auto *track = new QProgressBar(cardFrame);
            track->setObjectName(QStringLiteral("rankShare"));
            track->setTextVisible(false);
            // Set before the value, because a progress bar ignores values outside its range and
            // the default one ends at 100. The bar counts in thousandths: 600 against a best of
            // 900 is 0.6667 and becomes 667.
            track->setRange(0, 1000);
            track->setValue(int(std::lround(share * 1000)));
            track->setFixedHeight(6);
            track->setStyleSheet(QStringLiteral("QProgressBar { background: " THEME_ACCENT_TINT "; border: none; border-radius: 3px; } "
                                                "QProgressBar::chunk { background: %1; border-radius: 3px; }").arg(barColour(place)));
            v->addWidget(track);
            body()->addWidget(cardFrame);
        }
    }
    body()->addSpacing(80);
    // Takes up the spare height, so a short list stays at the top instead of being spread over the
    // page.
    body()->addStretch(1);
}
