/*
 * Shows a store's cloud log as cards under a filter form, with copy, reload and clear buttons in a
 * bar. The pickers and dropdowns only store their choice in members; fetchLogs turns those members
 * into a query and puts the answer in m_logs. setLoading and refreshContent redraw the cards from
 * that list, and copying reads it too. Clearing deletes cloud rows in batches, then the device's
 * own log, and ends in a fresh fetch. The slow work runs in coroutines, and the screen may be gone
 * when one resumes, so a guard is tested before members are touched again.
 */
#include "screens/log_viewer_screen.h"

#include <QClipboard>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/container/provider_scope.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_service.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/services/store_auth_service.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/clock/clock.h"
#include "core/utils/await_guard.h"
#include "screens/screen_style.h"
#include "shared/widgets/responsive.h"
#include "screens/log_viewer_model.h"
#include "screens/log_viewer_pickers.h"
#include "screens/log_viewer_widgets.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace std::chrono_literals;

namespace {
const QString kFetchFailed = QStringLiteral("Tải nhật ký thất bại. Hãy chụp lại báo chủ app.");
const QString kClearFailed = QStringLiteral("Xóa nhật ký thất bại. Hãy chụp lại báo chủ app.");
const QString kCleared = QStringLiteral("Đã xóa log kỹ thuật. Nhật ký nghiệp vụ được giữ lại.");
const QString kNothingToCopy = QStringLiteral("Không có nhật ký để sao chép!");
const QString kCopied = QStringLiteral("Đã sao chép toàn bộ nhật ký vào Clipboard!");
const QString kNoStore = QStringLiteral("Chưa xác định được ID cửa hàng.");
// Counts rows as the server returns them. fetchLogs drops polling noise afterwards, so 1000
// returned rows with 300 noise rows among them leave 700 cards, and nothing more is fetched to
// fill the gap.
constexpr int kFetchLimit = 1000;
// Both the page size and the end test in clearLogs, where a shorter page is taken as the last. The
// server must be able to return a full page of this size, or the loop would stop while rows
// remain.
constexpr int kClearBatch = 500;

// Failures in the log viewer's own brighter red.
void showSnack(QWidget *anchor, const QString &text, SnackBar::Kind kind) {
    SnackBar::Appearance look;
    look.kind = kind;
    if (kind == SnackBar::Kind::Error) look.background = Palette::errorVivid;
    SnackBar::show(anchor, text, look, SnackBar::kDefaultDuration);
}

// Turns a null client into an exception, so the coroutines can use the result without a null
// check.
SupabaseClient *backend(AppServices &services) {
    SupabaseClient *client = services.client();
    if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return client;
}

// Builds a query bound from a local day and time, with seconds set to zero, and converts it to UTC
// text. At UTC+7, 2 March 2025 00:00 becomes 2025-03-01T17:00:00.000Z, so the day in the text can
// differ from the day picked.
QString utcText(QDate day, QTime time) {
    return QDateTime(day, QTime(time.hour(), time.minute()), Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
}

QLabel *fieldLabel(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(TextSize::label);
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: " THEME_LOG_TEXT "; background: transparent;"));
    return l;
}

QWidget *labelled(const QString &label, QWidget *field, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(fieldLabel(label, box));
    field->setParent(box);
    column->addWidget(field);
    return box;
}

// The button shows just an icon, so the tip doubles as its accessible name. The 20 pixel radius is
// half the fixed 40 pixel size, which makes the hover background a circle; change the two
// together.
QToolButton *toolBarButton(const QString &icon, const QString &tip, QWidget *parent) {
    auto *b = new QToolButton(parent);
    setButtonIcon(b, icon, Qt::white, 24);
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    b->setFixedSize(40, 40);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; background: transparent; }"
                                    "QToolButton:hover, QToolButton:pressed { background: " THEME_ALPHA(THEME_ON_PRIMARY, 0.15) "; }"));
    return b;
}

}  // namespace

// Builds the page first and loads afterwards. The selections start at kAll, so the first fetch
// adds no staff, tag or level condition. The order matters: refreshFieldTexts needs the fields
// from buildFilterBar, and refreshContent needs the spinner and the empty label, and neither
// method checks for null.
LogViewerScreen::LogViewerScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_staffNames{LogViewerModel::kAll}, m_selectedStaff(LogViewerModel::kAll),
      m_selectedLevel(LogViewerModel::kAll), m_selectedTag(LogViewerModel::kAll) {
    ProviderScope::attach(this, container);
    setObjectName(QStringLiteral("mvLogViewerScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#mvLogViewerScreen { background: " THEME_STONE_FILL "; }"));
    const QDate today = Clock::nowLocal().date();
    m_rangeStart = today;
    m_rangeEnd = today;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildAppBar());

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("mvLogViewerPage"));
    page->setStyleSheet(QStringLiteral("QWidget#mvLogViewerPage { background: " THEME_STONE_FILL "; }"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);
    column->addWidget(buildFilterBar());

    m_content = new QWidget(page);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(10);
    m_spinner = new LogViewerSpinner(m_content);
    m_empty = new QLabel(QStringLiteral("Không tìm thấy bản ghi nhật ký nào."), m_content);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: " THEME_GREY_TEXT "; " THEME_FONT(BODY_LARGE) " padding: 32px 0; background: transparent;"));
    m_contentLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_contentLayout->addWidget(m_empty);
    column->addWidget(m_content);
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    refreshFieldTexts();
    // Set before the fetch starts so that the first paint shows the spinner. Otherwise the text
    // for an empty list would appear before a query had run.
    m_isLoading = true;
    refreshContent();
    // From the event loop: a failure snack bar needs the window the screen is placed in.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Neither task is awaited. A QCoro task starts at once and carries on after its
            // returned object is dropped, so both requests can be under way together, and a failed
            // staff query does not stop the rows from loading.
            fetchStaffNames();
            fetchLogs();
        },
        Qt::QueuedConnection);
}

LogViewerScreen::~LogViewerScreen() = default;

QWidget *LogViewerScreen::buildAppBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("mvLogViewerBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#mvLogViewerBar { background: %1; }").arg(Palette::ink.name()));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Nhật Ký Hoạt Động & Lỗi"), bar);
    QFont f = title->font();
    f.setPixelSize(TextSize::heading);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    title->setMinimumWidth(0);
    // Together with the zero minimum width this lets the title shrink below its text width, so in
    // a narrow window the title is cut and the three buttons keep their size.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    m_copy = toolBarButton(QStringLiteral("content_copy"), QStringLiteral("Sao chép Logs"), bar);
    m_reload = toolBarButton(QStringLiteral("refresh"), QStringLiteral("Tải lại"), bar);
    m_clear = toolBarButton(QStringLiteral("delete"), QStringLiteral("Xóa log kỹ thuật"), bar);
    row->addWidget(m_copy);
    row->addWidget(m_reload);
    row->addWidget(m_clear);
    connect(m_copy, &QToolButton::clicked, this, [this] { copyToClipboard(); });
    connect(m_reload, &QToolButton::clicked, this, [this] { fetchLogs(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { clearLogs(); });
    return bar;
}

QWidget *LogViewerScreen::buildFilterBar() {
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("mvLogFilterCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QFrame#mvLogFilterCard { background: white; border: 1px solid " THEME_LOG_CARD_BORDER ";"
                                       " border-radius: 16px; }"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    m_rangeField = new LogViewerPickerField(QStringLiteral("calendar_today"));
    m_startField = new LogViewerPickerField(QStringLiteral("access_time"));
    m_endField = new LogViewerPickerField(QStringLiteral("access_time"));
    m_staffBox = new LogViewerDropdown;
    m_tagBox = new LogViewerDropdown;
    m_levelBox = new LogViewerDropdown;
    m_staffBox->addItems(m_staffNames);
    // Tags show a label and carry the value for the query as item data. Levels carry their label
    // instead, so m_selectedLevel holds label text and fetchLogs looks up the matching value in
    // levelOptions.
    for (const auto &[value, label] : LogViewerModel::tagOptions()) m_tagBox->addItem(label, value);
    for (const auto &option : LogViewerModel::levelOptions()) m_levelBox->addItem(option.first, option.first);

    // The order decides each field's place in layoutFilters. With two columns the date range sits
    // beside staff, the start time beside the end time and the tag beside the level.
    m_filterFields = {
        labelled(QStringLiteral("Khoảng thời gian"), m_rangeField, card),
        labelled(QStringLiteral("Nhân viên"), m_staffBox, card),
        labelled(QStringLiteral("Giờ bắt đầu"), m_startField, card),
        labelled(QStringLiteral("Giờ kết thúc"), m_endField, card),
        labelled(QStringLiteral("Loại thao tác"), m_tagBox, card),
        labelled(QStringLiteral("Phân loại Log"), m_levelBox, card),
    };
    m_filterGrid = new QGridLayout;
    m_filterGrid->setHorizontalSpacing(14);
    m_filterGrid->setVerticalSpacing(14);
    column->addLayout(m_filterGrid);
    layoutFilters();

    m_fetch = new QPushButton(QStringLiteral("Truy xuất Log"), card);
    setButtonIcon(m_fetch, QStringLiteral("search"), Qt::white, 20);
    m_fetch->setIconSize(QSize(20, 20));
    m_fetch->setCursor(Qt::PointingHandCursor);
    m_fetch->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; " THEME_FONT(BODY_LARGE) ""
                                          " border: none; border-radius: 12px; min-height: 48px; padding: 0 16px; }"
                                          "QPushButton:pressed { background: " THEME_LOG_PRESSED "; }")
                               .arg(Palette::ink.name()));
    column->addWidget(m_fetch);

    connect(m_rangeField, &QAbstractButton::clicked, this, [this] { pickDateRange(); });
    connect(m_startField, &QAbstractButton::clicked, this, [this] { pickTime(true); });
    connect(m_endField, &QAbstractButton::clicked, this, [this] { pickTime(false); });
    // The activated signal fires for a user's choice and not for changes made by code, so
    // refilling the staff box in fetchStaffNames cannot overwrite m_selectedStaff through this
    // slot.
    connect(m_staffBox, &QComboBox::activated, this, [this](int i) { m_selectedStaff = m_staffBox->itemText(i); });
    connect(m_tagBox, &QComboBox::activated, this, [this](int i) { m_selectedTag = m_tagBox->itemData(i).toString(); });
    connect(m_levelBox, &QComboBox::activated, this,
            [this](int i) { m_selectedLevel = m_levelBox->itemData(i).toString(); });
    connect(m_fetch, &QPushButton::clicked, this, [this] { fetchLogs(); });
    return card;
}

// Three rows of two from the tablet width on, one column below it.
void LogViewerScreen::layoutFilters() {
    const bool two = Responsive::isTablet(this);
    // Every resize comes through here, so nothing is moved unless the column count changes.
    // m_filtersLaidOut forces the first run: m_twoColumns starts as false, and a narrow window
    // would match it and leave the grid empty.
    if (m_filtersLaidOut && two == m_twoColumns) return;
    m_filtersLaidOut = true;
    m_twoColumns = two;
    for (QWidget *field : m_filterFields) m_filterGrid->removeWidget(field);
    for (int i = 0; i < m_filterFields.size(); ++i) {
        // Field 3 lands in row 1, column 1 with two columns, and in row 3, column 0 with one.
        if (two) m_filterGrid->addWidget(m_filterFields[i], i / 2, i % 2);
        else m_filterGrid->addWidget(m_filterFields[i], i, 0);
    }
    m_filterGrid->setColumnStretch(0, 1);
    // An empty grid column keeps its stretch factor, so it goes back to 0 here; otherwise the
    // single column would give up half the width.
    m_filterGrid->setColumnStretch(1, two ? 1 : 0);
}

void LogViewerScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutFilters();
}

void LogViewerScreen::refreshFieldTexts() {
    m_rangeField->setText(m_rangeStart.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ") +
                          m_rangeEnd.toString(QStringLiteral("dd/MM/yyyy")));
    m_startField->setText(m_startTime.toString(QStringLiteral("HH:mm")));
    m_endField->setText(m_endTime.toString(QStringLiteral("HH:mm")));
    m_rangeField->update();
    m_startField->update();
    m_endField->update();
}

QList<LogViewerCard *> LogViewerScreen::cards() const {
    return m_content->findChildren<LogViewerCard *>(QString(), Qt::FindDirectChildrenOnly);
}

// isVisibleTo asks whether the label would show once m_content does, so the answer also holds
// while the screen itself is not on display.
QString LogViewerScreen::emptyText() const { return m_empty->isVisibleTo(m_content) ? m_empty->text() : QString(); }

bool LogViewerScreen::spinnerShown() const { return m_spinner->isVisibleTo(m_content); }

void LogViewerScreen::setLoading(bool loading) {
    m_isLoading = loading;
    refreshContent();
}

// Cards are deleted at once rather than later, so cards() cannot return old ones afterwards. New
// cards start collapsed, whatever was open before. While loading, the rows stay in m_logs undrawn,
// which lets a failed fetch bring them back.
void LogViewerScreen::refreshContent() {
    for (LogViewerCard *card : cards()) {
        m_contentLayout->removeWidget(card);
        delete card;
    }
    m_spinner->setVisible(m_isLoading);
    m_empty->setVisible(!m_isLoading && m_logs.isEmpty());
    if (m_isLoading) return;
    for (const QJsonObject &row : m_logs) m_contentLayout->addWidget(new LogViewerCard(row, m_content));
}

// Reads the filters after the store info has arrived, so a change made during that first wait
// still counts. m_logs is replaced only when the whole answer has been read; after an exception it
// is untouched and setLoading(false) draws the former rows again. The result tells clearLogs
// whether it may report success.
QCoro::Task<bool> LogViewerScreen::fetchLogs() {
    AppServices &services = appServices(m_container);
    const AwaitGuard guard(this, &services);
    setLoading(true);
    bool fetched = false;
    try {
        auto preferences = services.preferencesPtr();
        const StoreInfo store = co_await StoreAuthService::getStoreInfo(std::move(preferences));
        if (!guard) co_return false;
        if (!store.storeId) throw AppException(kNoStore);
        const QString storeId = *store.storeId;
        SupabaseClient *client = backend(services);
        const AwaitGuard connection(client);
        client->setRestHeader(QStringLiteral("x-store-id"), storeId);
        PostgrestQuery query = client->from(QStringLiteral("app_logs"));
        query.select(QStringLiteral("*"))
            .eq(QStringLiteral("store_id"), storeId)
            .gte(QStringLiteral("created_at"), utcText(m_rangeStart, m_startTime))
            .lte(QStringLiteral("created_at"), utcText(m_rangeEnd, m_endTime));
        if (m_selectedLevel != LogViewerModel::kAll) {
            for (const auto &[label, value] : LogViewerModel::levelOptions())
                if (label == m_selectedLevel) query.eq(QStringLiteral("level"), value);
        }
        if (m_selectedTag != LogViewerModel::kAll) query.eq(QStringLiteral("tag"), m_selectedTag);
        if (m_selectedStaff != LogViewerModel::kAll) query.eq(QStringLiteral("staff_name"), m_selectedStaff);
        query.order(QStringLiteral("created_at"), false).limit(kFetchLimit);
        const PostgrestResponse answer = co_await query.execute();
        if (!guard) co_return false;
        QList<QJsonObject> rows;
        for (const QJsonValue &v : answer.data.toArray()) {
            const QJsonObject row = v.toObject();
            if (!LogViewerModel::isPollingNoise(row)) rows.append(row);
        }
        m_logs = rows;
        fetched = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[LogViewer] fetch failed:" << errorText(e);
        if (guard) showSnack(this, kFetchFailed, SnackBar::Kind::Error);
    }
    if (!guard) co_return false;
    setLoading(false);
    co_return fetched;
}

// Fills the staff dropdown. A missing store ends it silently and a failure goes only to the
// warning log; in both cases the box keeps its entries and the rest of the screen works on.
QCoro::Task<> LogViewerScreen::fetchStaffNames() {
    AppServices &services = appServices(m_container);
    const AwaitGuard guard(this, &services);
    try {
        auto preferences = services.preferencesPtr();
        const StoreInfo store = co_await StoreAuthService::getStoreInfo(std::move(preferences));
        if (!guard || !store.storeId) co_return;
        SupabaseClient *client = backend(services);
        const AwaitGuard connection(client);
        client->setRestHeader(QStringLiteral("x-store-id"), *store.storeId);
        const PostgrestResponse answer = co_await client->from(QStringLiteral("staff_members"))
                                             .select(QStringLiteral("name"))
                                             .eq(QStringLiteral("store_id"), *store.storeId)
                                             .execute();
        if (!guard) co_return;
        QStringList names;
        for (const QJsonValue &v : answer.data.toArray()) {
            const QJsonValue name = v.toObject().value(QStringLiteral("name"));
            if (name.isString()) names << name.toString();
        }
        m_staffNames = LogViewerModel::staffOptions(names);
        // Clearing the box loses its selection, so the choice is found again by its text. A name
        // at index 3 of the new list is selected there; a name no longer listed gives -1, and both
        // the box and m_selectedStaff fall back to kAll, so that the display and the next query
        // agree.
        const QString keep = m_selectedStaff;
        m_staffBox->clear();
        m_staffBox->addItems(m_staffNames);
        const int at = m_staffNames.indexOf(keep);
        m_staffBox->setCurrentIndex(at >= 0 ? at : m_staffNames.indexOf(LogViewerModel::kAll));
        if (at < 0) m_selectedStaff = LogViewerModel::kAll;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[LogViewer] staff names failed:" << errorText(e);
    }
}

// The buttons look up their host when clicked, because the panel is built before the host is
// opened. They finish it with true or false, and that value comes back through result(). An
// invalid answer counts as a refusal, so only a definite yes lets clearLogs delete.
QCoro::Task<bool> LogViewerScreen::confirmClear() {
    auto *panel = new DialogPanel(QStringLiteral("Xóa log kỹ thuật?"));
    panel->addParagraph(QStringLiteral(
        "Xóa log kỹ thuật (máy in, hệ thống…) trên máy này và đám mây.\n\nNhật ký nghiệp vụ (thanh toán, đặt món, "
        "huỷ món/bàn, duyệt quản lý, in lại bill, nạp ví, đăng nhập, thu chi, lương, kho, cài đặt) được GIỮ LẠI để "
        "đối chiếu, không xóa được."));
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *confirm = panel->addAction(QStringLiteral("Xóa log kỹ thuật"), DialogPanel::ActionStyle::Filled);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: " THEME_LOG_TEXT "; border: none;"
                                         " min-height: 40px; padding: 0 14px; font-weight: bold; }"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_ERROR_BRIGHT "; color: white; font-weight: bold; border: none;"
                                          " border-radius: 20px; min-height: 40px; padding: 0 20px; }"));
    connect(cancel, &QPushButton::clicked, panel, [panel] {
        if (auto *host = BottomSheetHost::of(panel)) host->finish(false);
    });
    connect(confirm, &QPushButton::clicked, panel, [panel] {
        if (auto *host = BottomSheetHost::of(panel)) host->finish(true);
    });
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 440;
    BottomSheetHost *host = BottomSheetHost::open(this, panel, options);
    const QVariant answer = co_await host->result();
    co_return answer.isValid() && answer.toBool();
}

// Works in a fixed order: confirm, cloud rows, local log, refetch. An exception in the cloud step
// therefore leaves the local log in place. A store that is not known skips the cloud step but not
// the local one.
QCoro::Task<> LogViewerScreen::clearLogs() {
    AppServices &services = appServices(m_container);
    const AwaitGuard guard(this, &services);
    const bool confirmed = co_await confirmClear();
    if (!guard || !confirmed) co_return;
    setLoading(true);
    try {
        auto preferences = services.preferencesPtr();
        const StoreInfo store = co_await StoreAuthService::getStoreInfo(std::move(preferences));
        if (!guard) co_return;
        if (store.storeId) {
            const QString storeId = *store.storeId;
            SupabaseClient *client = backend(services);
            const AwaitGuard connection(client);
            client->setRestHeader(QStringLiteral("x-store-id"), storeId);
            QJsonArray businessTags;
            for (const QString &tag : LogViewerModel::businessTags()) businessTags.append(tag);
            // The query needs no offset, because deleted rows drop out of it and the next batch
            // moves up. With 1200 technical rows the pages hold 500, 500 and 200, and the short
            // one ends the loop; with exactly 1000, a third and empty page does. The exclusion by
            // businessTags is what keeps business rows from deletion, so a business tag missing
            // from that list would lose its rows.
            for (;;) {
                const PostgrestResponse page = co_await client->from(QStringLiteral("app_logs"))
                                                   .select(QStringLiteral("id"))
                                                   .eq(QStringLiteral("store_id"), storeId)
                                                   .notFilter(QStringLiteral("tag"), QStringLiteral("in"), businessTags)
                                                   .limit(kClearBatch)
                                                   .execute();
                QJsonArray ids;
                for (const QJsonValue &v : page.data.toArray()) ids.append(v.toObject().value(QStringLiteral("id")));
                if (ids.isEmpty()) break;
                // The client may have gone during a wait. This check comes before the delete uses
                // it, and the one after the delete comes before the next pass queries it.
                connection.require();
                co_await SupabaseService::deleteLogs(*client, ids);
                connection.require();
                if (ids.size() < kClearBatch) break;
            }
        }
        co_await AppLogger::clearLocalLogs();
        if (!guard) co_return;
        // Without a store only this device's files went: the cloud log was not cleared.
        if (!store.storeId) throw AppException(kNoStore);
        // A failed refetch has shown its own failure; a success line would contradict it.
        const bool refetched = co_await fetchLogs();
        if (!guard) co_return;
        if (refetched) showSnack(this, kCleared, SnackBar::Kind::Success);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[LogViewer] clear failed:" << errorText(e);
        if (guard) showSnack(this, kClearFailed, SnackBar::Kind::Error);
    }
    // After a completed refetch the flag is already false. This is for the paths that threw
    // earlier, which would otherwise leave the spinner showing.
    if (guard) setLoading(false);
}

QCoro::Task<> LogViewerScreen::pickDateRange() {
    const AwaitGuard guard(this);
    // The last selectable day is the date 24 hours from now: at 14:00 on 10 June it is 11 June.
    const QDate last = Clock::nowLocal().addSecs(24 * 3600).date();
    const auto firstDay = QDate(2025, 1, 1);
    const auto picked =
        co_await LogViewerPickers::pickDateRange(this, m_rangeStart, m_rangeEnd, firstDay, last);
    // Cancelling gives nullopt and keeps the old range. A new range changes only the members and
    // the field's text; the rows shown stay as they are until the next fetch.
    if (!guard || !picked) co_return;
    m_rangeStart = picked->first;
    m_rangeEnd = picked->second;
    refreshFieldTexts();
}

QCoro::Task<> LogViewerScreen::pickTime(bool start) {
    const AwaitGuard guard(this);
    auto title = start ? QStringLiteral("Giờ bắt đầu") : QStringLiteral("Giờ kết thúc");
    const auto picked = co_await LogViewerPickers::pickTime(
        this, std::move(title), start ? m_startTime : m_endTime);
    if (!guard || !picked) co_return;
    (start ? m_startTime : m_endTime) = *picked;
    refreshFieldTexts();
}

void LogViewerScreen::copyToClipboard() {
    // m_logs keeps the previous rows while a fetch runs and after one has failed, so copying then
    // takes those rows, even though the spinner may be hiding their cards.
    if (m_logs.isEmpty()) {
        showSnack(this, kNothingToCopy, SnackBar::Kind::Normal);
        return;
    }
    QGuiApplication::clipboard()->setText(LogViewerModel::copyText(m_logs));
    showSnack(this, kCopied, SnackBar::Kind::Success);
}
