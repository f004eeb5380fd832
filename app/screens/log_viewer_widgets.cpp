/*
 * Draws the parts the log viewer is made of: a card for one log row, a button that looks like an
 * input field, and a restyled combo box. A card reads its JSON row in the constructor, builds a
 * summary and a hidden details part, and afterwards a left click only shows or hides that part.
 * The button and the combo box paint their own icons and hold no filter state beyond the text or
 * items Qt keeps for them.
 */
#include "screens/log_viewer_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/log_viewer_model.h"
#include "screens/screen_style.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/module_tile.h"

using namespace std::chrono_literals;

namespace {

// The tag's icon in the level's colour on a 10 % tint of it.
class TagBadge : public QWidget {
public:
    TagBadge(QString icon, QColor color, QWidget *parent) : QWidget(parent), m_icon(std::move(icon)), m_color(color) {
        setFixedSize(40, 40);
        // Reads the member because the parameter has been moved from and may be empty by now.
        setProperty("iconName", m_icon);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = m_color;
        tint.setAlphaF(0.10);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(rect());
        // A margin of 10 pixels on each side centres the 20 pixel icon in the 40 pixel circle. The
        // tint was made on a copy, so m_color is still at full strength here.
        MaterialIcons::paint(p, m_icon, QRectF(10, 10, 20, 20), m_color);
    }

private:
    QString m_icon;
    QColor m_color;
};

QLabel *logLabel(const QString &text, int px, bool bold, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    // Without this, QLabel guesses the format and could render a log message containing markup as
    // rich text instead of showing it as written.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return l;
}

}  // namespace

LogViewerCard::LogViewerCard(const QJsonObject &row, QWidget *parent) : QFrame(parent), m_row(row) {
    setObjectName(QStringLiteral("mvLogCard"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QFrame#mvLogCard { background: white; border: 1px solid " THEME_LOG_CARD_BORDER "; border-radius: 12px; }"));

    const QJsonValue level = row.value(QStringLiteral("level"));
    const QColor color = LogViewerModel::levelColor(level);
    const QJsonValue staff = row.value(QStringLiteral("staff_name"));
    // A null, missing or non-string name falls back to this text. An empty string still counts as
    // a name and leaves the label blank.
    const QString staffName = staff.isString() ? staff.toString() : QStringLiteral("Hệ thống");

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new TagBadge(LogViewerModel::iconForTag(row.value(QStringLiteral("tag"))), color, this), 0,
                   Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    m_staff = logLabel(staffName, 15, true, Palette::onSurface, this);
    heading->addWidget(m_staff);
    m_level = logLabel(LogViewerModel::translatedLevel(level), 11, true, color, this);
    // This replaces the whole style sheet set by logLabel, so the text colour has to be repeated.
    m_level->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                               .arg(color.name(), cssRgba(color, 0.12)));
    heading->addWidget(m_level);
    heading->addStretch(1);
    texts->addLayout(heading);
    m_message = logLabel(row.value(QStringLiteral("message")).toString(), 14, false, Palette::textDarkGrey, this);
    m_message->setWordWrap(true);
    texts->addWidget(m_message);
    m_time = logLabel(LogViewerModel::cardTime(row.value(QStringLiteral("created_at"))), 12, false, Palette::greyText, this);
    texts->addWidget(m_time);
    top->addLayout(texts, 1);
    column->addLayout(top);

    m_expandedPart = new QWidget(this);
    auto *more = new QVBoxLayout(m_expandedPart);
    // The left margin of 52 is the 40 pixel badge plus the 12 pixel spacing of the top row, which
    // lines the details up with the message text.
    more->setContentsMargins(52, 4, 0, 0);
    more->setSpacing(6);
    const QJsonValue details = row.value(QStringLiteral("details"));
    // Creates either m_details or m_noDetails, not both; details that are null, not a string or
    // empty take the second branch.
    if (details.isString() && !details.toString().isEmpty()) {
        more->addWidget(logLabel(QStringLiteral("Chi tiết kỹ thuật (Technical Details):"), 13, true, Palette::errorDark, m_expandedPart));
        m_details = new QPlainTextEdit(m_expandedPart);
        m_details->setReadOnly(true);
        m_details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_details->setPlainText(details.toString());
        m_details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(TextSize::small);
        m_details->setFont(mono);
        m_details->setStyleSheet(QStringLiteral("QPlainTextEdit { background: " THEME_DISABLED_ON_FILL "; color: " THEME_LOG_DETAIL_TEXT "; border: none;"
                                                " border-radius: 8px; padding: 6px; }"));
        // Counts one line more than there are newlines and keeps the result between 2 and 12. Text
        // without a newline gets 2 lines, seven newlines give 8, and forty give 12 with the rest
        // reached by scrolling. Wrapped lines are not counted, so one long line can scroll too.
        const int lines = qBound(2, int(details.toString().count(QLatin1Char('\n'))) + 1, 12);
        m_details->setFixedHeight(lines * (QFontMetrics(mono).lineSpacing()) + 24);
        more->addWidget(m_details);
    } else {
        m_noDetails = logLabel(QStringLiteral("Không có thông tin kỹ thuật bổ sung."), 13, false, Palette::greyText, m_expandedPart);
        more->addWidget(m_noDetails);
    }
    column->addWidget(m_expandedPart);
    m_expandedPart->hide();
}

void LogViewerCard::setExpanded(bool expanded) {
    m_expanded = expanded;
    m_expandedPart->setVisible(expanded);
}

QString LogViewerCard::staffText() const { return m_staff->text(); }
QString LogViewerCard::levelText() const { return m_level->text(); }
QString LogViewerCard::messageText() const { return m_message->text(); }
QString LogViewerCard::timeText() const { return m_time->text(); }

void LogViewerCard::mouseReleaseEvent(QMouseEvent *event) {
    // A press that is dragged off the card and released outside does not toggle it, just as with a
    // button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) setExpanded(!m_expanded);
    QFrame::mouseReleaseEvent(event);
}

LogViewerPickerField::LogViewerPickerField(QString icon, QWidget *parent) : QAbstractButton(parent), m_icon(std::move(icon)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    f.setPixelSize(TextSize::body);
    setFont(f);
}

QSize LogViewerPickerField::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 60, 44}; }

void LogViewerPickerField::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    p.setPen(QPen(focused ? Palette::ink : Palette::border, focused ? 2 : 1));
    p.setBrush(isDown() ? Palette::quietFill : QColor(Qt::white));
    // Half the pen width, 1 for the 2 pixel focus border and 0.5 for the normal one, so the stroke
    // is not clipped at the widget's edge.
    const qreal inset = focused ? 1 : 0.5;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 10, 10);
    MaterialIcons::paint(p, m_icon, QRectF(width() - 32, (height() - 20) / 2.0, 20, 20), Palette::ink);
    p.setPen(Palette::onSurface);
    p.setFont(font());
    // The text keeps 12 pixels free on the left and 36 on the right for the icon. In a field 200
    // wide it ends at 164 and the icon spans 168 to 188; longer text is elided.
    p.drawText(QRect(12, 0, width() - 48, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, width() - 48));
}

LogViewerDropdown::LogViewerDropdown(QWidget *parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With the size policy above, the width hint comes from this count of characters and not from
    // the longest entry, so a long staff name cannot widen the filter form.
    setMinimumContentsLength(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral(
        "QComboBox { background: white; color: " THEME_ON_SURFACE "; border: 1px solid " THEME_BORDER "; border-radius: 10px;"
        " padding: 4px 36px 4px 12px; " THEME_FONT(BODY) " }"
        "QComboBox:focus { border: 2px solid " THEME_INK "; }"
        "QComboBox::drop-down { border: none; width: 32px; }"
        "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
        "QComboBox QAbstractItemView { background: white; color: " THEME_ON_SURFACE "; selection-background-color: " THEME_ON_PRIMARY_SUBTLE ";"
        " selection-color: " THEME_INK "; }"));
}

void LogViewerDropdown::paintEvent(QPaintEvent *event) {
    // The base class paints first, or its background would cover the icon. The style sheet removes
    // Qt's own arrow and pads the right side by 36 pixels, which is where this one begins.
    QComboBox::paintEvent(event);
    QPainter p(this);
    MaterialIcons::paint(p, QStringLiteral("expand_more"), QRectF(width() - 36, (height() - 24) / 2.0, 24, 24), Palette::ink);
}

