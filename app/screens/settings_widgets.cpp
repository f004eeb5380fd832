/*
 * Provides the building blocks of the settings screens: label and icon factories, a snack bar with
 * an optional icon, an awaited password dialog, and a tile, a button and a progress card that
 * paint themselves. SettingsTile has no layout; its setters and resizes go through place(), whose
 * measurements heightForWidth() repeats. Both spinners derive their angle from the clock while
 * painting and store none, so they need nothing but repeated repaints to turn.
 */
#include "screens/settings_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/snack_bar.h"

namespace settings_ui {

QLabel *label(const QString &text, int pixelSize, bool bold, const QColor &color, QWidget *parent, bool wrap) {
    auto *l = new QLabel(text, parent);
    // Text such as "<b>" in a store name shows as typed; QLabel's default would detect and render
    // it as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    // HexArgb keeps the colour's alpha, which the plain name() would drop.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name(QColor::HexArgb)));
    return l;
}

QLabel *iconLabel(const QString &icon, const QColor &color, int size, QWidget *parent) {
    auto *l = new QLabel(parent);
    setIconPixmap(l, icon, color, size);
    l->setFixedSize(size, size);
    l->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return l;
}

SnackBar *showSnack(QWidget *anchor, const QString &text, SnackTone tone, std::chrono::milliseconds duration,
                    const QString &leading) {
    // A tone other than Error or Success falls through to Normal.
    const SnackBar::Kind kind = tone == SnackTone::Error     ? SnackBar::Kind::Error
                                : tone == SnackTone::Success ? SnackBar::Kind::Success
                                                             : SnackBar::Kind::Normal;
    SnackBar *bar = SnackBar::show(anchor, text, kind, duration);
    // Callers can get nullptr and must check before using the bar.
    if (!bar) return nullptr;
    if (!leading.isEmpty()) {
        // The icon goes in front of the text just when the bar has a horizontal layout; with
        // another layout the bar still appears, without the icon.
        if (auto *row = qobject_cast<QHBoxLayout *>(bar->layout())) {
            row->setSpacing(10);
            row->insertWidget(0, iconLabel(leading, Qt::white, 20, bar), 0, Qt::AlignVCenter);
        }
    }
    return bar;
}

// The strings are taken by value so that they live in the coroutine's frame across the wait. A
// missing context or a dismissal gives nullopt, while confirming a blank field gives an empty
// string, so callers must handle both.
QCoro::Task<std::optional<QString>> askPassword(QWidget *context, QString title, QString fieldLabel) {
    if (!context) co_return std::nullopt;
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("mvSwitchPasswordDialog"));
    auto *field = new LabeledTextField(fieldLabel, QString(), QStringLiteral("lock_outline"), LabeledTextField::Tone::Light, panel);
    makeSecretField(field->lineEdit());
    panel->body()->addWidget(field);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *confirm = panel->addAction(QStringLiteral("Xác nhận"), DialogPanel::ActionStyle::Filled);
    confirm->setObjectName(QStringLiteral("mvSwitchPasswordConfirm"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(context, panel, options);
    // Turns null when the host is deleted, so the handlers below never call into a dead host.
    QPointer<BottomSheetHost> guard(host);
    // Used by both the confirm button and the field's submit. Trimming happens here: "  abc " is
    // returned as "abc". The guard is tested before the field is read.
    auto confirmNow = [guard, field] {
        if (guard) guard->finish(field->text().trimmed());
    };
    QObject::connect(cancel, &QPushButton::clicked, host, [guard] {
        if (guard) guard->dismiss();
    });
    QObject::connect(confirm, &QPushButton::clicked, host, confirmNow);
    QObject::connect(field, &LabeledTextField::submitted, host, confirmNow);
    field->lineEdit()->setFocus();
    // Suspends until the dialog ends, whichever way that happens.
    const QVariant result = co_await host->result();
    // Cancel dismisses without a value, which arrives as an invalid QVariant. A confirmed empty
    // string is still a valid one and passes on.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}

}  // namespace settings_ui

using namespace settings_ui;

// --- SettingsTile -----------------------------------------------------------------------------

SettingsTile::SettingsTile(const QString &icon, const QString &title, const QString &subtitle, const QColor &accent,
                           QWidget *parent)
    : QAbstractButton(parent), m_accent(accent), m_icon(new QLabel(this)), m_title(label(title, 15, true, Palette::onSurface, this)),
      m_subtitle(label(subtitle, 12, false, Palette::textMutedSettings, this)), m_trailingLabel(new QLabel(this)) {
    setCursor(Qt::PointingHandCursor);
    // With this flag and hasHeightForWidth(), a layout asks heightForWidth(), so a narrow tile
    // whose text wraps gets more height.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Not painted by the tile; it keeps the button's own text equal to the title, as setTitle()
    // does later.
    setText(title);
    m_icon->setFixedSize(40, 40);
    m_icon->setAlignment(Qt::AlignCenter);
    setIconPixmap(m_icon, icon, accent, 22);
    m_icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(cssRgba(accent, 0.12)));
    m_subtitle->setVisible(!subtitle.isEmpty());
    // Presses on the labels have to reach the tile, which is the actual button.
    for (QLabel *l : {m_icon, m_title, m_subtitle, m_trailingLabel}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTrailingIcon(QStringLiteral("chevron_right"));
}

// Read back from a property on the icon label; empty if that property isn't set.
QString SettingsTile::iconName() const { return m_icon->property("iconName").toString(); }

QString SettingsTile::title() const { return m_title->text(); }
QString SettingsTile::subtitle() const { return m_subtitle->text(); }

// A new text may wrap to a different number of lines. place() therefore fits the labels to the
// present size at once, and updateGeometry() makes the parent layout ask for the height again.
void SettingsTile::setTitle(const QString &title, const QColor &color) {
    m_title->setText(title);
    // setStyleSheet() replaces the whole sheet from label(), so the background and border rules
    // must be repeated along with the colour.
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name()));
    setText(title);
    place();
    updateGeometry();
}

// Colour and weight are set anew on each call: leaving them out returns the subtitle to the
// defaults instead of keeping an earlier highlight. An empty text hides the label and gives up its
// line.
void SettingsTile::setSubtitle(const QString &subtitle, const QColor &color, bool semiBold) {
    m_subtitle->setText(subtitle);
    QFont f = m_subtitle->font();
    f.setWeight(semiBold ? QFont::DemiBold : QFont::Normal);
    m_subtitle->setFont(f);
    m_subtitle->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name()));
    m_subtitle->setVisible(!subtitle.isEmpty());
    place();
    updateGeometry();
}

// The chevron is drawn in its own muted colour, other icons in the tile's accent. This doesn't
// show the label again after hideTrailingIcon().
void SettingsTile::setTrailingIcon(const QString &icon) {
    m_trailing = icon;
    m_trailingLabel->setFixedSize(20, 20);
    setIconPixmap(m_trailingLabel, icon, icon == QStringLiteral("chevron_right") ? Palette::settingsChevron : m_accent, 20);
}

// The name stays in trailingIconName(), and place() still reserves the space, so the text keeps
// the same width as in tiles with an icon.
void SettingsTile::hideTrailingIcon() { m_trailingLabel->hide(); }

void SettingsTile::setBordered(bool bordered) {
    m_bordered = bordered;
    update();
}

// The width left for text is the tile's less 16 margin, 40 icon, 14 gap, 20 trailing icon and 28
// around it: 202 at a width of 320. A title of 36 and a subtitle of 15 give 36 + 3 + 15 + 28 = 82,
// while a one-line title of 18 gives 46 and is raised to 68.
int SettingsTile::heightForWidth(int w) const {
    const int textWidth = qMax(40, w - 16 - 40 - 14 - 20 - 28);
    int h = m_title->heightForWidth(textWidth);
    if (!m_subtitle->text().isEmpty()) h += 3 + m_subtitle->heightForWidth(textWidth);
    return qMax(68, h + 28);
}

// Measures at no less than 320 so that a tile not yet laid out doesn't report the tall height of
// heavily wrapped text.
QSize SettingsTile::sizeHint() const { return {320, heightForWidth(qMax(width(), 320))}; }

QSize SettingsTile::minimumSizeHint() const { return {200, 68}; }

void SettingsTile::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    place();
}

// Centres the icon, the text block and the trailing icon vertically. In a tile 82 high, a title of
// 36 with a subtitle of 15 makes a block of 54, so the title starts at 14 and the subtitle at 14 +
// 36 + 3 = 53.
void SettingsTile::place() {
    const int left = 16;
    m_icon->move(left, (height() - 40) / 2);
    const int textX = left + 40 + 14;
    // Must equal the text width in heightForWidth(); otherwise the text wraps differently from
    // what was measured and can be cut off.
    const int textWidth = qMax(40, width() - textX - 20 - 28);
    const int titleH = m_title->heightForWidth(textWidth);
    const bool withSub = !m_subtitle->text().isEmpty();
    const int subH = withSub ? m_subtitle->heightForWidth(textWidth) : 0;
    const int total = titleH + (withSub ? 3 + subH : 0);
    int y = (height() - total) / 2;
    m_title->setGeometry(textX, y, textWidth, titleH);
    y += titleH + 3;
    if (withSub) m_subtitle->setGeometry(textX, y, textWidth, subH);
    // The icon ends 18 from the right edge, which leaves 10 of the reserved 28 between it and the
    // text.
    m_trailingLabel->move(width() - 20 - 18, (height() - 20) / 2);
}

void SettingsTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_bordered) {
        p.setPen(QPen(Palette::counterDivider, 1));
        p.setBrush(isDown() ? Palette::pressedWarm : QColor(Qt::white));
        p.drawRoundedRect(box, 14, 14);
    } else if (isDown()) {
        // A borderless tile paints nothing at rest, so the card behind it shows through; a press
        // adds a translucent wash.
        p.fillRect(rect(), Palette::translucent(Palette::shade, 12));
    }
}

// --- SectionHeader ----------------------------------------------------------------------------

SectionHeader::SectionHeader(const QString &icon, const QString &title, const QColor &color, QWidget *parent)
    : QWidget(parent), m_title(label(title, 13, true, color, this, false)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);
    row->addWidget(iconLabel(icon, color, 18, this));
    // label() has no setting for letter spacing, so the font is adjusted afterwards and set again.
    QFont f = m_title->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    m_title->setFont(f);
    row->addWidget(m_title, 1);
}

QString SectionHeader::title() const { return m_title->text(); }

// --- BusyButton -------------------------------------------------------------------------------

BusyButton::BusyButton(const QString &text, const QString &loadingText, const QString &icon, const QColor &color,
                       QWidget *parent)
    : PrimaryButton(text, color, parent), m_loadingText(loadingText), m_icon(icon) {}

// Draws the whole button without calling the base class, so the disabled, pressed, focused and
// loading looks all have to be handled here.
void BusyButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applies to everything painted after it, so fill, icon and text fade together.
    if (!isEnabled()) p.setOpacity(0.55);
    QColor fill = color();
    if (isDown()) fill = fill.darker(115);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 14, 14);
    if (hasFocus() && isEnabled()) {
        p.setPen(QPen(Palette::translucent(Palette::white, 150), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 12, 12);
    }

    const QString shown = shownText();
    const int textWidth = fontMetrics().horizontalAdvance(shown);
    const int lead = 20;
    const int gap = 8;
    // Centres the icon and text as one group: in a button 300 wide with text of 92, the icon
    // starts at (300 - 120) / 2 = 90 and the text at 118. The loading text is measured too, so the
    // group shifts when it is longer or shorter.
    int x = (width() - (textWidth + lead + gap)) / 2;
    const QRectF leadBox(x, (height() - lead) / 2.0, lead, lead);
    if (isLoading()) {
        // One turn a second: 250 ms into a second gives 90 degrees. drawArc() counts sixteenths of
        // a degree anticlockwise, hence the factor 16 and the minus sign for a clockwise spin; the
        // arc covers three quarters of the circle.
        const int start = int((Clock::nowMs() % 1000) * 360 / 1000);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(leadBox.adjusted(2, 2, -2, -2), -start * 16, 270 * 16);
    } else {
        MaterialIcons::paint(p, m_icon, leadBox, Qt::white);
    }
    x += lead + gap;
    p.setPen(Qt::white);
    p.setFont(font());
    // The 2 extra pixels are slack against clipping the last letter.
    p.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

// A maxLength of 0 or less leaves the field's limit as it is. digitsOnly just hints at the
// on-screen keyboard and rejects no input, so callers must still check the content.
void makeSecretField(QLineEdit *edit, int maxLength, bool digitsOnly) {
    edit->setEchoMode(QLineEdit::Password);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    if (digitsOnly) edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    else edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
}

// --- ProgressCard -----------------------------------------------------------------------------

ProgressCard::ProgressCard(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mvProgressCard"));
    setFixedSize(96, 96);
    // The timer callback holds a QPointer, so a tick arriving after the card is deleted does
    // nothing.
    QPointer<ProgressCard> self(this);
    // At 50 ms a tick, the arc advances 18 degrees per repaint.
    m_spin = Clock::periodic(std::chrono::milliseconds(50), [self] {
        if (self) self->update();
    });
}

// Stops the periodic timer, which would otherwise go on ticking without a card.
ProgressCard::~ProgressCard() {
    if (m_spin) m_spin->cancel();
}

void ProgressCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 18, 18);
    const int start = int((Clock::nowMs() % 1000) * 360 / 1000);
    p.setPen(QPen(Palette::accent, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The 36 pixel arc box starts at 30, which puts its centre at 48, the middle of the 96 pixel
    // card.
    p.drawArc(QRectF(30, 30, 36, 36), -start * 16, 270 * 16);
}
