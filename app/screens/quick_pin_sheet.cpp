/*
 * Lets an owner or manager set or change the six-digit approval PIN: a settings tile opens a
 * bottom sheet, and the sheet checks two secret fields and stores the PIN through UserAuthService.
 * The tile follows the session, hides for other roles and asks the service whether a PIN exists;
 * that answer picks the sheet's wording. When the sheet closes, the tile asks again, so its
 * subtitle follows the stored state. Saving and asking are coroutines whose widget may be gone
 * when they resume, so an AwaitGuard is tested before members are used again.
 */
#include "screens/quick_pin_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/providers/container/provider_scope.h"
#include "core/providers/container/provider_view.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/status_message.h"

using namespace settings_ui;

namespace {

const QColor kPinColor = Palette::stockAccent;

QWidget *infoBox(QWidget *parent) {
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("mvPinInfo"));
    // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would
    // also draw the border and background around the labels inside.
    box->setStyleSheet(QStringLiteral("QFrame#mvPinInfo { background: %1; border: 1px solid %2; border-radius: 14px; }")
                           .arg(cssRgba(Palette::infoBlue, 0.06), cssRgba(Palette::infoBlue, 0.25)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(iconLabel(QStringLiteral("info_outline"), Palette::infoBlue, 18, box));
    head->addWidget(label(QStringLiteral("MÃ PIN DUYỆT NHANH DÙNG LÀM GÌ?"), 12, true, Palette::infoBlue, box), 1);
    column->addLayout(head);
    auto *body = label(QStringLiteral("Đây là mã PIN 6 chữ số được sử dụng để Quản lý hoặc Chủ quán phê duyệt nhanh tại chỗ "
                                      "khi nhân viên thực hiện các thao tác nhạy cảm như Hủy bàn hoặc Hủy món đã gửi bếp.\n\n"
                                      "Sử dụng mã PIN này giúp bảo vệ doanh thu quán của bạn khỏi thất thoát mà không cần "
                                      "tiết lộ mật khẩu đăng nhập chính."),
                       13, false, Palette::neutralTextDark, box);
    body->setObjectName(QStringLiteral("mvPinInfoText"));
    column->addWidget(body);
    return box;
}

}  // namespace

// --- QuickPinSheet ----------------------------------------------------------------------------

QuickPinSheet::QuickPinSheet(UserAuthService &auth, bool hasPin, QWidget *parent)
    : SheetPanel(parent), m_auth(auth), m_hasPin(hasPin),
      m_title(label(hasPin ? QStringLiteral("Đổi mã PIN duyệt nhanh 6 số") : QStringLiteral("Mã PIN duyệt nhanh 6 số"), 19,
                    true, Palette::onSurface, this)),
      m_pin(new LabeledTextField(QStringLiteral("Mã PIN mới (6 chữ số)"), QString(), QStringLiteral("lock_outline"),
                                 LabeledTextField::Tone::Light, this)),
      m_confirm(new LabeledTextField(QStringLiteral("Xác nhận mã PIN mới (6 số)"), QString(), QStringLiteral("lock_outline"),
                                     LabeledTextField::Tone::Light, this)),
      m_error(new StatusMessage(this)),
      m_save(new BusyButton(hasPin ? QStringLiteral("Cập nhật mã PIN 6 số") : QStringLiteral("Lưu mã PIN 6 số"),
                            QStringLiteral("Đang lưu..."), QStringLiteral("save"), kPinColor, this)) {
    setObjectName(QStringLiteral("mvQuickPinSheet"));
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(iconLabel(QStringLiteral("pin"), kPinColor, 26, this));
    header->addWidget(m_title, 1);
    column()->addLayout(header);
    column()->addWidget(infoBox(this));
    for (LabeledTextField *field : {m_pin, m_confirm}) {
        makeSecretField(field->lineEdit(), 6, true);
        column()->addWidget(field);
        connect(field, &LabeledTextField::submitted, this, &QuickPinSheet::trySave);
    }
    m_error->setColor(Palette::errorBright);
    m_error->setPixelSize(TextSize::label);
    column()->addWidget(m_error);
    m_save->setObjectName(QStringLiteral("mvQuickPinSave"));
    column()->addWidget(m_save);
    connect(m_save, &QAbstractButton::clicked, this, &QuickPinSheet::trySave);
}

QString QuickPinSheet::title() const { return m_title->text(); }
QString QuickPinSheet::errorText() const { return m_error->text(); }

// Button and fields both come through here, since save() itself does not check for a save already
// running. The returned task is dropped; a QCoro task starts at once and runs on without its
// handle.
void QuickPinSheet::trySave() {
    if (!m_saving) save();
}

void QuickPinSheet::setError(const QString &text) { m_error->setText(text); }

// The flag is needed beside the button's loading look, because submitting from a text field
// bypasses the button.
void QuickPinSheet::setSaving(bool saving) {
    m_saving = saving;
    m_save->setLoading(saving);
}

// A sheet can still exist as an object after its host has closed, so being alive does not prove it
// is on screen.
bool QuickPinSheet::stillShown() const {
    BottomSheetHost *host = BottomSheetHost::of(this);
    return host && host->isOpen();
}

// Both checks come before the saving state is set, so a rejected entry leaves the sheet ready for
// another try. Both texts are trimmed: "123456 " and "123456" match.
QCoro::Task<> QuickPinSheet::save() {
    const QString pin = m_pin->text().trimmed();
    const QString confirmation = m_confirm->text().trimmed();
    if (!UserAuthService::isQuickPinFormat(pin)) {
        setError(QStringLiteral("❌ Mã PIN phải bao gồm đúng 6 chữ số"));
        co_return;
    }
    // The confirmation needs no format check of its own, as it must equal a PIN that has already
    // passed.
    if (confirmation != pin) {
        setError(QStringLiteral("❌ Mã PIN xác nhận không khớp"));
        co_return;
    }
    const AwaitGuard guard(this);
    setSaving(true);
    setError(QString());
    const bool hadPin = m_hasPin;
    try {
        const bool saved = co_await m_auth.updateQuickPin(pin);
        if (guard && saved && stillShown()) {
            // The window is fetched before the dismissal, while the sheet is still inside it; the
            // snack is then shown on the window, not on the closing sheet.
            QWidget *window = this->window();
            BottomSheetHost::of(this)->dismiss();
            showSnack(window,
                      hadPin ? QStringLiteral("✅ Đã cập nhật mã PIN duyệt nhanh thành công!")
                             : QStringLiteral("✅ Đã lưu mã PIN duyệt nhanh thành công!"),
                      SnackTone::Normal);
            // Leaves m_saving set, so a late submit from the closing sheet is ignored by
            // trySave().
            co_return;
        }
        if (guard && !saved) setError(QStringLiteral("❌ Không lưu được PIN. Lỗi kết nối."));
    } catch (...) {
        // The leading :: is required: inside the class, the member errorText() hides the free
        // function.
        if (guard) setError(QStringLiteral("❌ Lỗi: ") +
                                 ::errorText(std::current_exception(), ErrorForm::Full, QStringLiteral("không rõ")));
    }
    // Reached after a refused save or an exception; unlocks the form for a retry while the sheet
    // is still open.
    if (guard && stillShown()) setSaving(false);
}

// The sheet is built without a parent and handed to the host before its first field is given
// focus. The returned pointer lets the tile find that host and wait for it to close.
QuickPinSheet *showQuickPinSheet(QWidget *context, bool hasPin) {
    auto *sheet = new QuickPinSheet(appServices(ProviderScope::of(context)).userAuth(), hasPin);
    BottomSheetHost::open(context, sheet);
    sheet->pinField()->lineEdit()->setFocus();
    return sheet;
}

// --- QuickPinTile -----------------------------------------------------------------------------

QuickPinTile::QuickPinTile(QWidget *parent)
    : SettingsTile(QStringLiteral("pin"), QStringLiteral("Mã PIN duyệt nhanh (6 số)"), QString(), kPinColor, parent),
      m_container(ProviderScope::of(parent)) {
    setObjectName(QStringLiteral("mvQuickPinTile"));
    connect(this, &QAbstractButton::clicked, this, [this] { openSheet(); });
    // Watching the session makes this run again on each change, so the tile appears, disappears
    // and renews its PIN status as users change.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) {
        const bool shown = isShownFor(ref.watch(sessionProvider));
        // A tile without a parent yet must not become a window of its own.
        if (!shown) hide();
        else if (parentWidget()) show();
        if (shown) refresh();
    }, m_container);
}

// Defined here because deleting the held ProviderView needs its complete type.
QuickPinTile::~QuickPinTile() = default;

// The owner flag is enough whatever the role says; otherwise the role is put in canonical form
// before comparing. No session means no tile.
bool QuickPinTile::isShownFor(const std::optional<SessionData> &session) {
    if (!session) return false;
    if (session->isOwner) return true;
    const QString role = StaffService::canonicalRole(session->role);
    return role == QLatin1String("owner") || role == QLatin1String("manager");
}

// A sheet opened before the answer arrives therefore uses the wording for a first PIN.
void QuickPinTile::refresh() {
    // Until the answer arrives the PIN counts as not set.
    m_hasPin = false;
    setSubtitle(QStringLiteral("PIN 6 số duyệt hủy bàn, hủy món tại chỗ"), Palette::textMutedSettings);
    askStatus();
}

QCoro::Task<> QuickPinTile::askStatus() {
    const AwaitGuard guard(this);
    // Two quick refreshes might take numbers 3 and 4; if the answer to 3 arrives last, it finds
    // m_generation at 4 and is dropped.
    const int generation = ++m_generation;
    UserAuthService &auth = appServices(m_container).userAuth();
    const bool has = co_await auth.hasQuickPin();
    // Only the latest question's answer counts.
    if (!guard || generation != m_generation) co_return;
    m_hasPin = has;
    // Without a PIN nothing is written, as refresh() has already set the default subtitle.
    if (has) setSubtitle(QStringLiteral("Đã thiết lập — Nhấp để thay đổi"), Palette::positive, true);
}

QCoro::Task<> QuickPinTile::openSheet() {
    const AwaitGuard guard(this);
    QuickPinSheet *sheet = showQuickPinSheet(this, m_hasPin);
    if (BottomSheetHost *host = BottomSheetHost::of(sheet)) {
        // The result is ignored: whether the sheet saved or was dismissed, refresh() asks the
        // service for the actual state.
        const QVariant closed = co_await host->result();
        Q_UNUSED(closed)
    }
    // A tile hidden by a session change while the sheet was open asks nothing; the view callback
    // refreshes it when it is shown again.
    if (guard && !isHidden()) refresh();
}
