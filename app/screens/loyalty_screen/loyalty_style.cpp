/*
 * Builds the small widgets of the loyalty screens and styles each through a style sheet string.
 * The text helpers funnel into coloredText, which sets colour, size and weight in one sheet; the
 * tiles and empty views are assembled from those labels. Form fields share fieldStyle, and
 * floatingLabel adds the caption that appears once a field holds text. The widgets handed back
 * have no parent, so the caller must put them in a layout or parent them.
 */
#include "screens/loyalty_screen/loyalty_style.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/clock_spinner.h"
#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace loyaltystyle {

// The alpha comes first, as #AARRGGBB, which is the order style sheets read; a plain #RRGGBB would
// lose the translucency tintedSquare and emptyState rely on.
QString css(const QColor &c) { return c.name(QColor::HexArgb); }

QLabel *iconLabel(const QString &glyph, int px) {
    auto *l = new QLabel(glyph);
    l->setStyleSheet(fontCss(px) + QStringLiteral(" background: transparent;"));
    return l;
}

// Weight is either 700 or 400. The sheet has no selector, so callers may append further
// declarations to it, as emptyState does.
QLabel *coloredText(const QString &text, const QColor &color, int px, bool bold) {
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: %1; %2 background: transparent;").arg(css(color), fontCss(px, bold ? 700 : 400)));
    return l;
}

QLabel *boldText(const QString &text, int px) { return coloredText(text, Palette::onSurface, px, true); }
QLabel *secondaryText(const QString &text, int px) { return coloredText(text, Palette::greyText, px); }

QLabel *centred(const QString &text, int px, const QColor &color, bool bold) {
    QLabel *l = coloredText(text, color, px, bold);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QWidget *centredSpinner(int diameter) {
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("loyaltySpinner"));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 16, 0, 16);
    column->addWidget(new ClockSpinner(diameter, Palette::loyaltyAccent), 0, Qt::AlignCenter);
    return holder;
}

// The selector replaces every %1. The error rule stands after the focus rule because both are
// equally specific: with error="true" set, a focused field keeps the error outline. A change of
// that property shows only once the style is polished again.
QString fieldStyle(const QString &selector) {
    return QStringLiteral("%1 { background: " THEME_LOYALTY_FIELD_FILL "; border: 1px solid " THEME_LOYALTY_FIELD_BORDER "; border-radius: 10px; padding: 8px 10px;"
                          " " THEME_FONT(BODY) " } %1:focus { border: 2px solid " THEME_LOYALTY_ACCENT "; }"
                          " %1[error=\"true\"] { border: 2px solid " THEME_ERROR "; }")
        .arg(selector);
}

QLineEdit *formField(const QString &placeholder) {
    auto *f = new QLineEdit;
    f->setPlaceholderText(placeholder);
    f->setAccessibleName(placeholder);
    f->setMinimumHeight(42);
    f->setStyleSheet(fieldStyle(QStringLiteral("QLineEdit")));
    return f;
}

namespace {

// The label that stays once the field holds text, small at the top of the field.
QLabel *floatingLabel(QWidget *field, const QString &label, int left) {
    // The tag is a child of the field but in no layout, so it has to be sized and placed by hand.
    // Mouse events pass through it, otherwise a click on the caption would not reach the field.
    auto *tag = new QLabel(label, field);
    tag->setObjectName(QStringLiteral("fieldLabel"));
    tag->setAttribute(Qt::WA_TransparentForMouseEvents);
    tag->setStyleSheet(QStringLiteral("color: " THEME_LOYALTY_ACCENT "; " THEME_FONT(CAPTION) " background: transparent; border: none; padding: 0;"));
    tag->adjustSize();
    tag->move(left, 4);
    tag->hide();
    return tag;
}

}  // namespace

QLineEdit *labelledField(const QString &label, const QString &icon) {
    QLineEdit *f = formField(label);
    f->setMinimumHeight(52);
    f->addAction(MaterialIconView::icon(icon, Palette::loyaltyAccent, 20), QLineEdit::LeadingPosition);
    // Starts 40 px in, to clear the leading icon.
    QLabel *tag = floatingLabel(f, label, 40);
    // Filled text gets a 12 px top margin to sit below the caption; an emptied field drops it, so
    // the placeholder is centred again. textChanged also fires for setText, so prefilled values
    // are covered.
    const auto follow = [f, tag](const QString &text) {
        tag->setVisible(!text.isEmpty());
        f->setTextMargins(0, text.isEmpty() ? 0 : 12, 0, 0);
    };
    QObject::connect(f, &QLineEdit::textChanged, tag, follow);
    return f;
}

void keepLabel(QPlainTextEdit *field, const QString &label) {
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    QLabel *tag = floatingLabel(field, label, 12);
    // The caption starts hidden and reacts only to changes, so call keepLabel before putting text
    // into the field.
    QObject::connect(field, &QPlainTextEdit::textChanged, tag, [field, tag] {
        const bool filled = !field->toPlainText().isEmpty();
        tag->setVisible(filled);
        // The text moves down under the label.
        field->document()->setDocumentMargin(filled ? 10 : 4);
    });
}

QPushButton *filledButton(const QString &text, const QColor &color) {
    auto *b = new QPushButton(text);
    b->setMinimumHeight(52);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                    " " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " padding: 0 16px; }"
                                    " QPushButton:disabled { background: " THEME_SIDEBAR_GREY "; }")
                         .arg(css(color)));
    return b;
}

QPushButton *outlinedButton(const QString &text, const QColor &color) {
    auto *b = new QPushButton(text);
    b->setMinimumHeight(52);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1.5px solid %1; border-radius: 12px;"
                                    " " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " padding: 0 16px; }")
                         .arg(css(color)));
    return b;
}

QString initialOf(const QString &name) { return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(); }

// Radius and font follow the size in whole pixels: 48 px gives a radius of 12 and a font of 48 * 2
// / 5 = 19 px.
QLabel *avatar(const QString &name, int px, const QColor &from, const QColor &to) {
    auto *l = new QLabel(initialOf(name));
    l->setObjectName(QStringLiteral("avatar"));
    l->setFixedSize(px, px);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); color: white;"
                                    " border-radius: %3px; %4")
                         .arg(css(from), css(to))
                         .arg(px / 4)
                         .arg(fontCss(px * 2 / 5, 800)));
    return l;
}

// Stacked as glyph, value, label, which is not the order of the parameters. QLabel is a QFrame, so
// the tile's rule matches the labels too; their own transparent background keeps them from
// painting it.
QFrame *infoTile(const QString &label, const QString &value, const QString &glyph) {
    auto *tile = new QFrame;
    tile->setStyleSheet(QStringLiteral("QFrame { background: " THEME_LOYALTY_FIELD_FILL "; border-radius: 12px; }"));
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(8, 10, 8, 10);
    v->setSpacing(2);
    v->addWidget(centred(glyph, TextSize::titleLarge));
    v->addWidget(centred(value, TextSize::bodyLarge, Palette::onSurface, true));
    v->addWidget(centred(label, TextSize::caption));
    return tile;
}

QLabel *tintedSquare(const QString &glyph, const QColor &color, int px) {
    auto *l = new QLabel(glyph);
    l->setFixedSize(px, px);
    l->setAlignment(Qt::AlignCenter);
    // Only the copy is made 12% opaque; the glyph keeps the full colour. At 40 px the radius is 10
    // and the font 20 px.
    QColor tint = color;
    tint.setAlphaF(0.12);
    l->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; %4")
                         .arg(css(tint), css(color))
                         .arg(px / 4)
                         .arg(fontCss(px / 2, 800)));
    return l;
}

QWidget *emptyState(const QString &glyph, const QString &text) {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("emptyState"));
    auto *v = new QVBoxLayout(box);
    // Equal stretches above and below keep the icon and text in the vertical middle of whatever
    // height the box gets.
    v->addStretch();
    QColor faint = Palette::greyText;
    faint.setAlphaF(0.3);
    QLabel *icon = centred(glyph, TextSize::giant, faint);
    icon->setStyleSheet(icon->styleSheet() + QStringLiteral(" color: %1;").arg(css(faint)));
    v->addWidget(icon);
    QLabel *label = centred(text, TextSize::bodyLarge, Palette::greyText, false);
    label->setObjectName(QStringLiteral("emptyText"));
    // Appended last, so it overrides the weight 400 that centred asked for.
    label->setStyleSheet(label->styleSheet() + QStringLiteral(" font-weight: 600;"));
    label->setWordWrap(true);
    v->addWidget(label);
    v->addStretch();
    return box;
}

}  // namespace loyaltystyle
