/*
 * Builds the labels, fields, counters and error lines that staff dialogs are put together from;
 * the widgets come back without a parent, so the layout they are added to has to take them over.
 */
#include "screens/staff_form_parts.h"

#include <QLabel>
#include <QLineEdit>

#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace nhan_vien {

QLabel *text(const QString &value, int pixelSize, const QColor &colour, bool bold) {
    auto *l = new QLabel(value);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // HexArgb keeps the alpha of the colour, which the default form of name() leaves out.
    l->setStyleSheet(QStringLiteral("color:%1; %2 %3 background:transparent;")
                         .arg(colour.name(QColor::HexArgb), fontCss(pixelSize), bold ? QStringLiteral("font-weight:bold;") : QString()));
    return l;
}

BottomSheetHost::Options dialogOptions() {
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    o.dismissOnBackdrop = false;
    o.dialogWidth = 420;
    return o;
}

QLineEdit *dialogField(const QString &name, int maxLength) {
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    e->setStyleSheet(QStringLiteral("QLineEdit { min-height:40px; border:1px solid " THEME_BORDER "; border-radius:10px; padding:0 10px;"
                                    " " THEME_FONT(BODY) " background:white; }"));
    return e;
}

QLabel *lengthCounter(QLineEdit *field) {
    QLabel *c = text(QString(), TextSize::caption, Palette::textHint);
    c->setAlignment(Qt::AlignRight);
    const auto update = [c, field] { c->setText(QStringLiteral("%1/%2").arg(field->text().toUcs4().size()).arg(field->maxLength())); };
    // With the label as context the connection ends when the label goes, even if the field lives
    // on.
    QObject::connect(field, &QLineEdit::textChanged, c, update);
    // textChanged does not report text that is already there, so the first count is set by hand.
    update();
    return c;
}

QLabel *errorLine(const QString &name) {
    QLabel *l = text(QString(), TextSize::label, Palette::danger);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->hide();
    return l;
}

void setError(QLabel *line, const std::optional<QString> &message) {
    // No message both empties and hides the line, so an old error cannot show up again later.
    line->setText(message.value_or(QString()));
    line->setVisible(message.has_value());
}

}  // namespace nhan_vien
