/*
 * Builds the cards that a settings screen shows for a shop: one with the shop's name and user, one
 * with the store code and the steps to join, and one for a user without a shop. Each constructor
 * lays out its whole card once. ShopInfoCard starts blank and is filled, as often as needed,
 * through setContent, while StoreCodeCard takes its code at construction and uses it for display
 * and copying alike. ShopInfoCard hands its clicks on as signals; the other two cards act on
 * theirs directly, through the clipboard or by opening a sheet.
 */
#include "screens/settings_cards.h"

#include "shared/widgets/module_tile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/services/session_data.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/create_store_sheet.h"
#include "screens/join_store_sheet.h"
#include "shared/widgets/css_colour.h"

using namespace settings_ui;
using namespace std::chrono_literals;

namespace {

// Sets the object name together with a style sheet that selects by that name. The selector
// confines the border and rounding to the card itself; a bare QFrame rule would also reach the
// labels inside, since QLabel is a QFrame.
void styleCard(QFrame *card, const QString &name) {
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 18px; }")
                            .arg(name, Palette::counterDivider.name()));
}

// The name serves as object name and as selector in the style sheet, so it has to be valid as a
// CSS id. One colour gives the whole look: opaque for the text and icon, half transparent for the
// border, 8 % for the pressed background. The button belongs to parent, and the caller connects
// its click.
QPushButton *outlinedButton(const QString &icon, const QString &text, const QColor &color, const QString &name,
                            QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    setButtonIcon(b, icon, color, 18);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(18, 18));
    b->setStyleSheet(QStringLiteral("QPushButton#%1 { background: white; color: %2; border: 1.5px solid %3;"
                                    " border-radius: 12px; min-height: 44px; " THEME_FONT_WEIGHTED(BODY, STRONG) ""
                                    " padding: 0 12px; }"
                                    "QPushButton#%1:pressed { background: %4; }")
                         .arg(name, color.name(), cssRgba(color, 0.5), cssRgba(color, 0.08)));
    return b;
}

// A circle with the step's icon and, unless it is the last, a thin line down to the next one.
class StepMarker : public QWidget {
public:
    // The width is fixed to the circle's 36 pixels, but the height is only a minimum: the row's
    // layout stretches the marker to the height of the step's texts, and that extra height is
    // where the connecting line goes.
    StepMarker(const QColor &color, const QString &icon, bool isLast, QWidget *parent)
        : QWidget(parent), m_color(color), m_icon(icon), m_last(isLast) {
        // The icon is painted by hand and m_icon is private, so this property is what lets the
        // icon's name be read from outside the widget.
        setProperty("iconName", icon);
        setFixedWidth(36);
        setMinimumHeight(36);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The line runs down the middle of the circle from its lower edge to the widget's bottom.
        // In a row 60 pixels high that is x = 18, y from 36 to 60. It meets the next circle only
        // because the steps are stacked without spacing.
        if (!m_last) {
            p.setPen(QPen(Palette::border, 2));
            p.drawLine(QPointF(18, 36), QPointF(18, height()));
        }
        // Drops the line's pen, or for the last step the painter's default one, so the circle gets
        // no outline.
        p.setPen(Qt::NoPen);
        // The alpha is set on a copy, because m_color must stay opaque for the icon painted below.
        QColor fill = m_color;
        fill.setAlphaF(0.14);
        p.setBrush(fill);
        p.drawEllipse(QRectF(0, 0, 36, 36));
        // Centres the 20 pixel icon in the circle: (36 - 20) / 2 = 8 on each side.
        MaterialIcons::paint(p, m_icon, QRectF(8, 8, 20, 20), m_color);
    }

private:
    QColor m_color;
    QString m_icon;
    bool m_last;
};

}  // namespace

// --- ShopInfoCard -----------------------------------------------------------------------------

ShopInfoCard::ShopInfoCard(QWidget *parent)
    : QFrame(parent), m_avatar(new QLabel(this)), m_title(label(QString(), 18, true, Palette::onSurface, this)),
      m_name(label(QString(), 13, false, Palette::textMutedSettings, this)), m_phone(label(QString(), 13, false, Palette::textMutedSettings, this)) {
    // The labels already exist here, made in the initialiser list with empty texts; this body only
    // styles and places them. The two buttons are created further down.
    styleCard(this, QStringLiteral("mvShopInfoCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 14, 16);
    row->setSpacing(14);

    m_avatar->setObjectName(QStringLiteral("mvShopAvatar"));
    // The radius of 27 in the style sheet below is half of this size, which makes the square a
    // circle. Change both together.
    m_avatar->setFixedSize(54, 54);
    m_avatar->setAlignment(Qt::AlignCenter);
    // Size and weight are set through the font, starting from the label's own family; the style
    // sheet below names no font property, so it leaves them in place.
    QFont af = m_avatar->font();
    af.setPixelSize(TextSize::headlineLarge);
    af.setBold(true);
    m_avatar->setFont(af);
    m_avatar->setStyleSheet(QStringLiteral("color: white; border: none; border-radius: 27px;"
                                           " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_SETTINGS_CARD_START ","
                                           " stop:1 " THEME_SECONDARY ");"));
    row->addWidget(m_avatar, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title->setObjectName(QStringLiteral("mvShopTitle"));
    texts->addWidget(m_title);
    m_name->setObjectName(QStringLiteral("mvShopUserName"));
    texts->addWidget(m_name);
    m_phone->setObjectName(QStringLiteral("mvShopUserPhone"));
    texts->addWidget(m_phone);
    // Takes up spare height, so the text lines stay together at the top when the column of buttons
    // is taller.
    texts->addStretch(1);
    row->addLayout(texts, 1);

    m_switch = new QPushButton(QStringLiteral("Đổi quán"), this);
    setButtonIcon(m_switch, QStringLiteral("swap_horiz"), Palette::accent, 16);
    m_switch->setObjectName(QStringLiteral("mvSwitchStore"));
    m_switch->setCursor(Qt::PointingHandCursor);
    m_switch->setIconSize(QSize(16, 16));
    m_switch->setStyleSheet(QStringLiteral("QPushButton#mvSwitchStore { background: %1; color: %2; border: none;"
                                           " border-radius: 16px; min-height: 32px; padding: 0 12px; " THEME_FONT(LABEL) ""
                                           " font-weight: bold; }"
                                           "QPushButton#mvSwitchStore:pressed { background: %3; }")
                                .arg(cssRgba(Palette::accent, 0.12), Palette::accent.name(), cssRgba(Palette::accent, 0.24)));
    m_edit = new QPushButton(QString(), this);
    setButtonIcon(m_edit, QStringLiteral("edit"), Palette::primary, 20);
    m_edit->setObjectName(QStringLiteral("mvEditShop"));
    m_edit->setToolTip(QStringLiteral("Sửa tên quán"));
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setIconSize(QSize(20, 20));
    m_edit->setFixedSize(36, 36);
    m_edit->setStyleSheet(QStringLiteral("QPushButton#mvEditShop { background: %1; border: none; border-radius: 18px; }"
                                         "QPushButton#mvEditShop:pressed { background: %2; }")
                              .arg(cssRgba(Palette::primary, 0.07), cssRgba(Palette::primary, 0.16)));
    // Stacked, so the store's name keeps most of the width.
    auto *controls = new QVBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(m_switch, 0, Qt::AlignRight);
    controls->addWidget(m_edit, 0, Qt::AlignRight);
    controls->addStretch(1);
    row->addLayout(controls);

    // Both clicks are passed on signal to signal. The card changes nothing itself, so whoever
    // shows it decides what switching or editing means and calls setContent afterwards if the
    // texts change.
    connect(m_switch, &QPushButton::clicked, this, &ShopInfoCard::switchRequested);
    connect(m_edit, &QPushButton::clicked, this, &ShopInfoCard::editRequested);
}

// Gives the first character of the name in upper case, so "quán" gives "Q", and "?" for an empty
// name. The empty check has to come first, since at(0) needs at least one character.
QString ShopInfoCard::avatarLetter(const QString &name) {
    if (name.isEmpty()) return QStringLiteral("?");
    // A letter outside the basic plane takes two UTF-16 units.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    // The size check above covers a name that is just a lone high surrogate: the length stays 1.
    // Upper-casing may lengthen the result, as "ß" becomes "SS".
    return name.left(length).toUpper();
}

// Sets every text and visibility anew on each call, so nothing of an earlier session remains.
// Without a session, the name and phone count as empty.
void ShopInfoCard::setContent(const std::optional<SessionData> &session, const QString &shopName) {
    m_avatar->setText(avatarLetter(shopName));
    // The session's store name wins when it is present. With "A" in the session and "B" as
    // shopName the title is "A"; without a session, or with one that has no store name, it is "B".
    m_title->setText(session && session->storeName ? *session->storeName : shopName);
    const QString name = session ? session->displayName : QString();
    const QString phone = session ? session->phone : QString();
    m_name->setText(name);
    // An empty line is hidden rather than left blank, so the layout gives it no height or spacing.
    m_name->setVisible(!name.isEmpty());
    m_phone->setText(phone);
    m_phone->setVisible(!phone.isEmpty());
}

QString ShopInfoCard::avatarText() const { return m_avatar->text(); }
QString ShopInfoCard::title() const { return m_title->text(); }
// Asks isHidden() and not isVisible(): a label counts as invisible as long as its window is not
// shown, whereas isHidden() tells only whether setContent hid it. So the getter also works before
// the card is on screen.
QString ShopInfoCard::displayNameLine() const { return m_name->isHidden() ? QString() : m_name->text(); }
QString ShopInfoCard::phoneLine() const { return m_phone->isHidden() ? QString() : m_phone->text(); }

// --- StoreCodeCard ----------------------------------------------------------------------------

QString StoreCodeCard::invitationFor(const QString &storeCode) {
    return QStringLiteral("Tải app Melvora POS và nhập mã quán: ") + storeCode + QStringLiteral(" để vào làm nhé! 🏪");
}

// m_code must be set before the body runs, because buildStep compares each description with it.
StoreCodeCard::StoreCodeCard(const QString &storeCode, QWidget *parent) : QFrame(parent), m_code(storeCode) {
    styleCard(this, QStringLiteral("mvStoreCodeCard"));
    auto *column = new QVBoxLayout(this);
    // No margin at the top and sides, so the coloured band reaches the card's edges. The content
    // below gets its 16 pixels at the sides from its own inner layout.
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(14);

    auto *band = new QFrame(this);
    band->setObjectName(QStringLiteral("mvStoreCodeBand"));
    // The upper corners use 17, the card's radius of 18 less its border of 1 pixel, so the band
    // follows the inside of the border.
    band->setStyleSheet(QStringLiteral("QFrame#mvStoreCodeBand { border: none; border-top-left-radius: 17px;"
                                       " border-top-right-radius: 17px; background: qlineargradient(x1:0, y1:0, x2:1,"
                                       " y2:0, stop:0 " THEME_INK_BAND_END ", stop:1 " THEME_PRIMARY "); }"));
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(16, 14, 16, 14);
    bandRow->setSpacing(12);
    bandRow->addWidget(iconLabel(QStringLiteral("group_add"), Qt::white, 26, band), 0, Qt::AlignTop);
    auto *bandTexts = new QVBoxLayout;
    bandTexts->setSpacing(2);
    bandTexts->addWidget(label(QStringLiteral("Mã kết nối nhân viên"), 16, true, Qt::white, band));
    bandTexts->addWidget(label(QStringLiteral("Chia sẻ mã này để thêm thành viên vào quán"), 12, false,
                               Palette::translucent(Palette::white, 200), band));
    bandRow->addLayout(bandTexts, 1);
    column->addWidget(band);

    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(16, 0, 16, 0);
    inner->setSpacing(14);

    auto *codeBox = new QFrame(this);
    codeBox->setObjectName(QStringLiteral("mvStoreCodeBox"));
    codeBox->setStyleSheet(QStringLiteral("QFrame#mvStoreCodeBox { background: %1; border: 1.5px dashed %2;"
                                          " border-radius: 14px; }")
                               .arg(cssRgba(Palette::primary, 0.04), cssRgba(Palette::primary, 0.3)));
    auto *codeRow = new QHBoxLayout(codeBox);
    codeRow->setContentsMargins(14, 12, 12, 12);
    codeRow->setSpacing(12);
    codeRow->addWidget(iconLabel(QStringLiteral("qr_code"), Palette::primary, 28, codeBox));
    auto *code = label(storeCode, 24, true, Palette::primary, codeBox, false);
    code->setObjectName(QStringLiteral("mvStoreCode"));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Starts from the label's current font, so only the spacing changes: 4 extra pixels between
    // the characters make the code easier to read out.
    QFont cf = code->font();
    cf.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    code->setFont(cf);
    codeRow->addWidget(code, 1);
    m_copyCode = new QPushButton(QStringLiteral("Sao chép"), codeBox);
    setButtonIcon(m_copyCode, QStringLiteral("content_copy"), Qt::white, 16);
    m_copyCode->setObjectName(QStringLiteral("mvCopyStoreCode"));
    m_copyCode->setCursor(Qt::PointingHandCursor);
    m_copyCode->setIconSize(QSize(16, 16));
    // darker(130) divides the colour's brightness by 1.3 for the pressed state, so a value of 130
    // becomes 100.
    m_copyCode->setStyleSheet(QStringLiteral("QPushButton#mvCopyStoreCode { background: %1; color: white; border: none;"
                                             " border-radius: 10px; min-height: 36px; padding: 0 14px; " THEME_FONT(LABEL) ""
                                             " font-weight: bold; }"
                                             "QPushButton#mvCopyStoreCode:pressed { background: %2; }")
                                  .arg(Palette::primary.name(), Palette::primary.darker(130).name()));
    codeRow->addWidget(m_copyCode);
    inner->addWidget(codeBox);

    inner->addWidget(label(QStringLiteral("Cách nhân viên kết nối vào quán:"), 14, true, Palette::onSurface, this));
    auto *steps = new QVBoxLayout;
    // Must stay 0, or gaps would show in the line that joins the step circles. The distance
    // between the steps comes from the bottom margin inside each one.
    steps->setSpacing(0);
    steps->addWidget(buildStep(Palette::infoBlue, QStringLiteral("Nhân viên cài đặt ứng dụng trên điện thoại"), QStringLiteral("download"),
                               QStringLiteral("Tải app Melvora")));
    // The code has to stand at the very end of this description, since buildStep recognises it
    // there and keeps it on one line. Text added after it would turn that off.
    steps->addWidget(buildStep(Palette::accent,
                               QStringLiteral("Vào màn hình \"Kết nối quán\" → nhập mã ") + storeCode, QStringLiteral("input"),
                               QStringLiteral("Nhập mã quán")));
    steps->addWidget(buildStep(Palette::positive, QStringLiteral("Nhân viên được thêm vào quán tự động"), QStringLiteral("check_circle"),
                               QStringLiteral("Bắt đầu làm việc"), true));
    inner->addLayout(steps);

    m_copyInvitation = outlinedButton(QStringLiteral("share"), QStringLiteral("Sao chép lời mời gửi nhân viên"),
                                      Palette::primary, QStringLiteral("mvCopyInvitation"), this);
    inner->addWidget(m_copyInvitation);
    column->addLayout(inner);

    // Copies m_code and not the label's text, so the clipboard gets the code exactly as it was
    // passed in. With the card as context object, the connection ends when the card is destroyed.
    connect(m_copyCode, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_code);
        showSnack(this, QStringLiteral("Đã sao chép mã quán"), SnackTone::Success, 2s, QStringLiteral("check_circle"));
    });
    connect(m_copyInvitation, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(invitationFor(m_code));
        showSnack(this, QStringLiteral("📋 Đã sao chép lời mời — dán vào Zalo/Messenger gửi nhân viên!"), SnackTone::Normal,
                  3s);
    });
}

// Makes one row of marker, title and description. The row is a child of the card, and the caller
// still has to add it to a layout. isLast leaves out both the line below the circle and the bottom
// margin.
QWidget *StoreCodeCard::buildStep(const QColor &color, const QString &description, const QString &icon,
                                  const QString &title, bool isLast) {
    auto *step = new QWidget(this);
    step->setObjectName(QStringLiteral("mvJoinStep"));
    auto *row = new QHBoxLayout(step);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new StepMarker(color, icon, isLast, step));
    auto *texts = new QVBoxLayout;
    // The bottom margin makes the row taller than its texts, and the marker grows with it, so the
    // line reaches the next step.
    texts->setContentsMargins(0, 6, 0, isLast ? 0 : 16);
    texts->setSpacing(2);
    texts->addWidget(label(title, 14, true, Palette::onSurface, step));
    auto *line = label(description, 13, false, Palette::textMutedSettings, step);
    line->setObjectName(QStringLiteral("mvJoinStepText"));
    // Keeps the description as it was passed in, because text() returns markup and a changed
    // hyphen once the branch below has run.
    line->setProperty("plainText", description);
    // For the code "AB-12", the last five characters are cut off and added again inside a span
    // that forbids line breaks. An empty code matches any description and merely adds an empty
    // span.
    if (description.endsWith(m_code)) {
        // The code is shown with a non-breaking hyphen, so it never breaks across lines.
        line->setTextFormat(Qt::RichText);
        // Both parts are escaped before the span is put around the code, since the label now reads
        // its text as HTML: a "<" or "&" would otherwise be taken as markup. The replaced hyphen
        // is for display only; m_code keeps the ordinary one.
        QString unbroken = m_code.toHtmlEscaped();
        unbroken.replace(QLatin1Char('-'), QChar(0x2011));
        line->setText(description.left(description.size() - m_code.size()).toHtmlEscaped() +
                      QStringLiteral("<span style=\"white-space:nowrap\">") + unbroken + QStringLiteral("</span>"));
    }
    texts->addWidget(line);
    row->addLayout(texts, 1);
    return step;
}

// --- NoStoreCard ------------------------------------------------------------------------------

NoStoreCard::NoStoreCard(QWidget *parent) : QFrame(parent) {
    // This card has no content to set later: its texts are fixed, and it offers the two ways to
    // get a shop, joining one or creating one.
    styleCard(this, QStringLiteral("mvNoStoreCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 20, 18, 18);
    column->setSpacing(10);
    auto *circle = new QLabel(this);
    // Half of this size is the radius of 32 in the style sheet below, which gives a circle.
    circle->setFixedSize(64, 64);
    circle->setAlignment(Qt::AlignCenter);
    setIconPixmap(circle, QStringLiteral("storefront"), Palette::accent, 32);
    circle->setStyleSheet(QStringLiteral("background: %1; border: none; border-radius: 32px;").arg(cssRgba(Palette::accent, 0.12)));
    column->addWidget(circle, 0, Qt::AlignHCenter);
    auto *title = label(QStringLiteral("Bạn chưa tạo quán"), 17, true, Palette::onSurface, this);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto *text = label(QStringLiteral("Tạo quán để bắt đầu quản lý nhân viên,\ndoanh thu và kết nối đội nhóm"), 13, false,
                       Palette::textMutedSettings, this);
    text->setObjectName(QStringLiteral("mvNoStoreText"));
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addSpacing(4);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_join = outlinedButton(QStringLiteral("link"), QStringLiteral("Kết nối quán"), Palette::primary,
                            QStringLiteral("mvNoStoreJoin"), this);
    m_create = new QPushButton(QStringLiteral("Tạo quán ngay"), this);
    setButtonIcon(m_create, QStringLiteral("add"), Qt::white, 18);
    m_create->setObjectName(QStringLiteral("mvNoStoreCreate"));
    m_create->setCursor(Qt::PointingHandCursor);
    m_create->setIconSize(QSize(18, 18));
    m_create->setStyleSheet(QStringLiteral("QPushButton#mvNoStoreCreate { background: %1; color: white; border: none;"
                                           " border-radius: 12px; min-height: 44px; " THEME_FONT_WEIGHTED(BODY, STRONG) ""
                                           " padding: 0 12px; }"
                                           "QPushButton#mvNoStoreCreate:pressed { background: %2; }")
                                .arg(Palette::accent.name(), Palette::accent.darker(115).name()));
    // Equal stretch factors share the spare width evenly between the two buttons, whichever has
    // the longer text.
    buttons->addWidget(m_join, 1);
    buttons->addWidget(m_create, 1);
    column->addLayout(buttons);

    // Each sheet is opened from here with the card as its argument; no signal goes out, so the
    // owner need not connect anything for these buttons to work.
    connect(m_join, &QPushButton::clicked, this, [this] { showJoinStoreSheet(this); });
    connect(m_create, &QPushButton::clicked, this, [this] { showCreateStoreSheet(this); });
}
