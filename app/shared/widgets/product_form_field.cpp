/*
 * Builds a column of label, bordered box and error line, with the glyph and the text entry side by
 * side inside the box. Text, label and hint calls go straight to the child widgets, which hold
 * that state. validate() passes the current text to the validator and writes its answer into the
 * error line, where error() reads it back. Nothing here reacts to typing, so that line keeps its
 * text until the next validate() or clearError().
 */
#include "shared/widgets/product_form_field.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/status_message.h"

ProductFormField::ProductFormField(const QString &label, const QString &glyph, const QColor &accent, QWidget *parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_edit(new QLineEdit(this)), m_error(new StatusMessage(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QFont lf = m_label->font();
    lf.setPixelSize(TextSize::label);
    lf.setWeight(QFont::DemiBold);
    m_label->setFont(lf);
    m_label->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT_MID "; background: transparent;"));
    column->addWidget(m_label);

    auto *box = new QWidget(this);
    // The style sheet below selects by this name, so its border goes to the box alone and not to
    // the widgets inside it.
    box->setObjectName(QStringLiteral("mvFormFieldBox"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(8);
    auto *icon = new QLabel(glyph, box);
    QFont gf = icon->font();
    gf.setPixelSize(TextSize::title);
    icon->setFont(gf);
    icon->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(accent.name()));
    row->addWidget(icon);
    m_edit->setFrame(false);
    m_edit->setMinimumHeight(46);
    QFont ef = m_edit->font();
    ef.setPixelSize(TextSize::bodyLarge);
    m_edit->setFont(ef);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: " THEME_NEUTRAL_INK_DEEP "; }"));
    row->addWidget(m_edit, 1);
    box->setStyleSheet(QStringLiteral("QWidget#mvFormFieldBox { background: " THEME_FORM_FIELD_FILL "; border: 1px solid " THEME_FORM_FIELD_BORDER "; "
                                      "border-radius: 12px; }"
                                      "QWidget#mvFormFieldBox[focused=\"true\"] { border: 2px solid %1; }")
                           .arg(accent.name()));
    column->addWidget(box);

    m_error->setColor(Palette::errorBright);
    m_error->setPixelSize(TextSize::small);
    column->addWidget(m_error);

    // The border follows the focus of the field inside it.
    struct FocusWatch : QObject {
        QWidget *box;
        // The box owns the filter, which therefore lives no longer than the widget it restyles.
        explicit FocusWatch(QWidget *b) : QObject(b), box(b) {}
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
                box->setProperty("focused", e->type() == QEvent::FocusIn);
                // A style sheet rule that tests a property is not evaluated again when the
                // property changes; dropping and reapplying the style makes the focused border
                // appear or go.
                box->style()->unpolish(box);
                box->style()->polish(box);
            }
            // The event is only observed: the entry still needs it to show its cursor and take
            // keys.
            return false;
        }
    };
    m_edit->installEventFilter(new FocusWatch(box));
}

QString ProductFormField::text() const { return m_edit->text(); }
void ProductFormField::setText(const QString &text) { m_edit->setText(text); }
QString ProductFormField::label() const { return m_label->text(); }
void ProductFormField::setLabel(const QString &label) { m_label->setText(label); }
void ProductFormField::setHint(const QString &hint) { m_edit->setPlaceholderText(hint); }

bool ProductFormField::validate() {
    // With no validator the answer is empty, which also wipes an error left from before.
    const QString error = m_validator ? m_validator(m_edit->text()) : QString();
    m_error->setText(error);
    return error.isEmpty();
}

QString ProductFormField::error() const { return m_error->text(); }
void ProductFormField::clearError() { m_error->setText(QString()); }

void ProductFormField::setNumeric(bool withDecimals) {
    // The hint only guides a touch keyboard; other characters can still come from a hardware
    // keyboard or setText(), so checking the entry stays with the validator.
    m_edit->setInputMethodHints(withDecimals ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
}
