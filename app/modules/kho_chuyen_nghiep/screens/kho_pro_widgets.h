#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <functional>

#include "core/utils/decimal.h"
#include "core/theme/kho_theme.h"

class QVBoxLayout;

// Small pieces the recipe and production screens share.
namespace kho_pro {

QString cssName(const QColor &colour);
QString money(Decimal amount);
// A colour at a share of its strength, as a style sheet writes it.
QString tint(const QColor &colour, double alpha);
QLabel *textLabel(const QString &text, const QString &style = {}, bool wrap = true);
// A white card with a light border and the given shadow (none when `shadow` is null).
QFrame *card(const QString &name, const QList<KhoTheme::Shadow> *shadow = &KhoTheme::cardShadow());
QPushButton *pillButton(const QString &text, QColor colour, bool filled, const QString &name = {});
// The pill's look from outlined (0) to filled (1), for a pick that eases between the two.
QString pillStyle(QColor colour, double filled);
// A row of a small violet icon and a bold navy title.
QWidget *sectionTitle(const QString &icon, const QString &title);
// A green floating message.
void showSuccess(QWidget *anchor, const QString &text);
void showError(QWidget *anchor, const QString &text);
void showGrey(QWidget *anchor, const QString &text);

}  // namespace kho_pro

#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace kho_pro {

// A centred dialog: the title, its lines (those in `redLines` in red), and "no" / "yes"
// buttons; true only for "yes", any other close is no. The panel is named `name`, its yes
// button `name + "Yes"`.
QCoro::Task<bool> confirmDialog(QPointer<QWidget> anchor, QString name, QString title, QStringList lines,
                                QStringList redLines, QString noText, QString yesText, QColor yesColour);

}  // namespace kho_pro
