/*
 * Paints a settings tile and builds the sheet that a click on it opens. The tile passes itself as
 * context to showPasswordRecoverySheet, which creates the sheet and gives it to BottomSheetHost.
 * The sheet puts itself together in its constructor: a header, three cards made by optionCard from
 * tileLabel texts, and a closing button. It is there to be read: it resets nothing and sends
 * nothing, and its button only dismisses the host.
 */
#include "screens/password_recovery_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/services/installation_settings.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/forgot_password_sheet.h"
#include "screens/screen_style.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/sheet_panel.h"

namespace {

// Plain text keeps Qt from reading markup into a text, which matters for the card body that
// contains the configured phone number. The colour is written with its alpha, so translucent
// palette colours keep their look.
QLabel *tileLabel(const QString &text, int pixelSize, bool bold, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name(QColor::HexArgb)));
    return l;
}

// A card tinted with its colour: the icon in a tinted square, the tag, the title and the body.
QWidget *optionCard(const QColor &color, const QString &body, const QString &icon, const QString &tag, const QString &title,
                    QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("mvRecoveryCard"));
    // The selector names the card because QLabel is itself a QFrame: a bare QFrame rule would also
    // draw the border and background around the labels inside.
    card->setStyleSheet(QStringLiteral("QFrame#mvRecoveryCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                            .arg(cssRgba(color, 0.07), cssRgba(color, 0.3)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto *square = new QLabel(card);
    square->setFixedSize(40, 40);
    square->setAlignment(Qt::AlignCenter);
    setIconPixmap(square, icon, color, 22);
    square->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; border: none;").arg(cssRgba(color, 0.15)));
    // Aligned to the top, so the icon stays beside the tag when the body wraps over several lines.
    row->addWidget(square, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(tileLabel(tag, 11, true, color, card));
    texts->addWidget(tileLabel(title, 15, true, Palette::onSurface, card));
    texts->addWidget(tileLabel(body, 13, false, Palette::printerLabelText, card));
    // The stretch gives the texts all the width left by the icon, and the labels wrap within it.
    row->addLayout(texts, 1);
    return card;
}

// The content of the sheet. All of it is built once in the constructor and nothing is updated
// later.
class PasswordRecoverySheet : public SheetPanel {
public:
    PasswordRecoverySheet() {
        setObjectName(QStringLiteral("mvPasswordRecoverySheet"));
        // Read once for each sheet, so a changed support number shows the next time the sheet is
        // opened.
        const QString display = InstallationSettings::instance().supportPhoneDisplay();
        // The this-> is needed: the local variable hides the method of the same name from its own
        // initialiser.
        QVBoxLayout *column = this->column();
        auto *header = new QHBoxLayout;
        header->setSpacing(10);
        auto *icon = new QLabel(this);
        setIconPixmap(icon, QStringLiteral("lock_reset"), Palette::primary, 24);
        header->addWidget(icon);
        header->addWidget(tileLabel(QStringLiteral("Khôi phục & Quên mật khẩu"), 19, true, Palette::onSurface, this), 1);
        column->addLayout(header);
        column->addWidget(optionCard(
            Palette::infoBlue,
            QStringLiteral("Chủ quán vào mục Nhân viên → chọn tên bạn → bấm \"Đặt lại mật khẩu\", gõ mật khẩu mới rồi báo "
                           "cho bạn. Chỉ Chủ quán làm được. Nếu bạn còn làm ở quán của người khác, hoặc chính bạn là Chủ "
                           "quán, dùng cách 2 hoặc 3."),
            QStringLiteral("people"), QStringLiteral("CÁCH 1 (NHANH NHẤT)"), QStringLiteral("Nhờ Chủ quán đặt lại tại chỗ"), this));
        column->addWidget(optionCard(
            Palette::hotBright,
            hotlineCallText(display) +
                QStringLiteral(" (Korvane Digital). Kỹ thuật viên sẽ GỌI LẠI đúng số điện thoại đăng ký và hỏi tên quán, "
                               "mã quán để xác minh, rồi đọc cho bạn một mật khẩu tạm dùng được trong 24 giờ. Đăng nhập "
                               "bằng mật khẩu tạm, app sẽ yêu cầu đặt mật khẩu mới ngay."),
            QStringLiteral("headset_mic"), QStringLiteral("CÁCH 2"), QStringLiteral("Gọi Hotline hỗ trợ"), this));
        column->addWidget(optionCard(
            Palette::positive,
            QStringLiteral("Trên máy đang đăng nhập, vào Cài đặt → \"Gửi phản hồi\", ghi rõ cần cấp lại mật khẩu cho số "
                           "điện thoại nào. Melvora sẽ gọi lại đúng số đăng ký để xác minh."),
            QStringLiteral("mail_outline"), QStringLiteral("CÁCH 3"), QStringLiteral("Gửi yêu cầu qua \"Gửi phản hồi\""), this));
        auto *done = new QPushButton(QStringLiteral("Đã hiểu"), this);
        setButtonIcon(done, QStringLiteral("check"), Palette::primary, 18);
        done->setObjectName(QStringLiteral("mvRecoveryDone"));
        done->setStyleSheet(QStringLiteral("QPushButton#mvRecoveryDone { background: transparent; color: " THEME_PRIMARY ";"
                                           " border: 1px solid " THEME_CTA_BORDER "; border-radius: 14px; min-height: 48px;"
                                           " font-weight: bold; }"));
        column->addWidget(done);
        connect(done, &QPushButton::clicked, this, [this] {
            // The sheet doesn't close itself but asks the host it sits in; if none is found the
            // click does nothing.
            if (auto *host = BottomSheetHost::of(this)) host->dismiss();
        });
    }
};

}  // namespace

PasswordRecoveryTile::PasswordRecoveryTile(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("mvPasswordRecoveryTile"));
    setCursor(Qt::PointingHandCursor);
    // The tile takes the full width it is given, while its height stays at the 64 of sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { showPasswordRecoverySheet(this); });
}

QSize PasswordRecoveryTile::sizeHint() const { return {320, 64}; }

void PasswordRecoveryTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.fillRect(rect(), Palette::translucent(Palette::shade, 14));
    const QColor ink = Palette::onSurface;
    MaterialIcons::paint(p, QStringLiteral("help_outline"), QRectF(16, (height() - 24) / 2.0, 24, 24), Palette::primary);
    QFont title = font();
    title.setPixelSize(TextSize::bodyLarge);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(ink);
    // The 56 on the left are a margin of 16, the icon of 24 and a gap of 16. The 40 on the right
    // hold the chevron, which starts 36 from the edge, and a gap of 4. A tile 320 wide leaves 224
    // for the texts.
    const QRect textBox(56, 0, width() - 56 - 40, height());
    // The two texts meet at the middle of the tile: at a height of 64 the title stands on y 32 and
    // the second text begins at y 34.
    p.drawText(textBox.adjusted(0, 10, 0, -height() / 2), Qt::AlignLeft | Qt::AlignBottom,
               QStringLiteral("Khôi phục / Quên mật khẩu"));
    // Starts again from the widget's font, so the title's weight doesn't carry over to the smaller
    // text.
    QFont sub = font();
    sub.setPixelSize(TextSize::small);
    p.setFont(sub);
    p.setPen(Palette::textSecondary);
    p.drawText(textBox.adjusted(0, height() / 2 + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Các phương thức hỗ trợ cấp lại mật khẩu"));
    MaterialIcons::paint(p, QStringLiteral("chevron_right"), QRectF(width() - 36, (height() - 20) / 2.0, 20, 20), Palette::disabledText);
}

// The sheet is made without a parent, and open() takes it over. The answer is a plain QWidget
// because the sheet's class is known only inside this file.
QWidget *showPasswordRecoverySheet(QWidget *context) {
    auto *sheet = new PasswordRecoverySheet;
    BottomSheetHost::open(context, sheet);
    return sheet;
}
