/*
 * Lists a store's discount codes as cards and lets an owner or manager add, switch on or off, and
 * delete them. Free functions hold the rules on access, expiry and form reading, and take the
 * session or the time as arguments. The add sheet collects raw text, has it turned into a coupon
 * and saves it; the screen owns the loaded list. After a successful add, switch or delete the
 * screen fetches the whole list again and rebuilds its content, so the cards show loaded data and
 * not local edits. The session is watched separately and picks between the list and a refusal
 * page. The slow steps are coroutines that check a guard after each wait before they touch the
 * widget again.
 */
#include "modules/pos/screens/discount_management_screen.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QUuid>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "modules/pos/providers/pos_providers.h"
#include "core/providers/container/provider_view.h"
#include "modules/pos/repository/pos_repository.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/number_input.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/product_form_field.h"
#include "shared/widgets/responsive.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/toggle_switch.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

// Shared by the form's chosen date and the card's expiry line, so the same moment reads the same
// in both.
const QString kDateFormat = QStringLiteral("dd/MM/yyyy HH:mm");

// A Material icon by ligature name.
class GlyphView : public QWidget {
public:
    GlyphView(QString name, QColor color, int size, QWidget *parent = nullptr)
        : QWidget(parent), m_name(std::move(name)), m_color(std::move(color)) {
        // The fixed size keeps layouts from stretching the widget, so rect() in paintEvent is
        // exactly the icon's box.
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        MaterialIcons::paint(p, m_name, QRectF(rect()), m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

// Plain text is forced because coupon codes and descriptions are typed by users: a description
// such as "<b>Tết</b>" is shown as written and not rendered as markup. The size is set through the
// font, so the style string needs to carry only weight and colours.
QLabel *textLabel(const QString &text, int pixelSize, const QString &style, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    l->setStyleSheet(style);
    return l;
}

void showError(QWidget *anchor, const QString &text) { SnackBar::show(anchor, text, SnackBar::Kind::Error); }

// A centred picker with "Hủy" and "Chọn": the chosen value, or none when cancelled.
QCoro::Task<QVariant> askInDialog(QWidget *anchor, const QString &title, QWidget *picker,
                                  std::function<QVariant()> value) {
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("voucherPicker"));
    panel->body()->addWidget(picker);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *choose = panel->addAction(QStringLiteral("Chọn"), DialogPanel::ActionStyle::Filled);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 380;
    BottomSheetHost *host = BottomSheetHost::open(anchor, panel, options);
    // The host is the context object of both connections, so they end with it and neither lambda
    // can use a destroyed host.
    QObject::connect(cancel, &QPushButton::clicked, host, [host] { host->dismiss(); });
    // value() runs at the click, while the picker is still in the open dialog. The caller gets a
    // QVariant copy and needs nothing from the picker widget afterwards.
    QObject::connect(choose, &QPushButton::clicked, host, [host, value] { host->finish(value()); });
    co_return co_await host->result();
}

}  // namespace

// No session means no access. The owner flag is enough whatever the role says; otherwise the role
// decides, and its Vietnamese form is matched without regard to case, so "Quản Lý" passes too.
bool canManageVouchers(const std::optional<SessionData> &session) {
    if (!session) return false;
    if (session->isOwner) return true;
    if (session->role == QStringLiteral("owner") || session->role == QStringLiteral("manager")) return true;
    return session->role.toLower() == QStringLiteral("quản lý");
}

// A coupon without an end date never expires. The comparison is strict: a coupon ending at
// 18:00:00.000 still counts at exactly that moment and is expired one millisecond later. QDateTime
// compares instants, so a UTC time and a local time can be mixed here.
bool couponIsExpired(const CouponModel &coupon, const QDateTime &now) { return coupon.endDate && *coupon.endDate < now; }

// The switch and the date are independent: a coupon past its end date is not live even while
// isActive is still true.
bool couponIsLive(const CouponModel &coupon, const QDateTime &now) {
    return coupon.isActive && !couponIsExpired(coupon, now);
}

QString voucherVnd(Decimal amount) { return fmtVnd(amount.roundToWhole()); }

QString couponValueText(const CouponModel &coupon) {
    QString text = coupon.isPercent()
                       ? QStringLiteral("Giảm ") + QString::number(coupon.value.units() / Decimal::kScale) + QLatin1Char('%')
                       : QStringLiteral("Giảm ") + voucherVnd(coupon.value);
    // The cap is added for either type when it is above zero; an unset cap and a cap of 0 both
    // leave the text without the part in brackets.
    if (coupon.maxDiscountAmount && *coupon.maxDiscountAmount > 0)
        text += QStringLiteral(" (Tối đa ") + voucherVnd(*coupon.maxDiscountAmount) + QLatin1Char(')');
    return text;
}

// Returns either a coupon and an empty error, or no coupon and the text to show the user. The new
// id and the time come in as arguments, so equal arguments give an equal result.
CouponFormReading readCouponForm(const CouponFormInput &input, const QString &storeId, const QString &newId,
                                 const QDateTime &now) {
    const bool percent = input.type == QStringLiteral("percent");
    // Amounts in whole đồng, typed in groups of thousands or not.
    auto money = [](const QString &text) -> std::optional<Decimal> {
        // Text that can't be read stays distinct from a number, and the three uses treat it
        // differently: the value field is refused, the minimum falls back to a default Decimal,
        // and the maximum stays unset, which means no cap.
        const std::optional<Decimal> d = readPriceText(text.trimmed());
        if (!d) return std::nullopt;
        return Decimal::fromWhole(d->roundToWhole());
    };
    std::optional<Decimal> value;
    if (percent) {
        // A percentage doesn't go through money(), which would round 12.5 to a whole number; it
        // keeps two decimals instead.
        if (const std::optional<Decimal> d = Decimal::parse(input.value.trimmed())) value = d->roundedTo(2);
    } else {
        value = money(input.value);
    }
    // Codes are stored trimmed and in capitals, so " sale10 " becomes "SALE10".
    const QString code = input.code.trimmed().toUpper();
    // The value is tested after rounding, so a percentage of 0.001, which rounds to 0, is refused
    // like an empty field. A code of blanks only is refused as well, because it was trimmed first.
    if (code.isEmpty() || !value || !(*value > 0)) return {std::nullopt, QStringLiteral("Vui lòng nhập đầy đủ thông tin")};

    CouponModel c;
    c.id = newId;
    c.storeId = storeId;
    c.code = code;
    const QString description = input.description.trimmed();
    // A blank description stays unset instead of being stored as an empty string.
    if (!description.isEmpty()) c.description = description;
    c.discountType = percent ? QStringLiteral("percent") : QStringLiteral("fixed");
    c.value = *value;
    c.minOrderAmount = money(input.minimum).value_or(Decimal());
    // The form hides the maximum for a fixed amount but keeps its text, so that text can still
    // arrive here and has to be ignored unless the type is percent.
    if (percent) c.maxDiscountAmount = money(input.maximum);
    c.isActive = true;
    // Left unset when no date was picked, which couponIsExpired reads as no expiry.
    c.endDate = input.endDate;
    c.createdAt = now;
    return {c, {}};
}

// The add form --------------------------------------------------------------------------------

CouponFormSheet::CouponFormSheet(std::shared_ptr<PosRepository> repository, std::optional<QString> storeId,
                                 QWidget *parent)
    : SheetPanel(parent), m_repository(std::move(repository)), m_storeId(std::move(storeId)) {
    setObjectName(QStringLiteral("CouponFormSheet"));
    QVBoxLayout *col = column();
    col->addWidget(textLabel(QStringLiteral("Thêm mã giảm giá mới"), 19, QStringLiteral("font-weight: bold; color: " THEME_ON_SURFACE ";"), this));

    m_code = new ProductFormField(QStringLiteral("Mã Voucher (Viết liền không dấu)"), QStringLiteral("#"), Palette::accent, this);
    m_code->setObjectName(QStringLiteral("voucherCode"));
    // These are only hints to an on-screen keyboard; the capitals are enforced later in
    // readCouponForm.
    m_code->lineEdit()->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    col->addWidget(m_code);
    m_description = new ProductFormField(QStringLiteral("Mô tả ngắn gọn"), QStringLiteral("✎"), Palette::accent, this);
    m_description->setObjectName(QStringLiteral("voucherDescription"));
    col->addWidget(m_description);

    col->addWidget(textLabel(QStringLiteral("Loại giảm giá"), 14, QStringLiteral("color: " THEME_DISCOUNT_MUTED_TEXT ";"), this));
    auto *types = new QHBoxLayout;
    m_percent = new QRadioButton(QStringLiteral("Phần trăm (%)"), this);
    m_percent->setObjectName(QStringLiteral("voucherTypePercent"));
    m_fixed = new QRadioButton(QStringLiteral("Tiền mặt (đ)"), this);
    m_fixed->setObjectName(QStringLiteral("voucherTypeFixed"));
    // A button group is exclusive by default, so one of the two is checked and the other is not.
    // That is why applyType() and input() look at m_percent alone.
    auto *group = new QButtonGroup(this);
    group->addButton(m_percent);
    group->addButton(m_fixed);
    m_percent->setChecked(true);
    types->setSpacing(24);
    types->addWidget(m_percent);
    types->addWidget(m_fixed);
    types->addStretch(1);
    col->addLayout(types);
    // Connected after setChecked(true) on purpose of order: applyType() uses m_value and
    // m_maximum, which are created further down, so it must not run yet. One connection is enough,
    // as m_percent toggles whichever of the two buttons is pressed.
    connect(m_percent, &QRadioButton::toggled, this, [this] { applyType(); });

    auto *amounts = new QHBoxLayout;
    amounts->setSpacing(12);
    // Created with the percent label and glyph to match the button checked above, since
    // applyType() doesn't run during construction.
    m_value = new ProductFormField(QStringLiteral("Mức giảm (%)"), QStringLiteral("%"), Palette::accent, this);
    m_value->setObjectName(QStringLiteral("voucherValue"));
    m_value->setNumeric(true);
    m_minimum = new ProductFormField(QStringLiteral("Đơn tối thiểu (đ)"), QStringLiteral("đ"), Palette::accent, this);
    m_minimum->setObjectName(QStringLiteral("voucherMinimum"));
    m_minimum->setNumeric(true);
    // A minimum left untouched therefore reads as 0, an order of any size.
    m_minimum->setText(QStringLiteral("0"));
    amounts->addWidget(m_value, 1);
    amounts->addWidget(m_minimum, 1);
    col->addLayout(amounts);
    m_maximum = new ProductFormField(QStringLiteral("Mức giảm tối đa (đ) - Để trống nếu không giới hạn"),
                                     QStringLiteral("đ"), Palette::accent, this);
    m_maximum->setObjectName(QStringLiteral("voucherMaximum"));
    m_maximum->setNumeric(true);
    col->addWidget(m_maximum);

    auto *dateRow = new QHBoxLayout;
    dateRow->addWidget(new GlyphView(QStringLiteral("calendar_today"), Palette::accent, 20, this));
    m_dateLabel = textLabel(QStringLiteral("Chưa chọn ngày hết hạn"), 14, QStringLiteral("color: " THEME_ON_SURFACE ";"), this);
    m_dateLabel->setObjectName(QStringLiteral("voucherDate"));
    dateRow->addWidget(m_dateLabel, 1);
    m_dateButton = new QPushButton(QStringLiteral("Chọn ngày"), this);
    m_dateButton->setObjectName(QStringLiteral("voucherPickDate"));
    m_dateButton->setCursor(Qt::PointingHandCursor);
    m_dateButton->setStyleSheet(QStringLiteral("QPushButton { color: " THEME_ACCENT "; font-weight: bold; border: none;"
                                               " background: transparent; padding: 8px; }"));
    dateRow->addWidget(m_dateButton);
    col->addLayout(dateRow);
    // The returned task is dropped. A QCoro task starts at once and carries on without its handle,
    // so nothing here waits for it, and pickEndDate() must itself notice when the sheet has gone.
    connect(m_dateButton, &QPushButton::clicked, this, [this] { pickEndDate(); });

    m_save = new PrimaryButton(QStringLiteral("Lưu Voucher"), Palette::accent, this);
    m_save->setObjectName(QStringLiteral("voucherSave"));
    col->addWidget(m_save);
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
}

// Switches the form between percent and đồng. The unit glyph is found by its text among the value
// field's child labels: only a label reading exactly "%" or "đ" is changed, so the longer caption
// "Mức giảm (%)" is not caught by the loop. The typed number stays and is read in the new unit.
void CouponFormSheet::applyType() {
    const bool percent = m_percent->isChecked();
    m_value->setLabel(percent ? QStringLiteral("Mức giảm (%)") : QStringLiteral("Mức giảm (đ)"));
    // The glyph in front of the field follows the unit.
    for (QLabel *glyph : m_value->findChildren<QLabel *>())
        if (glyph->text() == QStringLiteral("%") || glyph->text() == QStringLiteral("đ"))
            glyph->setText(percent ? QStringLiteral("%") : QStringLiteral("đ"));
    // Hidden, not cleared: switching back shows what was typed.
    m_maximum->setVisible(percent);
    // Showing or hiding the maximum changes the height the sheet needs, so the host has to lay it
    // out again. Without a host there is nothing to adjust.
    if (BottomSheetHost *h = host()) h->relayout();
}

// Takes the raw text of the fields, the hidden maximum included; trimming, parsing and checking
// are left to readCouponForm.
CouponFormInput CouponFormSheet::input() const {
    CouponFormInput in;
    in.code = m_code->text();
    in.description = m_description->text();
    in.type = m_percent->isChecked() ? QStringLiteral("percent") : QStringLiteral("fixed");
    in.value = m_value->text();
    in.minimum = m_minimum->text();
    in.maximum = m_maximum->text();
    in.endDate = m_endDate;
    return in;
}

// Asks for the date and then the time in two dialogs. m_endDate and its label are written only
// after both answers, so cancelling either dialog keeps the date chosen earlier, or none.
QCoro::Task<> CouponFormSheet::pickEndDate() {
    // The sheet can be destroyed while a dialog is open. The coroutine would still resume, so the
    // guard is checked after each wait and before any member is used.
    const AwaitGuard guard(this);
    const QDateTime now = Clock::nowLocal();
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("voucherCalendar"));
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setMinimumDate(now.date());
    // Together with the minimum this offers today and the 365 days after it.
    calendar->setMaximumDate(now.date().addDays(365));
    calendar->setSelectedDate(now.date());
    styleCalendarTitle(calendar);
    const QString title = QStringLiteral("Chọn ngày hết hạn");
    const auto value = [calendar] { return QVariant(calendar->selectedDate()); };
    const QVariant date = co_await askInDialog(this, title, calendar,
                                               value);
    if (!guard || !date.isValid()) co_return;
    auto *time = new QTimeEdit(now.time());
    time->setObjectName(QStringLiteral("voucherTime"));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    const QString title2 = QStringLiteral("Chọn giờ");
    const auto value2 = [time] { return QVariant(time->time()); };
    const QVariant chosen = co_await askInDialog(this, title2, time,
                                                 value2);
    if (!guard || !chosen.isValid()) co_return;
    const QTime t = chosen.toTime();
    // The time editor starts from the current time and shows only hours and minutes, so seconds
    // may still be inside its value. Rebuilding the time drops them: 18:45:37 is stored as
    // 18:45:00, the same as the label shows.
    m_endDate = QDateTime(date.toDate(), QTime(t.hour(), t.minute()), Qt::LocalTime);
    m_dateLabel->setText(QStringLiteral("Hạn dùng: ") + m_endDate->toString(kDateFormat));
}

QCoro::Task<> CouponFormSheet::save() {
    // Each run creates a new id, so a second press during a save would store a second coupon
    // instead of repeating the first. The flag stops it before anything is read.
    if (m_saving) co_return;
    const CouponFormReading reading =
        readCouponForm(input(), m_storeId.value_or(QString()), QUuid::createUuid().toString(QUuid::WithoutBraces),
                       Clock::now());
    if (!reading.coupon) {
        showError(this, reading.error);
        co_return;
    }
    if (!m_storeId || m_storeId->isEmpty()) co_return;
    const AwaitGuard guard(this);
    m_saving = true;
    m_save->setLoading(true);
    try {
        co_await m_repository->upsertCoupon(*reading.coupon);
        // The true given here becomes the host's result, which showCouponForm() takes as the sign
        // to reload. m_saving stays set, so a closing sheet accepts no further press.
        if (guard) closeSheet(true);
        co_return;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("pos"), QStringLiteral("Lỗi lưu mã giảm giá: ") + error, error);
    }
    // Reached only after a failure. The handler above logs without touching the sheet, so the
    // error is recorded even when the sheet is gone; from here on members are used and the sheet
    // must exist.
    if (!guard) co_return;
    // Unlocks the form for another try; the typed fields were not changed.
    m_saving = false;
    m_save->setLoading(false);
    showError(this, QStringLiteral("Lưu mã giảm giá thất bại. Hãy chụp lại báo chủ app."));
}

// The screen ------------------------------------------------------------------------------------

DiscountManagementScreen::DiscountManagementScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_repository(container.read(posRepositoryProvider)) {
    setObjectName(QStringLiteral("DiscountManagementScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#DiscountManagementScreen { background: " THEME_PAGE_WARM "; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    m_denied = new QWidget;
    m_denied->setObjectName(QStringLiteral("voucherDenied"));
    auto *deniedColumn = new QVBoxLayout(m_denied);
    deniedColumn->addStretch(1);
    auto *lock = new GlyphView(QStringLiteral("lock"), Palette::discountGrey, 64, m_denied);
    deniedColumn->addWidget(lock, 0, Qt::AlignHCenter);
    QLabel *deniedTitle = textLabel(QStringLiteral("Quyền truy cập bị từ chối"), 18,
                                    QStringLiteral("font-weight: bold; color: " THEME_ON_SURFACE ";"), m_denied);
    deniedTitle->setAlignment(Qt::AlignCenter);
    deniedColumn->addWidget(deniedTitle);
    QLabel *deniedText = textLabel(QStringLiteral("Chỉ Chủ quán hoặc Quản lý mới có quyền thiết lập voucher."), 14,
                                   QStringLiteral("color: " THEME_DISCOUNT_MUTED_TEXT ";"), m_denied);
    deniedText->setAlignment(Qt::AlignCenter);
    deniedText->setWordWrap(true);
    deniedColumn->addWidget(deniedText);
    deniedColumn->addStretch(1);
    m_pages->addWidget(m_denied);

    m_body = new QScrollArea;
    m_body->setObjectName(QStringLiteral("voucherBody"));
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setWidgetResizable(true);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_pages->addWidget(m_body);

    // A direct child of the screen and in no layout, so it floats above the pages. Its position
    // comes from placeAddButton().
    m_add = new QPushButton(QStringLiteral("  Thêm mã mới"), this);
    m_add->setObjectName(QStringLiteral("voucherAdd"));
    setButtonIcon(m_add, QStringLiteral("add"), Qt::white, 20);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_ACCENT "; color: white; font-weight: bold;"
                                        " " THEME_FONT(BODY_LARGE) " border: none; border-radius: 26px; padding: 0 22px; }"));
    m_add->setFixedHeight(52);
    connect(m_add, &QPushButton::clicked, this, [this] { showCouponForm(); });

    // Needs m_body and m_add to exist already, because it fills the first and raises the second.
    rebuildBody();
    // The callback reaches the pages and the add button through applyAccess(), so the watch is set
    // up only after all of them are built.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { applyAccess(ref.watch(sessionProvider)); }, m_container);
    loadCoupons();
}

DiscountManagementScreen::~DiscountManagementScreen() {
    // Ends the session watch while the members and child widgets are still whole, so a session
    // change can't call applyAccess() on a half-destroyed screen.
    m_view.reset();
}

// Runs for the session values the watch delivers, so access can be lost or gained while the screen
// is open. The session is kept because showCouponForm() takes the store id from it. The button is
// hidden separately, since it floats over the pages and would otherwise stay visible on the
// refusal page.
void DiscountManagementScreen::applyAccess(const std::optional<SessionData> &session) {
    m_session = session;
    m_allowed = canManageVouchers(session);
    m_pages->setCurrentWidget(m_allowed ? static_cast<QWidget *>(m_body) : m_denied);
    m_add->setVisible(m_allowed);
    placeAddButton();
}

QCoro::Task<> DiscountManagementScreen::loadCoupons() {
    const AwaitGuard guard(this);
    m_loading = true;
    rebuildBody();
    // The result waits in a local until the guard has been checked; assigning the awaited list
    // straight to m_coupons would write into a destroyed screen.
    QList<CouponModel> coupons = co_await m_repository->getCoupons();
    if (!guard) co_return;
    m_coupons = std::move(coupons);
    m_loading = false;
    rebuildBody();
}

// Builds the whole content anew from m_loading and m_coupons. Loading comes first, so during a
// reload the progress bar replaces the old cards. Pointers to cards or their children are invalid
// after this call.
void DiscountManagementScreen::rebuildBody() {
    QWidget *body;
    if (m_loading) {
        body = new QWidget;
        auto *c = new QVBoxLayout(body);
        auto *progress = new QProgressBar(body);
        progress->setObjectName(QStringLiteral("voucherLoading"));
        // An equal minimum and maximum of 0 turns the bar into a busy indicator without a
        // percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(120, 6);
        c->addWidget(progress, 0, Qt::AlignCenter);
    } else if (m_coupons.isEmpty()) {
        body = buildEmptyState();
    } else {
        body = buildCouponsList();
    }
    // The style rule two lines below selects by object name, so the name can't be empty. The empty
    // state and the list bring their own; only the loading widget gets the default.
    body->setObjectName(body->objectName().isEmpty() ? QStringLiteral("voucherBodyContent") : body->objectName());
    body->setAttribute(Qt::WA_StyledBackground);
    // Selecting by name colours the body alone; a bare background rule would also reach the white
    // cards and their labels.
    body->setStyleSheet(body->styleSheet() + QStringLiteral("QWidget#%1 { background: " THEME_PAGE_WARM "; }").arg(body->objectName()));
    // takeWidget() gives ownership to the caller, so the old content has to be deleted here. On
    // the first build it returns null, and deleting null does nothing.
    delete m_body->takeWidget();
    m_body->setWidget(body);
    m_add->raise();
}

QWidget *DiscountManagementScreen::buildEmptyState() {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("voucherEmpty"));
    auto *c = new QVBoxLayout(w);
    c->setContentsMargins(32, 24, 32, 96);
    c->addStretch(1);
    auto *circle = new QFrame(w);
    circle->setObjectName(QStringLiteral("voucherEmptyCircle"));
    circle->setFixedSize(96, 96);
    circle->setStyleSheet(QStringLiteral("#voucherEmptyCircle { background: white; border-radius: 48px; }"));
    auto *ic = new QVBoxLayout(circle);
    ic->addWidget(new GlyphView(QStringLiteral("local_offer"), Palette::accent, 44, circle), 0, Qt::AlignCenter);
    c->addWidget(circle, 0, Qt::AlignHCenter);
    QLabel *title = textLabel(QStringLiteral("Chưa có mã giảm giá nào"), 17, QStringLiteral("font-weight: bold; color: " THEME_ON_SURFACE ";"), w);
    title->setAlignment(Qt::AlignCenter);
    c->addWidget(title);
    QLabel *text = textLabel(QStringLiteral("Tạo các chương trình khuyến mãi theo % hoặc số tiền cố định để thu hút khách hàng."),
                             14, QStringLiteral("color: " THEME_DISCOUNT_MUTED_TEXT ";"), w);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    c->addWidget(text);
    // One share of the spare height lies above the block and two below, which places it in the
    // upper part of the page.
    c->addStretch(2);
    return w;
}

QWidget *DiscountManagementScreen::buildCouponsList() {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("voucherList"));
    auto *c = new QVBoxLayout(w);
    // The deep bottom margin leaves room under the last card, because the add button floats over
    // the lower edge of the list.
    c->setContentsMargins(16, 16, 16, 110);
    c->setSpacing(12);
    // Read once for the whole list, so all cards are judged against the same moment.
    const QDateTime now = Clock::now();
    for (const CouponModel &coupon : m_coupons) c->addWidget(buildCard(coupon, now));
    c->addStretch(1);
    return w;
}

// Three states are shown separately: live sets the border, stripe and code colours, expired sets
// only the end date's colour, and isActive sets the switch. A coupon switched on that ended
// yesterday thus has a grey stripe, a red date and a switch that is still on.
QWidget *DiscountManagementScreen::buildCard(const CouponModel &coupon, const QDateTime &now) {
    const bool live = couponIsLive(coupon, now);
    const bool expired = couponIsExpired(coupon, now);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("voucherCard"));
    // cardOf() finds a card by this property.
    card->setProperty("code", coupon.code);
    card->setProperty("live", live);
    card->setAttribute(Qt::WA_StyledBackground);
    // An ended card keeps a transparent border instead of none, so its content sits at the same
    // place as on a live card.
    card->setStyleSheet(QStringLiteral("#voucherCard { background: white; border-radius: 14px; border: 1px solid %1; }"
                                       "QLabel { background: transparent; border: none; }")
                            .arg(live ? QStringLiteral(THEME_ALPHA(THEME_ACCENT, 0.35)) : QStringLiteral("transparent")));
    auto *outer = new QHBoxLayout(card);
    // No left margin, so the stripe touches the card's edge; its left corners repeat the card's
    // radius of 14.
    outer->setContentsMargins(0, 0, 8, 0);
    outer->setSpacing(0);
    auto *stripe = new QFrame(card);
    stripe->setObjectName(QStringLiteral("voucherStripe"));
    stripe->setFixedWidth(6);
    stripe->setStyleSheet(QStringLiteral("#voucherStripe { background: %1; border-top-left-radius: 14px;"
                                         " border-bottom-left-radius: 14px; }")
                              .arg((live ? Palette::accent : Palette::discountGrey).name()));
    outer->addWidget(stripe);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(14, 12, 6, 12);
    content->setSpacing(6);
    auto *top = new QHBoxLayout;
    const QColor codeColour = live ? Palette::accent : Palette::discountNavy;
    QLabel *code = textLabel(coupon.code, 15,
                             QStringLiteral("font-weight: bold; color: %1; background: %2; border-radius: 8px; padding: 3px 10px;")
                                 .arg(codeColour.name(), live ? QStringLiteral(THEME_COUPON_LIVE_FILL) : QStringLiteral(THEME_COUPON_ENDED_FILL)),
                             card);
    code->setObjectName(QStringLiteral("voucherCardCode"));
    top->addWidget(code, 0);
    top->addStretch(1);
    auto *toggle = new ToggleSwitch(card, Palette::accent);
    toggle->setObjectName(QStringLiteral("voucherSwitch"));
    toggle->setChecked(coupon.isActive);
    top->addWidget(toggle);
    content->addLayout(top);
    // The coupon is captured by value, because a reload replaces m_coupons while this card's
    // handlers may still be in use.
    connect(toggle, &ToggleSwitch::clicked, this, [this, coupon, toggle](bool on) {
        // The switch shows what was loaded until the reload shows what was saved.
        toggle->setChecked(coupon.isActive);
        toggleActive(coupon, on);
    });

    if (coupon.description && !coupon.description->isEmpty()) {
        QLabel *d = textLabel(*coupon.description, 14, QStringLiteral("color: " THEME_COUPON_TEXT ";"), card);
        d->setWordWrap(true);
        content->addWidget(d);
    }
    auto *valueRow = new QHBoxLayout;
    valueRow->setSpacing(6);
    valueRow->addWidget(new GlyphView(QStringLiteral("star"), Palette::accent, 18, card));
    QLabel *value = textLabel(couponValueText(coupon), 15, QStringLiteral("font-weight: bold; color: " THEME_ON_SURFACE ";"), card);
    value->setObjectName(QStringLiteral("voucherCardValue"));
    value->setWordWrap(true);
    valueRow->addWidget(value, 1);
    content->addLayout(valueRow);
    QLabel *minimum = textLabel(QStringLiteral("Đơn tối thiểu: ") + voucherVnd(coupon.minOrderAmount), 13,
                                QStringLiteral("color: " THEME_DISCOUNT_MUTED_TEXT ";"), card);
    minimum->setObjectName(QStringLiteral("voucherCardMinimum"));
    content->addWidget(minimum);
    if (coupon.endDate) {
        // Converted to local time for display, as the loaded date may carry another time zone.
        QLabel *end = textLabel(QStringLiteral("Hạn dùng: ") + coupon.endDate->toLocalTime().toString(kDateFormat), 13,
                                QStringLiteral("color: %1;").arg(expired ? Palette::destructive.name() : QStringLiteral(THEME_TEXT_MUTED_STOCK)), card);
        end->setObjectName(QStringLiteral("voucherCardEnd"));
        end->setProperty("expired", expired);
        content->addWidget(end);
    }
    outer->addLayout(content, 1);

    auto *remove = new QPushButton(card);
    remove->setObjectName(QStringLiteral("voucherDelete"));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setFixedSize(40, 40);
    remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto *bin = new GlyphView(QStringLiteral("delete_outline"), Palette::destructive, 24, remove);
    // Centres the icon by hand, as the button has no layout: (40 - 24) / 2 = 8 on each side.
    bin->move(8, 8);
    // Without this the icon would take the mouse presses in the middle of the button.
    bin->setAttribute(Qt::WA_TransparentForMouseEvents);
    outer->addWidget(remove, 0, Qt::AlignVCenter);
    connect(remove, &QPushButton::clicked, this, [this, coupon] { confirmDelete(coupon); });
    return card;
}

// Searches the cards now on screen and returns null when none has the code, also while the list is
// loading. The pointer is good only until the next rebuildBody().
QWidget *DiscountManagementScreen::cardOf(const QString &code) const {
    for (QFrame *card : m_body->findChildren<QFrame *>(QStringLiteral("voucherCard")))
        if (card->property("code").toString() == code) return card;
    return nullptr;
}

// Takes the coupon by value: the copy lives in the coroutine and survives a rebuild of the cards
// during the wait. The whole coupon is written, not just the flag, so its other fields go back as
// they were loaded.
QCoro::Task<> DiscountManagementScreen::toggleActive(CouponModel coupon, bool active) {
    const AwaitGuard guard(this);
    coupon.isActive = active;
    try {
        co_await m_repository->upsertCoupon(coupon);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("pos"), QStringLiteral("Lỗi bật/tắt mã giảm giá: ") + error, error);
        if (guard) showError(this, QStringLiteral("Cập nhật mã giảm giá thất bại. Hãy chụp lại báo chủ app."));
        // No reload after a failure: the switch was already put back at the click, so the card
        // still shows the loaded state.
        co_return;
    }
    if (guard) co_await loadCoupons();
}

QCoro::Task<> DiscountManagementScreen::confirmDelete(CouponModel coupon) {
    const AwaitGuard guard(this);
    auto *panel = new DialogPanel(QStringLiteral("Xóa mã giảm giá"));
    panel->setObjectName(QStringLiteral("voucherDeleteQuestion"));
    panel->addParagraph(QStringLiteral("Bạn có chắc chắn muốn xóa mã \"") + coupon.code + QStringLiteral("\" không?"));
    QPushButton *no = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *yes = panel->addAction(QStringLiteral("Xóa"), DialogPanel::ActionStyle::Filled);
    yes->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_DESTRUCTIVE "; color: white; font-weight: bold; border: none;"
                                      " border-radius: 20px; min-height: 40px; padding: 0 20px; }"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(this, panel, options);
    connect(no, &QPushButton::clicked, host, [host] { host->finish(false); });
    connect(yes, &QPushButton::clicked, host, [host] { host->finish(true); });
    const QVariant answer = co_await host->result();
    // Only a true from "Xóa" goes on. An empty answer converts to false and so counts as "Hủy".
    if (!guard || !answer.toBool()) co_return;
    try {
        // Deletes by id; the code appears only in the question and the card.
        co_await m_repository->deleteCoupon(coupon.id);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("pos"), QStringLiteral("Lỗi xóa mã giảm giá: ") + error, error);
        if (guard) showError(this, QStringLiteral("Xóa mã giảm giá thất bại. Hãy chụp lại báo chủ app."));
        co_return;
    }
    if (guard) co_await loadCoupons();
}

QCoro::Task<> DiscountManagementScreen::showCouponForm() {
    const AwaitGuard guard(this);
    // The sheet shares ownership of the repository, so a save in progress keeps it alive even if
    // the screen goes first. The store id is fixed at this point; a later session change doesn't
    // reach an open form.
    auto *sheet = new CouponFormSheet(m_repository, m_session ? m_session->storeId : std::nullopt);
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    const QVariant saved = co_await host->result();
    // True comes only from a completed save, so closing the sheet without saving causes no reload.
    if (guard && saved.toBool()) co_await loadCoupons();
}

void DiscountManagementScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Has to run again whenever the screen's size or the button's visibility changes, because no
// layout does it.
void DiscountManagementScreen::placeAddButton() {
    m_add->adjustSize();
    m_add->setFixedHeight(52);
    // On a phone the button sits higher, clear of the shell's bottom bar.
    const int lift = Responsive::isTablet(this) ? 0 : 40;
    // Measured from the lower right corner with a gap of 20. On a phone screen of 400 by 700 with
    // a button 160 wide, x is 400 - 160 - 20 = 220 and y is 700 - 52 - 20 - 40 = 588; on a tablet
    // y would be 628.
    m_add->move(width() - m_add->width() - 20, height() - m_add->height() - 20 - lift);
    m_add->raise();
}

// Puts the app bar above the screen, which takes all the remaining height. The page is returned
// without a parent, so the caller has to place it in a window or delete it.
QWidget *makeVoucherTabPage(ProviderContainer &container) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("voucherTabPage"));
    auto *c = new QVBoxLayout(page);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    c->addWidget(new AppBar(QStringLiteral("Khuyến mãi"), page));
    c->addWidget(new DiscountManagementScreen(container, page), 1);
    return page;
}
