/*
 * Draws the card of one ordering channel from a single input struct and turns clicks into calls of
 * the functions held in it. setInputs stores the struct and render builds the whole body again
 * from it, so the widgets keep no state of their own that must be carried over. The callbacks and
 * the link are copied into the click handlers, which therefore go on working while the inputs are
 * being replaced. qrCodeImage stands apart from the card and needs only a text and a size.
 */
#include "modules/qr_order/screens/tabs/qr_channel_card.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <qrcodegen/qrcodegen.hpp>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "modules/kho/screens/feature_toggle_card.h"
#include "modules/qr_order/screens/tabs/qr_style.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/flow_layout.h"

namespace {

// Builds one button of the row under the code, filled violet for the main action or outlined for
// the others. The single arg() call is enough for the outlined style, because it replaces both
// places where %1 stands, the text colour and the border.
QPushButton *actionButton(const QString &text, const QString &name, bool filled, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                             " padding: 0 14px; min-height: 38px; font-weight: bold; }"
                                             "QPushButton:disabled { background: " THEME_VIOLET_DISABLED_FILL "; }")
                                  .arg(QStringLiteral(THEME_VIOLET))
                            : QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1;"
                                             " border-radius: 8px; padding: 0 14px; min-height: 38px; }"
                                             "QPushButton:disabled { color: " THEME_GREY_DISABLED_TEXT "; border-color: " THEME_GREY_RULE "; }")
                                  .arg(QStringLiteral(THEME_VIOLET)));
    return b;
}

}  // namespace

// Encodes the UTF-8 bytes of the text and paints the dark modules over a white image. The encoder
// picks the symbol size from the length of the text, so a longer link gives more and smaller
// modules in the same square. It throws when the text does not fit the largest symbol, and that
// exception passes through to the caller.
QImage qrCodeImage(const QString &text, int side) {
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int n = code.getSize();
    // Four modules of white on each side are the margin the QR standard asks for; scanners need it
    // to find the edge of the symbol.
    const int quiet = 4;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The module size is kept as a fraction so that the code and its margins together fill the
    // whole side. With n = 25 and side = 180 it is 180 / 33, about 5.45 pixels, and the first
    // module starts at 4 * 5.45, about 21.8. Rounding it down to 5 would leave 15 pixels over at
    // the right and bottom.
    const double m = double(side) / (n + 2 * quiet);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code.getModule(x, y)) p.fillRect(QRectF((x + quiet) * m, (y + quiet) * m, m, m), Qt::black);
    return image;
}

// Sets up only the frame and the outer layout; the card stays empty until the first setInputs call
// makes a body.
QrChannelCard::QrChannelCard(QWidget *parent) : QFrame(parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("qrChannelCard"));
    setStyleSheet(QStringLiteral("#qrChannelCard { background: white; border: 1px solid " THEME_QR_CARD_BORDER "; border-radius: 14px; }"));
    m_layout->setContentsMargins(16, 14, 16, 14);
}

// Replaces all inputs at once. A field left out by the caller falls back to its default and is not
// kept from the previous call.
void QrChannelCard::setInputs(QrChannelCardInputs inputs) {
    m_inputs = std::move(inputs);
    render();
}

void QrChannelCard::render() {
    // The old body is hidden at once, so it takes no room in the layout, but deleted only later
    // from the event loop. A callback may call setInputs while the clicked button is still
    // emitting its signal, and deleting that button on the spot would pull it away under its own
    // handler.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_layout->addWidget(m_body);
    auto *col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    const QrChannelCardInputs &in = m_inputs;
    // All three must hold before a code is drawn and the link buttons are enabled; otherwise the
    // placeholder is shown. A channel that has a link but is switched off is not usable.
    const bool usable = in.hasChannel && in.active && in.link.has_value();

    // Header: icon, title and description, then the switch or the progress of a change.
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(in.icon, m_body);
    icon->setStyleSheet(QStringLiteral(THEME_FONT(DISPLAY_SMALL)));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(in.title, m_body);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; " THEME_FONT(SUBTITLE) " color: #222;"));
    auto *description = new QLabel(in.description, m_body);
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("color: #777; " THEME_FONT(LABEL)));
    texts->addWidget(title);
    texts->addWidget(description);
    header->addLayout(texts, 1);
    if (in.busy) {
        auto *progress = new QProgressBar(m_body);
        progress->setObjectName(QStringLiteral("channelBusy"));
        // A range from 0 to 0 makes the bar run without an end, as the duration of the change is
        // not known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(28, 6);
        header->addWidget(progress, 0, Qt::AlignVCenter);
    } else {
        auto *toggle = new ToggleSwitch(m_body);
        toggle->setObjectName(QStringLiteral("channelSwitch"));
        toggle->setChecked(in.hasChannel && in.active);
        toggle->setEnabled(!in.locked);
        // Copied out of the inputs because the callback may lead to setInputs, which overwrites
        // m_inputs, and with it the function that would still be running.
        const auto onToggle = in.onToggle;
        // clicked reports only user actions, so the setChecked call above cannot trigger a change.
        // The card does not turn the switch back by itself; its position is settled by the next
        // setInputs.
        connect(toggle, &QAbstractButton::clicked, this, [onToggle](bool on) {
            if (onToggle) onToggle(on);
        });
        header->addWidget(toggle, 0, Qt::AlignVCenter);
    }
    col->addLayout(header);

    if (in.locked) {
        auto *box = new QFrame(m_body);
        box->setObjectName(QStringLiteral("lockedBox"));
        box->setStyleSheet(QStringLiteral("#lockedBox { background: " THEME_ERROR_TINT "; border: 1px solid " THEME_ERROR_BORDER "; border-radius: 10px; }"
                                          "QLabel { background: transparent; }"));
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(12, 10, 12, 12);
        auto *head = new QLabel(QStringLiteral("⚠ Mã QR này đang bị khoá"), box);
        head->setStyleSheet(QStringLiteral("font-weight: bold; color: " THEME_ERROR_DARK ";"));
        auto *text = new QLabel(QStringLiteral(
                                    "Có người đang cố tình quét mã QR gọi món để phá quán nên hệ thống đã tạm khoá. Hãy tạo "
                                    "mã QR mới, in lại và dán thay mã cũ. Mã cũ sẽ không còn dùng được."),
                                box);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: " THEME_QR_ERROR_TEXT ";"));
        auto *renew = new QPushButton(QStringLiteral("Tạo mã QR mới"), box);
        renew->setObjectName(QStringLiteral("renewButton"));
        setButtonIcon(renew, QStringLiteral("autorenew"), Qt::white, 18);
        renew->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_ERROR_DARK "; color: white; border: none; border-radius: 8px;"
                                            " padding: 0 14px; min-height: 38px; font-weight: bold; }"
                                            "QPushButton:disabled { background: " THEME_DANGER_DISABLED_MUTED "; }"));
        // The box stays on screen while a change runs, so the button is disabled to keep a second
        // request from starting.
        renew->setEnabled(!in.busy);
        const auto onRenew = in.onRenew;
        connect(renew, &QPushButton::clicked, this, [onRenew] {
            if (onRenew) onRenew();
        });
        v->addWidget(head);
        v->addWidget(text);
        v->addWidget(renew, 0, Qt::AlignLeft);
        col->addWidget(box);
    }

    if (usable) {
        auto *frame = new QLabel(m_body);
        frame->setObjectName(QStringLiteral("qrImage"));
        frame->setPixmap(QPixmap::fromImage(qrCodeImage(*in.link, 180)));
        // The image is 180 pixels and each side adds 8 of padding and 1 of border, which makes
        // 198. A smaller frame would cut into the code.
        frame->setFixedSize(180 + 2 * 9, 180 + 2 * 9);
        frame->setAlignment(Qt::AlignCenter);
        frame->setStyleSheet(QStringLiteral("background: white; border: 1px solid " THEME_GREY_RULE "; border-radius: 8px; padding: 8px;"));
        col->addWidget(frame, 0, Qt::AlignHCenter);
        auto *link = new QLabel(*in.link, m_body);
        link->setObjectName(QStringLiteral("linkText"));
        link->setTextInteractionFlags(Qt::TextSelectableByMouse);
        link->setWordWrap(true);
        link->setAlignment(Qt::AlignCenter);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(TextSize::caption);
        link->setFont(mono);
        link->setStyleSheet(QStringLiteral("color: #666;"));
        col->addWidget(link);
    } else {
        auto *placeholder = new QFrame(m_body);
        placeholder->setObjectName(QStringLiteral("qrPlaceholder"));
        placeholder->setStyleSheet(QStringLiteral("#qrPlaceholder { background: " THEME_QR_PLACEHOLDER_FILL "; border-radius: 10px; }"
                                                  "QLabel { background: transparent; }"));
        auto *v = new QVBoxLayout(placeholder);
        v->setContentsMargins(16, 18, 16, 18);
        auto *glyph = new QLabel(placeholder);
        setIconPixmap(glyph, QStringLiteral("qr_code"), Palette::disabledText, 56);
        glyph->setAlignment(Qt::AlignCenter);
        // The caller's reason explains why there is no code to scan; the fixed text serves only
        // when none was given.
        auto *reason = new QLabel(in.reason.value_or(QStringLiteral("Chưa có mã QR.")), placeholder);
        reason->setObjectName(QStringLiteral("reasonText"));
        reason->setWordWrap(true);
        reason->setAlignment(Qt::AlignCenter);
        reason->setStyleSheet(QStringLiteral("color: " THEME_GREY_TEXT ";"));
        v->addWidget(glyph);
        v->addWidget(reason);
        col->addWidget(placeholder);
    }

    auto *buttons = new QWidget(m_body);
    auto *flow = new FlowLayout(buttons, 8);
    // Without a link this is an empty string, but no callback receives it, since the buttons are
    // then disabled.
    const QString link = in.link.value_or(QString());
    // Captures by reference, which is fine only because it is called within render. The click
    // handler outlives render and so takes the action and the link by value.
    const auto add = [&](const QString &text, const QString &name, bool filled,
                         const std::function<void(const QString &)> &action) {
        QPushButton *b = actionButton(text, name, filled, buttons);
        b->setEnabled(usable);
        connect(b, &QPushButton::clicked, this, [action, link] {
            if (action) action(link);
        });
        flow->addWidget(b);
    };
    add(QStringLiteral("Sao chép link"), QStringLiteral("copyButton"), false, in.onCopy);
    add(QStringLiteral("Mở thử"), QStringLiteral("openButton"), false, in.onOpen);
    add(QStringLiteral("In / Tải PDF"), QStringLiteral("printButton"), true, in.onPrint);
    col->addWidget(buttons);
    // A child created under a parent that is already visible starts hidden, so the new body is
    // shown explicitly once it is complete.
    m_body->show();
}
