#include "screens/settings_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/snack_bar.h"

namespace {

void dot(QPainter &p, QPointF centre, qreal radius, const QColor &color) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

void polyline(QPainter &p, std::initializer_list<QPointF> points) { p.drawPolyline(QPolygonF(QList<QPointF>(points))); }

std::optional<AppIcon> sharedIcon(SettingsIcon icon) {
    switch (icon) {
    case SettingsIcon::Store: return AppIcon::Store;
    case SettingsIcon::Person: return AppIcon::Person;
    case SettingsIcon::Logout: return AppIcon::Logout;
    case SettingsIcon::Link: return AppIcon::Link;
    case SettingsIcon::Plus: return AppIcon::Plus;
    case SettingsIcon::CheckCircle: return AppIcon::CheckCircle;
    case SettingsIcon::Check: return AppIcon::Check;
    case SettingsIcon::ChevronRight: return AppIcon::ChevronRight;
    case SettingsIcon::Lock: return AppIcon::Lock;
    case SettingsIcon::Cross: return AppIcon::Cross;
    case SettingsIcon::Shield: return AppIcon::Shield;
    case SettingsIcon::Save: return AppIcon::Save;
    default: return std::nullopt;
    }
}

void drawOwn(QPainter &p, SettingsIcon icon, const QColor &color) {
    switch (icon) {
    case SettingsIcon::SupportAgent: {
        p.drawEllipse(QPointF(12, 10), 5, 5.5);
        QPainterPath band;
        band.arcMoveTo(QRectF(4, 3, 16, 16), 180);
        band.arcTo(QRectF(4, 3, 16, 16), 180, -180);
        p.drawPath(band);
        p.drawRoundedRect(QRectF(3, 10, 3, 5), 1, 1);
        p.drawRoundedRect(QRectF(18, 10, 3, 5), 1, 1);
        polyline(p, {{19.5, 15}, {19.5, 17}, {15, 19}});
        QPainterPath body;
        body.moveTo(5, 22);
        body.quadTo(12, 15, 19, 22);
        p.drawPath(body);
        break;
    }
    case SettingsIcon::Report: {
        QPolygonF oct;
        for (int i = 0; i < 8; ++i) {
            const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
            oct << QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
        }
        p.drawPolygon(oct);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        dot(p, {12, 16.5}, 1.3, color);
        break;
    }
    case SettingsIcon::Swap:
        p.drawLine(QPointF(4, 8), QPointF(19, 8));
        polyline(p, {{15, 4}, {19, 8}, {15, 12}});
        p.drawLine(QPointF(20, 16), QPointF(5, 16));
        polyline(p, {{9, 12}, {5, 16}, {9, 20}});
        break;
    case SettingsIcon::Edit: {
        QPainterPath pen;
        pen.moveTo(4, 20);
        pen.lineTo(4.5, 16);
        pen.lineTo(15.5, 5);
        pen.lineTo(19, 8.5);
        pen.lineTo(8, 19.5);
        pen.closeSubpath();
        p.drawPath(pen);
        p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
        break;
    }
    case SettingsIcon::GroupAdd: {
        p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        QPainterPath body;
        body.moveTo(2.5, 20);
        body.quadTo(9, 11, 15.5, 20);
        p.drawPath(body);
        p.drawLine(QPointF(19, 7), QPointF(19, 13));
        p.drawLine(QPointF(16, 10), QPointF(22, 10));
        break;
    }
    case SettingsIcon::QrCode:
        p.drawRect(QRectF(3.5, 3.5, 6.5, 6.5));
        p.drawRect(QRectF(14, 3.5, 6.5, 6.5));
        p.drawRect(QRectF(3.5, 14, 6.5, 6.5));
        dot(p, {6.75, 6.75}, 1.2, color);
        dot(p, {17.25, 6.75}, 1.2, color);
        dot(p, {6.75, 17.25}, 1.2, color);
        p.drawLine(QPointF(14, 14), QPointF(14, 16));
        p.drawLine(QPointF(17, 14), QPointF(20.5, 14));
        p.drawLine(QPointF(17, 17.5), QPointF(17, 20.5));
        p.drawLine(QPointF(20.5, 17.5), QPointF(20.5, 20.5));
        p.drawLine(QPointF(14, 20.5), QPointF(14, 19.5));
        break;
    case SettingsIcon::Copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        polyline(p, {{16, 5}, {16, 3.5}, {4, 3.5}, {4, 17}, {5.5, 17}});
        break;
    case SettingsIcon::Download:
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        polyline(p, {{7, 10}, {12, 15}, {17, 10}});
        polyline(p, {{4, 17}, {4, 20.5}, {20, 20.5}, {20, 17}});
        break;
    case SettingsIcon::Input:
        p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
        p.drawLine(QPointF(7, 9.5), QPointF(7, 14.5));
        dot(p, {11, 14.5}, 1, color);
        dot(p, {14.5, 14.5}, 1, color);
        dot(p, {18, 14.5}, 1, color);
        break;
    case SettingsIcon::Share:
        p.drawEllipse(QPointF(18, 5.5), 2.5, 2.5);
        p.drawEllipse(QPointF(6, 12), 2.5, 2.5);
        p.drawEllipse(QPointF(18, 18.5), 2.5, 2.5);
        p.drawLine(QPointF(8.2, 10.8), QPointF(15.8, 6.7));
        p.drawLine(QPointF(8.2, 13.2), QPointF(15.8, 17.3));
        break;
    case SettingsIcon::Badge:
        p.drawRoundedRect(QRectF(2.5, 6, 19, 14), 2, 2);
        p.drawRoundedRect(QRectF(9.5, 3, 5, 4.5), 1, 1);
        p.drawEllipse(QPointF(8.5, 12.5), 2, 2);
        p.drawLine(QPointF(5.5, 17.5), QPointF(11.5, 17.5));
        p.drawLine(QPointF(14, 11.5), QPointF(18.5, 11.5));
        p.drawLine(QPointF(14, 15), QPointF(18.5, 15));
        break;
    case SettingsIcon::Pin:
        p.drawRoundedRect(QRectF(2.5, 6.5, 19, 11), 2.5, 2.5);
        for (double x : {7.0, 12.0, 17.0}) dot(p, {x, 12}, 1.6, color);
        break;
    case SettingsIcon::Password:
        p.drawLine(QPointF(3, 19), QPointF(21, 19));
        for (double x : {5.5, 12.0, 18.5}) {
            p.drawLine(QPointF(x, 7), QPointF(x, 14));
            p.drawLine(QPointF(x - 3, 8.8), QPointF(x + 3, 12.2));
            p.drawLine(QPointF(x + 3, 8.8), QPointF(x - 3, 12.2));
        }
        break;
    case SettingsIcon::Info:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        dot(p, {12, 7.7}, 1.3, color);
        break;
    case SettingsIcon::Bulb: {
        QPainterPath bulb;
        bulb.moveTo(9, 17);
        bulb.lineTo(9, 14.5);
        bulb.cubicTo(6.5, 13, 5, 11, 5, 8.5);
        bulb.cubicTo(5, 4.7, 8.1, 2, 12, 2);
        bulb.cubicTo(15.9, 2, 19, 4.7, 19, 8.5);
        bulb.cubicTo(19, 11, 17.5, 13, 15, 14.5);
        bulb.lineTo(15, 17);
        bulb.closeSubpath();
        p.drawPath(bulb);
        p.drawLine(QPointF(9.5, 20.5), QPointF(14.5, 20.5));
        break;
    }
    default:
        break;
    }
}

}  // namespace

namespace settings_ui {

void paintIcon(QPainter &p, SettingsIcon icon, const QRectF &box, const QColor &color) {
    if (const auto shared = sharedIcon(icon)) {
        AppIcons::paint(p, *shared, box, color);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    drawOwn(p, icon, color);
    p.restore();
}

QPixmap iconPixmap(SettingsIcon icon, const QColor &color, int size, qreal devicePixelRatio) {
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintIcon(p, icon, QRectF(0, 0, size, size), color);
    return pm;
}

QIcon icon(SettingsIcon icon, const QColor &color, int size) {
    QIcon out;
    out.addPixmap(iconPixmap(icon, color, size, 1.0));
    out.addPixmap(iconPixmap(icon, color, size, 2.0));
    return out;
}

QLabel *label(const QString &text, int pixelSize, bool bold, const QColor &color, QWidget *parent, bool wrap) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name(QColor::HexArgb)));
    return l;
}

QLabel *iconLabel(SettingsIcon icon, const QColor &color, int size, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setPixmap(iconPixmap(icon, color, size, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(size, size);
    l->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return l;
}

SnackBar *showSnack(QWidget *anchor, const QString &text, SnackTone tone, std::chrono::milliseconds duration,
                    std::optional<SettingsIcon> leading) {
    const SnackBar::Kind kind = tone == SnackTone::Error     ? SnackBar::Kind::Error
                                : tone == SnackTone::Success ? SnackBar::Kind::Success
                                                             : SnackBar::Kind::Normal;
    SnackBar *bar = SnackBar::show(anchor, text, kind, duration);
    if (!bar) return nullptr;
    if (leading) {
        if (auto *row = qobject_cast<QHBoxLayout *>(bar->layout())) {
            row->setSpacing(10);
            row->insertWidget(0, iconLabel(*leading, Qt::white, 20, bar), 0, Qt::AlignVCenter);
        }
    }
    return bar;
}

QCoro::Task<std::optional<QString>> askPassword(QWidget *context, QString title, QString fieldLabel) {
    if (!context) co_return std::nullopt;
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("mvSwitchPasswordDialog"));
    auto *field = new LabeledTextField(fieldLabel, QString(), AppIcon::Lock, LabeledTextField::Tone::Light, panel);
    makeSecretField(field->lineEdit());
    panel->body()->addWidget(field);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *confirm = panel->addAction(QStringLiteral("Xác nhận"), DialogPanel::ActionStyle::Filled);
    confirm->setObjectName(QStringLiteral("mvSwitchPasswordConfirm"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(context, panel, options);
    QPointer<BottomSheetHost> guard(host);
    auto confirmNow = [guard, field] {
        if (guard) guard->finish(field->text().trimmed());
    };
    QObject::connect(cancel, &QPushButton::clicked, host, [guard] {
        if (guard) guard->dismiss();
    });
    QObject::connect(confirm, &QPushButton::clicked, host, confirmNow);
    QObject::connect(field, &LabeledTextField::submitted, host, confirmNow);
    field->lineEdit()->setFocus();
    const QVariant result = co_await host->result();
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}

}  // namespace settings_ui

using namespace settings_ui;

// --- SettingsTile -----------------------------------------------------------------------------

SettingsTile::SettingsTile(SettingsIcon icon, const QString &title, const QString &subtitle, const QColor &accent,
                           QWidget *parent)
    : QAbstractButton(parent), m_accent(accent), m_icon(new QLabel(this)), m_title(label(title, 15, true, Palette::onSurface, this)),
      m_subtitle(label(subtitle, 12, false, Palette::textMutedSettings, this)), m_trailingLabel(new QLabel(this)) {
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(title);
    m_icon->setFixedSize(40, 40);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setPixmap(iconPixmap(icon, accent, 22, devicePixelRatioF()));
    m_icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(cssRgba(accent, 0.12)));
    m_subtitle->setVisible(!subtitle.isEmpty());
    for (QLabel *l : {m_icon, m_title, m_subtitle, m_trailingLabel}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTrailingIcon(SettingsIcon::ChevronRight);
}

QString SettingsTile::title() const { return m_title->text(); }
QString SettingsTile::subtitle() const { return m_subtitle->text(); }

void SettingsTile::setTitle(const QString &title, const QColor &color) {
    m_title->setText(title);
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name()));
    setText(title);
    place();
    updateGeometry();
}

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

void SettingsTile::setTrailingIcon(SettingsIcon icon) {
    m_trailing = icon;
    m_trailingLabel->setFixedSize(20, 20);
    m_trailingLabel->setPixmap(iconPixmap(icon, icon == SettingsIcon::ChevronRight ? Palette::settingsChevron : m_accent,
                                          20, devicePixelRatioF()));
}

void SettingsTile::hideTrailingIcon() { m_trailingLabel->hide(); }

void SettingsTile::setBordered(bool bordered) {
    m_bordered = bordered;
    update();
}

int SettingsTile::heightForWidth(int w) const {
    const int textWidth = qMax(40, w - 16 - 40 - 14 - 20 - 28);
    int h = m_title->heightForWidth(textWidth);
    if (!m_subtitle->text().isEmpty()) h += 3 + m_subtitle->heightForWidth(textWidth);
    return qMax(68, h + 28);
}

QSize SettingsTile::sizeHint() const { return {320, heightForWidth(qMax(width(), 320))}; }

QSize SettingsTile::minimumSizeHint() const { return {200, 68}; }

void SettingsTile::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    place();
}

void SettingsTile::place() {
    const int left = 16;
    m_icon->move(left, (height() - 40) / 2);
    const int textX = left + 40 + 14;
    const int textWidth = qMax(40, width() - textX - 20 - 28);
    const int titleH = m_title->heightForWidth(textWidth);
    const bool withSub = !m_subtitle->text().isEmpty();
    const int subH = withSub ? m_subtitle->heightForWidth(textWidth) : 0;
    const int total = titleH + (withSub ? 3 + subH : 0);
    int y = (height() - total) / 2;
    m_title->setGeometry(textX, y, textWidth, titleH);
    y += titleH + 3;
    if (withSub) m_subtitle->setGeometry(textX, y, textWidth, subH);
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
        p.fillRect(rect(), Palette::translucent(Palette::shade, 12));
    }
}

// --- SectionHeader ----------------------------------------------------------------------------

SectionHeader::SectionHeader(SettingsIcon icon, const QString &title, const QColor &color, QWidget *parent)
    : QWidget(parent), m_title(label(title, 13, true, color, this, false)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);
    row->addWidget(iconLabel(icon, color, 18, this));
    QFont f = m_title->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    m_title->setFont(f);
    row->addWidget(m_title, 1);
}

QString SectionHeader::title() const { return m_title->text(); }

// --- BusyButton -------------------------------------------------------------------------------

BusyButton::BusyButton(const QString &text, const QString &loadingText, SettingsIcon icon, const QColor &color,
                       QWidget *parent)
    : PrimaryButton(text, color, parent), m_loadingText(loadingText), m_icon(icon) {}

void BusyButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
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
    int x = (width() - (textWidth + lead + gap)) / 2;
    const QRectF leadBox(x, (height() - lead) / 2.0, lead, lead);
    if (isLoading()) {
        const int start = int((Clock::nowMs() % 1000) * 360 / 1000);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(leadBox.adjusted(2, 2, -2, -2), -start * 16, 270 * 16);
    } else {
        paintIcon(p, m_icon, leadBox, Qt::white);
    }
    x += lead + gap;
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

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
    QPointer<ProgressCard> self(this);
    m_spin = Clock::periodic(std::chrono::milliseconds(50), [self] {
        if (self) self->update();
    });
}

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
    p.drawArc(QRectF(30, 30, 36, 36), -start * 16, 270 * 16);
}
