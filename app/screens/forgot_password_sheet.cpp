/*
 * Lays out three ways to regain access as titled paragraphs and, when the installation settings
 * hold phone digits, adds a button that dials them. The display form of the number is used for
 * text and the digits for the link. The constructor builds everything once;
 * showForgotPasswordSheet() creates the sheet and hands it to the bottom-sheet host.
 */
#include "screens/forgot_password_sheet.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "core/services/installation_settings.h"
#include "core/theme/palette.h"
#include "screens/screen_style.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/primary_button.h"

namespace {


// Text is forced to plain, so characters in a configured phone number are not read as markup. Word
// wrap lets the long paragraphs follow the sheet's width.
QLabel *sheetLabel(const QString &text, int pixelSize, bool bold, const QString &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return l;
}

// One way out: a bold accent-coloured title over its body text.
QWidget *way(const QString &title, const QString &body, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(sheetLabel(title, 15, true, Palette::accent.name(), box));
    column->addWidget(sheetLabel(body, 14, false, QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.82)), box));
    return box;
}

}  // namespace

ForgotPasswordSheet::ForgotPasswordSheet(QWidget *parent) : SheetPanel(parent) {
    setObjectName(QStringLiteral("mvForgotPasswordSheet"));
    setColors(Palette::brandNightSoft, Palette::translucent(Palette::white, 60));
    const InstallationSettings &settings = InstallationSettings::instance();
    // Read once, so the paragraph for owners and the button show the same number.
    const QString display = settings.supportPhoneDisplay();

    QVBoxLayout *column = this->column();
    column->setContentsMargins(24, 34, 24, 28);
    column->setSpacing(18);
    column->addWidget(sheetLabel(QStringLiteral("Quên mật khẩu?"), 22, true, QStringLiteral("white"), this));
    column->addWidget(way(QStringLiteral("Bạn là nhân viên"),
                          QStringLiteral("Nhờ chủ quán mở mục Nhân viên → chọn tên bạn → bấm \"Đặt lại mật khẩu\", rồi "
                                         "báo bạn mật khẩu mới."),
                          this));
    column->addWidget(way(QStringLiteral("Bạn là chủ quán"),
                          hotlineCallText(display) + QStringLiteral(" (Korvane Digital). ") +
                              QStringLiteral("Kỹ thuật viên sẽ gọi lại đúng số điện thoại đã đăng ký để xác minh, rồi "
                                             "đọc cho bạn một mật khẩu tạm dùng được trong 24 giờ. Đăng nhập bằng mật "
                                             "khẩu tạm, app sẽ yêu cầu bạn đặt mật khẩu mới ngay."),
                          this));
    column->addWidget(way(QStringLiteral("Còn máy khác đang đăng nhập"),
                          QStringLiteral("Trên máy đó vào Cài đặt → \"Gửi phản hồi\", ghi cần cấp lại mật khẩu cho số "
                                         "điện thoại nào."),
                          this));
    // An empty "tel:" link opens nothing: without a number there is nothing to press.
    if (settings.supportPhoneDigits().isEmpty()) return;
    // Reached just when there are digits to dial. On the early return above, m_call keeps its null
    // default, which is how callButton() reports that there is no button.
    column->addSpacing(4);
    m_call = new PrimaryButton(hotlineCallText(display), Palette::accent, this);
    m_call->setLeadingIcon(QStringLiteral("phone"));
    m_call->setFixedHeight(48);
    column->addWidget(m_call);
    connect(m_call, &PrimaryButton::clicked, this, &ForgotPasswordSheet::callHotline);
}

// Trimming comes before the empty test, so a number made of blanks gives the bare "Gọi Hotline"
// without a trailing space, and " 123 " gives "Gọi Hotline 123".
QString hotlineCallText(const QString &displayNumber) {
    const QString number = displayNumber.trimmed();
    return number.isEmpty() ? QStringLiteral("Gọi Hotline") : QStringLiteral("Gọi Hotline ") + number;
}

// Reads the digits from the settings at the moment of the press. The URL is put together from
// scheme and path, so no string of the form "tel:..." has to be parsed.
void ForgotPasswordSheet::callHotline() {
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(InstallationSettings::instance().supportPhoneDigits());
    QDesktopServices::openUrl(url);
}

// The sheet starts without a parent because the host is given it in the next call. The returned
// pointer is for reaching the open sheet.
ForgotPasswordSheet *showForgotPasswordSheet(QWidget *context) {
    auto *sheet = new ForgotPasswordSheet;
    BottomSheetHost::open(context, sheet);
    return sheet;
}
