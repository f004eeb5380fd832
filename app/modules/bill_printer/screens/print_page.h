#pragma once

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class QColor;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// The navy bar of the print screens: a back arrow (named "printPageBack") that leaves `page`,
// the title, and room for actions at the right.
struct PrintPageBar {
    QWidget *bar = nullptr;
    QLabel *title = nullptr;
    QHBoxLayout *actions = nullptr;
};
PrintPageBar makePrintPageBar(QWidget *page, const QString &title);

// Opens `page` over the navigator of `context` (a window of its own without one).
void pushPrintPage(QWidget *context, QWidget *page, const QString &routeName);
// Leaves `page`: pops it off its navigator, or closes its window.
void leavePrintPage(QWidget *page);

// A centred dialog with `text` and two buttons; true only for `yesText`. The panel is named
// `name`, its buttons `name + "No"` and `name + "Yes"`.
QCoro::Task<bool> confirmPrintDialog(QPointer<QWidget> anchor, QString name, QString title, QString text, QString noText,
                                     QString yesText, bool danger);
// The connection failure dialog "Lỗi Kết Nối" with its one button "Đồng ý" (named
// "printErrorOk"); completes when it is closed.
QCoro::Task<> showPrintConnectionError(QPointer<QWidget> anchor, QString text);

// Sets the Material icon `iconName` (`size` px, in `colour`) left of `button`'s text, or, while
// `busy`, the button's spinner of that size in the icon's place beside the text.
void setPrintButtonIcon(QPushButton *button, const QString &iconName, const QColor &colour, int size, bool busy);
