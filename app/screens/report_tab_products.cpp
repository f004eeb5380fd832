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

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/finance_providers.h"
#include "core/repositories/app_settings_repository.h"
#include "core/providers/provider_view.h"
#include "core/providers/ref.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/provider_container.h"
#include "core/repositories/dashboard_repository.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/money_formatter.h"
#include "core/utils/server_time.h"
#include "core/utils/task_settle.h"
#include "screens/bill_lookup_section.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/date_picker_dialog.h"

using namespace report_ui;

ProductTab::ProductTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::today, parent) {
    render();
    reload();
}

void ProductTab::reload() { detach(load(true), QStringLiteral("ReportScreen")); }

void ProductTab::selectCategory(std::optional<QString> category) {
    m_category = std::move(category);
    detach(load(false), QStringLiteral("ReportScreen"));
}

QCoro::Task<> ProductTab::load(bool refreshCategories) {
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = ++m_generation;
    m_loading = true;
    render();
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    const std::optional<QString> category = m_category;
    try {
        if (refreshCategories || m_categories.isEmpty()) {
            auto top = std::make_shared<std::optional<QList<TopProduct>>>();
            auto sold = std::make_shared<std::optional<QStringList>>();
            auto error = std::make_shared<std::exception_ptr>();
            QCoro::Task<> a = settleInto(repository->getTopProductsForRangeCompat(range.first, range.second, category), top, error);
            QCoro::Task<> b = settleInto(repository->getProductCategoriesSold(range.first, range.second), sold, error);
            co_await std::move(a);
            co_await std::move(b);
            if (*error) std::rethrow_exception(*error);
            if (!*alive || generation != m_generation) co_return;
            QList<TopProduct> products = **top;
            const QStringList categories = **sold;
            const std::optional<QString> keep = category && categories.contains(*category) ? category : std::nullopt;
            if (category && !keep && !categories.isEmpty()) {
                QCoro::Task<QList<TopProduct>> all = repository->getTopProductsForRangeCompat(range.first, range.second, std::nullopt);
                products = co_await std::move(all);
                if (!*alive || generation != m_generation) co_return;
            }
            m_top = products;
            m_categories = categories;
            m_category = keep;
        } else {
            const QList<TopProduct> products = co_await repository->getTopProductsForRangeCompat(range.first, range.second, category);
            if (!*alive || generation != m_generation) co_return;
            m_top = products;
        }
        m_loading = false;
        render();
        emit loaded();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[ReportScreen] _ProductTab _load error: ") + errorText(std::current_exception());
        if (*alive && generation == m_generation) {
            m_loading = false;
            render();
            emit loaded();
        }
    }
}

void ProductTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_loading) body()->addWidget(plainLabel(QStringLiteral("Đang tải…"), 13, false, host, kMuted));
    if (!m_categories.isEmpty()) {
        auto *chips = new QWidget(host);
        auto *h = new QHBoxLayout(chips);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto addChip = [&](const QString &label, std::optional<QString> value) {
            auto *chip = new ChoiceChip(label, AppTheme::secondary(), chips);
            chip->setObjectName(QStringLiteral("categoryChip"));
            chip->setSelected(m_category == value);
            connect(chip, &QAbstractButton::clicked, this, [this, value] { selectCategory(value); });
            h->addWidget(chip);
        };
        addChip(QStringLiteral("Tất cả"), std::nullopt);
        for (const QString &c : m_categories) addChip(c.trimmed(), c);
        h->addStretch(1);
        body()->addWidget(chips);
    }
    QFrame *c = card(host);
    c->layout()->addWidget(plainLabel(QStringLiteral("Sản phẩm bán chạy"), 14, true, c));
    if (m_top.isEmpty() && !m_loading) c->layout()->addWidget(plainLabel(QStringLiteral("Chưa có sản phẩm nào được bán"), 13, false, c, kMuted));
    for (int i = 0; i < m_top.size(); ++i) {
        const TopProduct &p = m_top.at(i);
        c->layout()->addWidget(line(QStringLiteral("%1. %2 · SL %3").arg(i + 1).arg(p.productName, p.totalQty.toString()),
                                    money(p.totalRevenue), c));
    }
    body()->addWidget(c);
    body()->addStretch(1);
}
