/*
 * Supplies the frame the print screens share: a title bar, the way into and out of a page, two
 * centred dialogs and a button icon helper. pushPrintPage and leavePrintPage mirror each other,
 * using the navigator where there is one and a plain window otherwise, and the bar's back arrow
 * calls the latter. The dialogs are coroutines that build a panel, open it in a BottomSheetHost
 * and wait for the host's result, which their buttons settle.
 */
#include "modules/bill_printer/screens/print_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/widgets/app_navigator.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

// The bar is returned without a parent, so the caller has to place it in a layout. Widgets added
// to `actions` end up right of the title, which takes all the spare width.
PrintPageBar makePrintPageBar(QWidget *page, const QString &title) {
    PrintPageBar out;
    out.bar = new QWidget;
    out.bar->setObjectName(QStringLiteral("printPageBar"));
    out.bar->setAttribute(Qt::WA_StyledBackground);
    out.bar->setStyleSheet(QStringLiteral("#printPageBar { background:" THEME_INK "; }"));
    auto *row = new QHBoxLayout(out.bar);
    row->setContentsMargins(6, 6, 10, 6);
    row->setSpacing(6);
    auto *back = new QPushButton(QStringLiteral("←"));
    back->setObjectName(QStringLiteral("printPageBack"));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QPushButton { color:white; background:transparent; border:none; " THEME_FONT(TITLE_LARGE) ""
                                       " font-weight:700; padding:6px 10px; }"));
    // `page` is the connection's context, so the captured pointer cannot be used after the page is
    // destroyed, even if the bar outlives it.
    QObject::connect(back, &QPushButton::clicked, page, [page] { leavePrintPage(page); });
    row->addWidget(back);
    out.title = new QLabel(title);
    out.title->setObjectName(QStringLiteral("printPageTitle"));
    out.title->setStyleSheet(QStringLiteral("color:white; " THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG)));
    row->addWidget(out.title, 1);
    out.actions = new QHBoxLayout;
    out.actions->setSpacing(6);
    row->addLayout(out.actions);
    return out;
}

void pushPrintPage(QWidget *context, QWidget *page, const QString &routeName) {
    if (AppNavigator *nav = context ? AppNavigator::of(context) : nullptr) {
        nav->pushPage(page, routeName);
        return;
    }
    // Without a navigator no one else owns the page, so closing its window has to delete it.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(context && context->window() ? context->window()->size() : QSize(900, 700));
    page->show();
}

void leavePrintPage(QWidget *page) {
    // A pop takes the top page, so `page` must be the current one, and the last page is not
    // popped. With a count of 1 the whole window is closed instead.
    if (AppNavigator *nav = AppNavigator::of(page); nav && nav->currentPage() == page && nav->count() > 1) {
        nav->pop();
        return;
    }
    page->window()->close();
}

// The texts are taken by value because the coroutine is suspended while the dialog is open and
// references to a caller's temporaries would dangle.
QCoro::Task<bool> confirmPrintDialog(QPointer<QWidget> anchor, QString name, QString title, QString text, QString noText,
                                     QString yesText, bool danger) {
    if (!anchor) co_return false;
    auto *panel = new DialogPanel(title);
    panel->setObjectName(name);
    panel->addParagraph(text);
    QPushButton *no = panel->addAction(noText);
    no->setObjectName(name + QStringLiteral("No"));
    QPushButton *yes = panel->addAction(yesText);
    yes->setObjectName(name + QStringLiteral("Yes"));
    if (danger) yes->setStyleSheet(QStringLiteral("QPushButton { color:" THEME_DANGER "; font-weight:700; }"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(anchor, panel, options);
    QObject::connect(no, &QPushButton::clicked, host, [host] { host->finish(false); });
    QObject::connect(yes, &QPushButton::clicked, host, [host] { host->finish(true); });
    // The answer is true after the yes button's finish(true); an invalid or null QVariant also
    // converts to false, so an absent answer reads as a refusal.
    const QVariant answer = co_await host->result();
    co_return answer.toBool();
}

QCoro::Task<> showPrintConnectionError(QPointer<QWidget> anchor, QString text) {
    if (!anchor) co_return;
    auto *panel = new DialogPanel(QStringLiteral("Lỗi Kết Nối"));
    panel->setObjectName(QStringLiteral("printErrorDialog"));
    panel->addParagraph(text)->setObjectName(QStringLiteral("printErrorText"));
    QPushButton *ok = panel->addAction(QStringLiteral("Đồng ý"));
    ok->setObjectName(QStringLiteral("printErrorOk"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(anchor, panel, options);
    QObject::connect(ok, &QPushButton::clicked, host, [host] { host->dismiss(); });
    co_await host->result();
}

// While busy the icon is left alone because the spinner is asked to take its place. Calling again
// with `busy` false sets the icon afresh, so callers repeat the call with the same name, colour
// and size when the work ends.
void setPrintButtonIcon(QPushButton *button, const QString &iconName, const QColor &colour, int size, bool busy) {
    button->setIconSize(QSize(size, size));
    if (!busy) button->setIcon(MaterialIconView::icon(iconName, colour, size));
    ButtonSpinner::setBusy(button, busy, colour, size, ButtonSpinner::Place::Icon);
}
