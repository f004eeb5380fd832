/*
 * Supplies the small building blocks of the recipe and production screens: colour texts, labels,
 * cards, pill buttons, floating messages and a yes/no dialog. The builders return new widgets
 * styled by style sheets, and the colour helpers feed those sheets. The dialog is assembled from
 * the same label and pill builders, then shown through BottomSheetHost, whose result the coroutine
 * awaits and turns into a bool.
 */
#include "modules/kho_chuyen_nghiep/screens/kho_pro_widgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/money_formatter.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/card_shadow.h"
#include "shared/widgets/fade_switch.h"
#include "shared/widgets/snack_bar.h"

namespace kho_pro {

// HexRgb leaves out the alpha: half-transparent red still gives "#ff0000". Where the strength
// matters, tint() is the one to use.
QString cssName(const QColor &colour) { return colour.name(QColor::HexRgb); }

QString money(Decimal amount) { return fmtMoney(amount); }

QString tint(const QColor &colour, double alpha) { return cssRgba(colour, alpha); }

// Plain text format matters because labels carry names from data: a name holding "<b>" is shown as
// typed instead of being read as markup.
QLabel *textLabel(const QString &text, const QString &style, bool wrap) {
    auto *l = new QLabel(text);
    l->setStyleSheet(style);
    l->setWordWrap(wrap);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QFrame *card(const QString &name, const QList<KhoTheme::Shadow> *shadow) {
    auto *f = new QFrame;
    f->setObjectName(name);
    // The #name selector keeps the border and white ground on this frame; without it the rules
    // would also reach the labels inside. `name` must therefore be usable as a style sheet
    // identifier.
    f->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid " THEME_STOCK_CARD_BORDER "; border-radius: 14px; }").arg(name));
    if (shadow) applyShadow(f, *shadow);
    return f;
}

// The ends and the way between share their outer size. Outlined has 6px padding plus a 1px border,
// filled has 7px and no border, so both are equally high. In between the border stays, and from
// 0.5 on the side padding is 13px, which with the border equals the filled pill's 14px.
QString pillStyle(QColor colour, double filled) {
    const QString c = cssName(colour);
    if (filled >= 1.0)
        return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                              " padding: 7px 14px; font-weight: 700; min-height: 0; }"
                              "QPushButton:disabled { background: " THEME_STOCK_DISABLED_FILL "; }")
            .arg(c);
    if (filled <= 0.0)
        return QStringLiteral("QPushButton { background: %2; color: %1; border: 1px solid %1; border-radius: 10px;"
                              " padding: 6px 12px; font-weight: 600; min-height: 0; }"
                              "QPushButton:disabled { color: " THEME_STOCK_DISABLED_TEXT "; border-color: " THEME_STOCK_DISABLED_BORDER "; }")
            .arg(c, tint(colour, 0.08));
    // On the way between the two: the ground fills from the pale tint and the ink turns white.
    const QColor full = colour;
    // The pale end uses the same 0.08 strength as the outlined style, so easing starts from the
    // colour already on screen.
    QColor pale = full;
    pale.setAlphaF(0.08);
    const QColor ground = mixColours(pale, full, filled);
    const QColor ink = mixColours(full, QColor(Qt::white), filled);
    // The first arg() fills %1 to %3 in one pass; the two that follow each take the lowest marker
    // left, so padding must come before weight.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                          " padding: 6px %4px; font-weight: %5; min-height: 0; }")
        .arg(cssRgba(ground, ground.alphaF()), ink.name(), c)
        .arg(filled < 0.5 ? 12 : 13)
        .arg(filled < 0.5 ? 600 : 700);
}

QPushButton *pillButton(const QString &text, QColor colour, bool filled, const QString &name) {
    auto *b = new QPushButton(text);
    if (!name.isEmpty()) b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(pillStyle(colour, filled ? 1.0 : 0.0));
    return b;
}

QWidget *sectionTitle(const QString &icon, const QString &title) {
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(2, 8, 2, 2);
    row->setSpacing(6);
    row->addWidget(textLabel(icon, QStringLiteral("color: " THEME_STOCK_ACCENT "; " THEME_FONT(BODY_LARGE)), false));
    row->addWidget(textLabel(title, QStringLiteral("color: " THEME_INK "; font-weight: 700; " THEME_FONT(BODY_LARGE))), 1);
    return w;
}

void showSuccess(QWidget *anchor, const QString &text) {
    SnackBar::Appearance a;
    a.background = Palette::gain;
    SnackBar::show(anchor, text, a, SnackBar::kDefaultDuration);
}

void showError(QWidget *anchor, const QString &text) { SnackBar::show(anchor, text, SnackBar::Kind::Error); }

void showGrey(QWidget *anchor, const QString &text) {
    SnackBar::Appearance a;
    a.background = Palette::stockMutedText;
    SnackBar::show(anchor, text, a, SnackBar::kDefaultDuration);
}

}  // namespace kho_pro

#include "shared/widgets/bottom_sheet_host.h"

namespace kho_pro {

// The parameters are taken by value because the coroutine is suspended while the dialog is open,
// by when the caller's own strings may be gone. If the anchor has already been destroyed, the
// answer is no and nothing is opened.
QCoro::Task<bool> confirmDialog(QPointer<QWidget> anchor, QString name, QString title, QStringList lines,
                                QStringList redLines, QString noText, QString yesText, QColor yesColour) {
    if (!anchor) co_return false;
    auto *dialog = new QFrame;
    dialog->setObjectName(name);
    dialog->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 16px; }").arg(name));
    auto *col = new QVBoxLayout(dialog);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(6);
    col->addWidget(textLabel(title, QStringLiteral(THEME_FONT_WEIGHTED(TITLE, STRONG) " color: " THEME_INK ";")));
    // Red is decided by the text, not by position: a line equal to any entry of `redLines` turns
    // red, so callers must pass exact copies.
    for (const QString &line : lines)
        col->addWidget(textLabel(line, redLines.contains(line) ? QStringLiteral("color: " THEME_DANGER ";")
                                                               : QStringLiteral("color: " THEME_TEXT_LABEL ";")));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *no = new QPushButton(noText);
    no->setObjectName(name + QStringLiteral("No"));
    no->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: " THEME_TEXT_LABEL "; border: none; padding: 8px 16px;"
                                     " font-weight: 600; }"));
    QPushButton *yes = pillButton(yesText, yesColour, true, name + QStringLiteral("Yes"));
    buttons->addWidget(no);
    buttons->addWidget(yes);
    col->addLayout(buttons);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(anchor, dialog, options);
    // With `host` as the context object, the connection ends when the host does, so the captured
    // pointer is not used after that.
    QObject::connect(no, &QPushButton::clicked, host, [host] { host->finish(false); });
    QObject::connect(yes, &QPushButton::clicked, host, [host] { host->finish(true); });
    // An invalid QVariant converts to false, so a close that carries no answer counts as no.
    const QVariant answer = co_await host->result();
    co_return answer.toBool();
}

}  // namespace kho_pro
