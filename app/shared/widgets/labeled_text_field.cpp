/*
 * Builds a column of label, line edit and error line, and derives the edit's style sheet from two
 * inputs: the tone and whether there is error text. The constructor, setError() and setCodeStyle()
 * end in restyle(), which rewrites the whole look from that state. The text, echo mode and error
 * are kept in the child widgets and read back from them, so there is no second copy to keep in
 * step.
 */
#include "shared/widgets/labeled_text_field.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/status_message.h"

namespace {
// Ties the style sheet's selectors to this one edit; the name set in the constructor and the one
// restyle() fills in must be the same.
const char kEditName[] = "mvFieldEdit";
}  // namespace

LabeledTextField::LabeledTextField(const QString &label, const QString &hint, const QString &icon, Tone tone,
                                   QWidget *parent)
    : QWidget(parent), m_tone(tone), m_label(new QLabel(label, this)), m_edit(new QLineEdit(this)),
      m_error(new StatusMessage(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QFont lf = m_label->font();
    lf.setPixelSize(TextSize::label);
    lf.setWeight(QFont::DemiBold);
    m_label->setFont(lf);
    column->addWidget(m_label);

    m_edit->setObjectName(QLatin1String(kEditName));
    m_edit->setPlaceholderText(hint);
    m_edit->setMinimumHeight(50);
    QFont ef = m_edit->font();
    ef.setPixelSize(TextSize::bodyLarge);
    m_edit->setFont(ef);
    if (!icon.isEmpty()) {
        const QColor iconColor = tone == Tone::Dark ? Palette::translucent(Palette::white, 150) : Palette::placeholder;
        addIconAction(m_edit, icon, iconColor, 20);
    }
    column->addWidget(m_edit);

    m_error->setColor(tone == Tone::Dark ? Palette::errorOnDark : Palette::errorBright);
    m_error->setPixelSize(TextSize::label);
    column->addWidget(m_error);

    // Enter is passed on as a signal of the field itself, so callers need not reach for the inner
    // edit.
    connect(m_edit, &QLineEdit::returnPressed, this, &LabeledTextField::submitted);
    // Comes last because it reads the error line and styles the edit and label made above.
    restyle();
}

QString LabeledTextField::label() const { return m_label->text(); }
QString LabeledTextField::text() const { return m_edit->text(); }
void LabeledTextField::setText(const QString &text) { m_edit->setText(text); }

void LabeledTextField::setObscured(bool obscured) {
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

// Read from the edit's echo mode, so it stays right when someone changes the mode through
// lineEdit().
bool LabeledTextField::isObscured() const { return m_edit->echoMode() == QLineEdit::Password; }

QAction *LabeledTextField::addSuffixAction(const QIcon &icon, const QString &toolTip) {
    auto *action = m_edit->addAction(icon, QLineEdit::TrailingPosition);
    action->setToolTip(toolTip);
    return action;
}

// The text has to be stored before restyle(), which looks at the error line to choose the border.
// An empty text brings back the normal border.
void LabeledTextField::setError(const QString &text) {
    m_error->setText(text);
    m_edit->setProperty("error", !text.isEmpty());
    restyle();
}

QString LabeledTextField::error() const { return m_error->text(); }

void LabeledTextField::setCodeStyle() {
    m_code = true;
    QFont f = m_edit->font();
    f.setPixelSize(TextSize::headlineSmall);
    f.setBold(true);
    // Absolute spacing adds 3 pixels between letters whatever the font size.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    m_edit->setFont(f);
    restyle();
}

void LabeledTextField::restyle() {
    const bool dark = m_tone == Tone::Dark;
    const bool error = !m_error->text().isEmpty();
    const QString border = error ? (dark ? QStringLiteral(THEME_ERROR_ON_DARK) : QStringLiteral(THEME_ERROR_BRIGHT))
                                 : (dark ? QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.14)) : QStringLiteral(THEME_BORDER));
    // With an error the focused border keeps the error colour and only grows from 1 to 2 pixels,
    // so focus does not hide the error.
    const QString focus = error ? border : QStringLiteral(THEME_ACCENT);
    const QString fill = dark ? QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.07)) : QStringLiteral(THEME_FIELD_FILL_LIGHT);
    const QString text = dark ? QStringLiteral("white") : QStringLiteral(THEME_ON_SURFACE);
    // All six values go into one arg() call, which fills %1 to %6 in a single pass; %1 is used in
    // each of the three selectors.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit#%1 { background: %2; color: %3; border: 1px solid %4;"
                                         " border-radius: 12px; padding: 0 10px; lineedit-password-character: 8226; }"
                                         "QLineEdit#%1:focus { border: 2px solid %5; }"
                                         "QLineEdit#%1:disabled { color: %6; }")
                              .arg(QLatin1String(kEditName), fill, text, border, focus,
                                   dark ? QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.4)) : QStringLiteral(THEME_DISABLED_TEXT)));
    // The hint's colour goes through the palette, apart from the text colour in the style sheet.
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::PlaceholderText, dark ? Palette::translucent(Palette::white, 90) : Palette::placeholder);
    m_edit->setPalette(pal);
    m_label->setStyleSheet(dark ? QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.75) "; background: transparent;")
                                : QStringLiteral("color: " THEME_PRINTER_LABEL_TEXT "; background: transparent;"));
}
