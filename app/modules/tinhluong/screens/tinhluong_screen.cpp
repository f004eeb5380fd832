#include "modules/tinhluong/screens/tinhluong_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/shift_pay.h"
#include "core/providers/provider_container.h"
#include "core/providers/provider_view.h"
#include "core/providers/ref.h"
#include "core/session/app_services.h"
#include "core/theme/app_theme.h"
#include "core/session/session_provider.h"
#include "core/session/user_action_perms_provider.h"
#include "core/utils/async_tools.h"
#include "modules/tinhluong/providers/tinhluong_providers.h"
#include "modules/tinhluong/repository/tinhluong_repositories.h"
#include "modules/tinhluong/screens/payroll_report_screen.h"
#include "modules/tinhluong/screens/payroll_widgets.h"
#include "modules/tinhluong/screens/period_detail_screen.h"
#include "modules/tinhluong/screens/staff_salary_config_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/pull_to_refresh.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/status_message.h"

using payroll_ui::label;

namespace {

const QString kCreate = QStringLiteral("tinhluong.approve_payroll");
const QString kReport = QStringLiteral("tinhluong.view_all");
const QString kConfig = QStringLiteral("tinhluong.manage_config");
const QString kNavy = QStringLiteral("#1E1C5E");

QString dayText(const QString &iso) {
    const QDate d = QDate::fromString(iso, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : iso;
}

QString storeIdOf(ProviderContainer &container) {
    const std::optional<SessionData> &session = container.read(sessionProvider);
    return session ? session->storeId.value_or(QString()) : QString();
}

}  // namespace

QString proposedPeriodName(const QDate &from) {
    return QStringLiteral("Tháng ") + QString::number(from.month()) + QLatin1Char('/') + QString::number(from.year());
}

QDate lastDayOfMonth(const QDate &d) { return QDate(d.year(), d.month(), d.daysInMonth()); }

QString periodStatusLabel(const QString &status) {
    if (status == QLatin1String("pending_review")) return QStringLiteral("Chờ duyệt");
    if (status == QLatin1String("approved")) return QStringLiteral("Đã duyệt");
    if (status == QLatin1String("paid")) return QStringLiteral("Đã chi trả");
    return QStringLiteral("Nháp");
}

// ---------------------------------------------------------------------------------------------

CompactHeader::CompactHeader(std::function<void()> create, std::function<void()> report, std::function<void()> configure, QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("payrollHeader"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#payrollHeader { background: %1; border-radius: 16px; }").arg(kNavy));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->addWidget(label(QStringLiteral("KỲ LƯƠNG GẦN NHẤT"), 11, QStringLiteral("#C5CAE9"), true));
    m_title = label(QString(), 18, QStringLiteral("white"), true);
    m_title->setObjectName(QStringLiteral("headerPeriod"));
    col->addWidget(m_title);
    m_total = label(QString(), 22, QStringLiteral("#A5D6A7"), true);
    m_total->setObjectName(QStringLiteral("headerTotal"));
    col->addWidget(m_total);
    m_status = label(QString(), 13, QStringLiteral("#E8EAF6"));
    m_status->setObjectName(QStringLiteral("headerStatus"));
    m_status->setWordWrap(true);
    col->addWidget(m_status);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    const auto add = [&](std::function<void()> action, const QString &text, const QString &name) {
        if (!action) return;
        QPushButton *b = payroll_ui::flatButton(text, name, QStringLiteral("rgba(255,255,255,0.16)"), QStringLiteral("white"));
        connect(b, &QPushButton::clicked, this, std::move(action));
        row->addWidget(b);
    };
    add(std::move(create), QStringLiteral("Tạo kỳ lương"), QStringLiteral("headerCreate"));
    add(std::move(report), QStringLiteral("Xem báo cáo"), QStringLiteral("headerReport"));
    add(std::move(configure), QStringLiteral("Cấu hình lương"), QStringLiteral("headerConfig"));
    row->addStretch(1);
    col->addLayout(row);
}

void CompactHeader::showPeriods(const AsyncValue<QList<PayrollPeriodModel>> &periods) {
    const QList<PayrollPeriodModel> *list = periods.valueOrNull();
    if (!list || list->isEmpty()) {
        m_title->hide();
        m_total->hide();
        m_status->setText(!list && !periods.hasError() ? QStringLiteral("Đang tải dữ liệu...")
                          : periods.hasError()        ? QStringLiteral("Chưa tải được tổng quan")
                                                      : QStringLiteral("Chưa có kỳ lương"));
        return;
    }
    const PayrollPeriodModel &p = list->first();
    m_title->setText(p.name);
    m_title->show();
    m_total->setText(shiftpay::money(p.totalAmount));
    m_total->show();
    m_status->setText(periodStatusLabel(p.status) + QStringLiteral(" · ") + dayText(p.fromDate) + QStringLiteral(" – ") + dayText(p.toDate));
}

QPushButton *CompactHeader::button(const QString &name) const { return findChild<QPushButton *>(name); }

DisputeBanner::DisputeBanner(int count, std::function<void()> onTap, QWidget *parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("disputeBanner"));
    setCursor(Qt::PointingHandCursor);
    setText(QStringLiteral("⚠️ ") + QString::number(count) + QStringLiteral(" khiếu nại cần giải quyết"));
    setStyleSheet(QStringLiteral("QPushButton { background: #FFF3E0; color: #E65100; border: 1px solid #FFCC80; border-radius: 12px;"
                                 " font-size: 14px; font-weight: 700; min-height: 44px; text-align: left; padding: 0 14px; }"));
    connect(this, &QPushButton::clicked, this, std::move(onTap));
}

SectionTitle::SectionTitle(const QString &title, const QString &subtitle, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sectionTitle"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(2);
    col->addWidget(label(title, 17, QStringLiteral("#1A1207"), true));
    col->addWidget(label(subtitle, 12, QStringLiteral("#8A8177")));
}

// ---------------------------------------------------------------------------------------------

PeriodList::PeriodList(bool mayCreate, std::function<void(const PayrollPeriodModel &)> open, QWidget *parent)
    : QWidget(parent), m_mayCreate(mayCreate), m_open(std::move(open)) {
    setObjectName(QStringLiteral("periodList"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_message = label(QString(), 14, QStringLiteral("#8A8177"));
    m_message->setObjectName(QStringLiteral("periodListMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    col->addWidget(m_message);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    col->addLayout(m_rows);
}

void PeriodList::showPeriods(const AsyncValue<QList<PayrollPeriodModel>> &periods) {
    payroll_ui::clearLayout(m_rows);
    const QList<PayrollPeriodModel> *list = periods.valueOrNull();
    if (!list) {
        m_message->setText(periods.hasError() ? QStringLiteral("❌ Không tải được danh sách kỳ lương. Kéo xuống để thử lại.")
                                              : QStringLiteral("Đang tải kỳ lương..."));
        m_message->show();
        return;
    }
    if (list->isEmpty()) {
        m_message->setText(m_mayCreate ? QStringLiteral("Nhấn \"Tạo kỳ\" để bắt đầu tính lương") : QStringLiteral("Đang chờ tạo kỳ lương mới"));
        m_message->show();
        return;
    }
    m_message->hide();
    for (const PayrollPeriodModel &p : *list) {
        auto *card = new QPushButton;
        card->setObjectName(QStringLiteral("period_") + p.id);
        card->setProperty("periodName", p.name);
        card->setCursor(Qt::PointingHandCursor);
        card->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #EEE8E0; border-radius: 14px; text-align: left; }"
                                           " QPushButton:pressed { background: #F5F1EA; }"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 14, 10);
        auto *mid = new QVBoxLayout;
        mid->setSpacing(2);
        QLabel *name = label(p.name, 15, QStringLiteral("#1A1207"), true);
        name->setObjectName(QStringLiteral("periodName"));
        mid->addWidget(name);
        mid->addWidget(label(dayText(p.fromDate) + QStringLiteral(" – ") + dayText(p.toDate), 12, QStringLiteral("#8A8177")));
        QLabel *status = label(periodStatusLabel(p.status), 12, p.isLocked() ? QStringLiteral("#2E7D32") : QStringLiteral("#E65100"), true);
        status->setObjectName(QStringLiteral("periodStatus"));
        mid->addWidget(status);
        row->addLayout(mid, 1);
        auto *right = new QVBoxLayout;
        QLabel *total = label(shiftpay::money(p.totalAmount), 16, QStringLiteral("#2E7D32"), true);
        total->setObjectName(QStringLiteral("periodTotal"));
        total->setAlignment(Qt::AlignRight);
        right->addWidget(total);
        if (p.hasDelta) {
            QLabel *delta = label((p.deltaAmount > 0 ? QStringLiteral("+") : QString()) + shiftpay::money(p.deltaAmount) +
                                      QStringLiteral(" so với đã lưu"),
                                  11, QStringLiteral("#E65100"));
            delta->setObjectName(QStringLiteral("periodDelta"));
            delta->setAlignment(Qt::AlignRight);
            right->addWidget(delta);
        }
        row->addLayout(right);
        for (QLabel *l : card->findChildren<QLabel *>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        payroll_ui::fitCard(card, 76);
        connect(card, &QPushButton::clicked, this, [this, p] {
            if (m_open) m_open(p);
        });
        m_rows->addWidget(card);
    }
}

QList<QPushButton *> PeriodList::cards() const {
    QList<QPushButton *> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto *b = qobject_cast<QPushButton *>(m_rows->itemAt(i)->widget())) out << b;
    return out;
}

// ---------------------------------------------------------------------------------------------

CreatePeriodSheet::CreatePeriodSheet(ProviderContainer &container, std::function<void()> created, QWidget *parent)
    : SheetPanel(parent), m_container(container), m_created(std::move(created)),
      m_periodId(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    setObjectName(QStringLiteral("createPeriodSheet"));
    QVBoxLayout *col = column();
    col->addWidget(label(QStringLiteral("Tạo kỳ lương mới"), 18, QStringLiteral("#1A1207"), true));
    m_name = new LabeledTextField(QStringLiteral("Tên kỳ lương"), QStringLiteral("Tháng 1/2025"), std::nullopt, LabeledTextField::Tone::Light);
    m_name->setObjectName(QStringLiteral("periodNameField"));
    col->addWidget(m_name);
    auto *dates = new QHBoxLayout;
    const auto dateBox = [&](const QString &title, QPushButton *&button, const QString &name) {
        auto *box = new QVBoxLayout;
        box->addWidget(label(title, 13, QStringLiteral("#1A1207"), true));
        button = new QPushButton;
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { background: #F5F1EA; border: 1px solid #E0D8CC; border-radius: 10px;"
                                             " min-height: 42px; font-size: 14px; text-align: left; padding: 0 12px; color: #1A1207; }"));
        box->addWidget(button);
        dates->addLayout(box, 1);
    };
    dateBox(QStringLiteral("Từ ngày"), m_fromButton, QStringLiteral("periodFrom"));
    dateBox(QStringLiteral("Đến ngày"), m_toButton, QStringLiteral("periodTo"));
    col->addLayout(dates);
    m_failure = new StatusMessage;
    m_failure->setObjectName(QStringLiteral("createPeriodFailure"));
    m_failure->setColor(AppTheme::error());
    col->addWidget(m_failure);
    m_create = new PrimaryButton(QStringLiteral("Tạo kỳ lương"), AppTheme::primary());
    m_create->setObjectName(QStringLiteral("createPeriodButton"));
    col->addWidget(m_create);
    connect(m_fromButton, &QPushButton::clicked, this, [this] { pick(true); });
    connect(m_toButton, &QPushButton::clicked, this, [this] { pick(false); });
    connect(m_create, &QAbstractButton::clicked, this, [this] { submit(); });
    const QDate today = Clock::nowLocal().date();
    const QDate first(today.year(), today.month(), 1);
    setDates(first, lastDayOfMonth(today));
    m_name->setText(proposedPeriodName(first));
}

CreatePeriodSheet *CreatePeriodSheet::open(QWidget *anchor, ProviderContainer &container, std::function<void()> created) {
    auto *sheet = new CreatePeriodSheet(container, std::move(created));
    BottomSheetHost::open(anchor, sheet);
    return sheet;
}

void CreatePeriodSheet::setDates(QDate from, QDate to) {
    m_from = from;
    m_to = to;
    refreshDates();
}

void CreatePeriodSheet::refreshDates() {
    m_fromButton->setText(QStringLiteral("📅  ") + m_from.toString(QStringLiteral("dd/MM/yyyy")));
    m_toButton->setText(QStringLiteral("📅  ") + m_to.toString(QStringLiteral("dd/MM/yyyy")));
}

void CreatePeriodSheet::pick(bool start) {
    [](QPointer<CreatePeriodSheet> self, bool start, QDate initial) -> QCoro::Task<> {
        const QDate last = Clock::nowLocal().date().addYears(1);
        const std::optional<QDate> picked =
            co_await pickDateDialog(QPointer<QWidget>(self.data()), start ? QStringLiteral("Từ ngày") : QStringLiteral("Đến ngày"),
                                    QDate(2020, 1, 1), last, initial);
        if (!picked || !self || !self->stillShown()) co_return;
        if (start) self->setDates(*picked, std::max(*picked, self->m_to));
        else self->setDates(std::min(self->m_from, *picked), *picked);
    }(this, start, start ? m_from : m_to);
}

void CreatePeriodSheet::submit() {
    if (m_busy) return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_name->setError(QStringLiteral("Vui lòng nhập tên kỳ lương"));
        return;
    }
    m_name->setError(QString());
    m_failure->setText(QString());
    m_busy = true;
    m_create->setLoading(true);
    if (BottomSheetHost *h = host()) h->setHeld(true);
    QPointer<QWidget> anchor = parentWidget() ? parentWidget()->window() : nullptr;
    [](QPointer<CreatePeriodSheet> self, QPointer<QWidget> anchor, SupabaseClient *db, QString storeId, QString from, QString name,
       QString to, QString periodId, std::function<void()> created) -> QCoro::Task<> {
        const TinhLuongRepository repository(db, storeId);
        const TinhLuongRepository::PeriodCreation result = co_await repository.createPeriodWithResult(from, name, to, periodId);
        if (!self || !self->stillShown()) {
            // The row stands; the list still learns of it.
            if (result.period && created) created();
            co_return;
        }
        self->m_busy = false;
        self->m_create->setLoading(false);
        if (BottomSheetHost *h = self->host()) h->setHeld(false);
        if (!result.period) {
            // Shown in the sheet, clear of its button: the retry keeps the same period id.
            self->m_failure->setText(QStringLiteral("❌ Không thể tạo kỳ lương: ") +
                                     (result.error.isEmpty() ? QStringLiteral("Lỗi máy chủ") : result.error));
            co_return;
        }
        if (created) created();
        self->closeSheet();
        if (anchor) SnackBar::show(anchor, QStringLiteral("✅ Đã tạo kỳ lương \"") + name + QStringLiteral("\" thành công!"));
    }(this, anchor, appServices(m_container).client(), storeIdOf(m_container), m_from.toString(QStringLiteral("yyyy-MM-dd")), name,
      m_to.toString(QStringLiteral("yyyy-MM-dd")), m_periodId, m_created);
}

// ---------------------------------------------------------------------------------------------

TinhLuongScreen::TinhLuongScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("TinhLuongScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#TinhLuongScreen { background: #FAF7F2; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new payroll_ui::PageBar(QStringLiteral("Lương"), QString(), false);
    m_refresh = payroll_ui::refreshButton(QStringLiteral("payrollRefresh"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    // The refresh button sits beside the title; the actions follow on the right.
    if (auto *row = qobject_cast<QHBoxLayout *>(m_bar->layout())) row->insertWidget(row->count() - 1, m_refresh);
    outer->addWidget(m_bar);

    const payroll_ui::ScrollBody page = payroll_ui::scrollBody(outer, QStringLiteral("payrollHome"), QStringLiteral("#FAF7F2"), [this] { refresh(); });
    m_scroll = page.scroll;
    m_top = page.column;

    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

TinhLuongScreen::~TinhLuongScreen() = default;

void TinhLuongScreen::build(Ref &ref) {
    const AsyncValue<QSet<QString>> &perms = ref.watch(userActionPermsProvider);
    m_perms = perms.valueOrNull() ? *perms.valueOrNull() : QSet<QString>();
    const AsyncValue<int> &disputes = ref.watch(openDisputesCountProvider);
    m_disputes = disputes.valueOrNull() ? *disputes.valueOrNull() : 0;
    m_periods = ref.watch(payrollPeriodsProvider);
    const QList<PayrollPeriodModel> *list = m_periods.valueOrNull();
    m_latest = list && !list->isEmpty() ? std::optional<PayrollPeriodModel>(list->first()) : std::nullopt;
    render();
}

void TinhLuongScreen::render() {
    const bool mayCreate = m_perms.contains(kCreate);
    const bool mayReport = m_perms.contains(kReport);
    const bool mayConfig = m_perms.contains(kConfig);
    const QString actions = QString::number(mayCreate) + QString::number(mayReport) + QString::number(mayConfig);
    if (actions != m_shownActions || !m_header) {
        m_shownActions = actions;
        m_shownWide.reset();
        payroll_ui::clearLayout(m_top);
        m_banner = nullptr;
        m_header = new CompactHeader(mayCreate ? std::function<void()>([this] { openCreate(); }) : nullptr,
                                     mayReport ? std::function<void()>([this] { openReport(); }) : nullptr,
                                     mayConfig ? std::function<void()>([this] { openConfig(); }) : nullptr);
        m_top->addWidget(m_header);
        m_top->addWidget(new SectionTitle(QStringLiteral("Các kỳ lương"), QStringLiteral("Theo dõi trạng thái, tổng chi và tiến độ thanh toán")));
        m_list = new PeriodList(mayCreate, [this](const PayrollPeriodModel &p) {
            auto *page = new PeriodDetailScreen(m_container, p);
            // The list learns what changed on the page once it closes.
            ProviderContainer *container = &m_container;
            connect(page, &QObject::destroyed, this, [container] { container->invalidate(payrollPeriodsProvider); });
            payroll_ui::pushPage(this, page, QStringLiteral("/payroll_period"));
        });
        m_top->addWidget(m_list);
        m_top->addStretch(1);
    }
    if (m_banner) {
        m_banner->hide();
        m_banner->deleteLater();
        m_banner = nullptr;
    }
    if (m_disputes > 0) {
        const int count = m_disputes;
        m_banner = new DisputeBanner(count, [this, count] {
            SnackBar::show(this, QStringLiteral("⚠️ Có ") + QString::number(count) + QStringLiteral(" khiếu nại. Mở phiếu lương để trả lời."),
                           SnackBar::Kind::Error);
        });
        m_top->insertWidget(1, m_banner);
    }
    m_header->showPeriods(m_periods);
    m_list->showPeriods(m_periods);
    renderActions();
}

void TinhLuongScreen::renderActions() {
    const bool wide = width() >= kWideFrom;
    if (m_shownWide == wide) return;
    m_shownWide = wide;
    m_bar->clearTrailing();
    m_options = nullptr;
    if (m_menu) m_menu->deleteLater();
    m_menu = nullptr;
    m_actionButtons.clear();
    struct Action {
        QString value;
        QString text;
        QString key;
        QString glyph;
    };
    const QList<Action> all{{QStringLiteral("create"), QStringLiteral("Tạo kỳ"), kCreate, QStringLiteral("+")},
                            {QStringLiteral("report"), QStringLiteral("Báo cáo"), kReport, QStringLiteral("📊")},
                            {QStringLiteral("config"), QStringLiteral("Cấu hình"), kConfig, QStringLiteral("⚙")}};
    QList<Action> allowed;
    for (const Action &a : all)
        if (m_perms.contains(a.key)) allowed << a;
    const QString style = QStringLiteral("QPushButton { color: white; background: transparent; border: none; font-size: 18px;"
                                         " min-width: 36px; min-height: 36px; }");
    if (!wide) {
        if (allowed.isEmpty()) return;
        m_options = new QPushButton(QStringLiteral("⋮"));
        m_options->setObjectName(QStringLiteral("payrollOptions"));
        m_options->setToolTip(QStringLiteral("Tùy chọn"));
        m_options->setStyleSheet(style);
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("payrollOptionsMenu"));
        for (const Action &a : allowed) {
            QAction *item = m_menu->addAction(a.text);
            item->setData(a.value);
            connect(item, &QAction::triggered, this, [this, value = a.value] { runAction(value); });
        }
        connect(m_options, &QPushButton::clicked, this, [this] {
            if (m_menu) m_menu->popup(m_options->mapToGlobal(QPoint(0, m_options->height())));
        });
        m_bar->addTrailing(m_options);
        return;
    }
    for (const Action &a : allowed) {
        auto *b = new QPushButton(a.glyph);
        b->setObjectName(QStringLiteral("payrollAction_") + a.value);
        b->setToolTip(a.text);
        b->setStyleSheet(style);
        connect(b, &QPushButton::clicked, this, [this, value = a.value] { runAction(value); });
        m_bar->addTrailing(b);
        m_actionButtons << b;
    }
}

void TinhLuongScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    renderActions();
}

void TinhLuongScreen::runAction(const QString &value) {
    if (value == QLatin1String("create")) openCreate();
    else if (value == QLatin1String("report")) openReport();
    else if (value == QLatin1String("config")) openConfig();
}

void TinhLuongScreen::refresh() {
    m_container.invalidate(payrollPeriodsProvider);
    m_container.invalidate(openDisputesCountProvider);
}

void TinhLuongScreen::openCreate() {
    if (!m_perms.contains(kCreate)) return;
    ProviderContainer *container = &m_container;
    CreatePeriodSheet::open(this, m_container, [container] { container->invalidate(payrollPeriodsProvider); });
}

void TinhLuongScreen::openReport() {
    if (!m_perms.contains(kReport)) return;
    payroll_ui::pushPage(this, new PayrollReportScreen(m_container, m_latest), QStringLiteral("/payroll_report"));
}

void TinhLuongScreen::openConfig() {
    if (!m_perms.contains(kConfig)) return;
    payroll_ui::pushPage(this, new StaffSalaryConfigScreen(m_container), QStringLiteral("/staff_salary_config"));
}
