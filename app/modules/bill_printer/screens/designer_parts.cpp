/*
 * Builds the widgets the designers have in common: the reset button, the section with stretched
 * rows and the save action. The save action is a stack of two pages, the button at index 0 and the
 * spinner at index 1. The visible page is also the only record that a save is running: setSaving
 * switches it, and isSaving reads it to turn away a second press. The pages must therefore be
 * added in that order.
 */
#include "modules/bill_printer/screens/designer_parts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "modules/bill_printer/screens/designer_controls.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/material_icon_view.h"

namespace {

// As large as the page it shows.
class FittedStack : public QStackedWidget {
public:
    FittedStack() {
        // Asks the surrounding layout to measure again after a page change; otherwise it would
        // keep the size of the page shown before.
        connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    }
    // A plain QStackedWidget asks for room for its largest page. An empty stack has no current
    // page and falls back to that.
    QSize sizeHint() const override { return currentWidget() ? currentWidget()->sizeHint() : QStackedWidget::sizeHint(); }
    QSize minimumSizeHint() const override {
        return currentWidget() ? currentWidget()->minimumSizeHint() : QStackedWidget::minimumSizeHint();
    }
};

}  // namespace

QPushButton *designerResetButton(const QString &text) {
    auto *b = new QPushButton(text);
    b->setObjectName(QStringLiteral("designerReset"));
    b->setIcon(MaterialIconView::icon(QStringLiteral("refresh"), Palette::danger, 18));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color:" THEME_DANGER "; background:white; border:1.5px solid " THEME_DANGER "; border-radius:10px;"
                                    " padding:11px; font-weight:600; " THEME_FONT(BODY) " }"));
    return b;
}

DesignerSection *fullWidthSection(const QString &icon, const QString &title, const QList<QWidget *> &children) {
    auto *section = new DesignerSection(icon, title, children);
    // DesignerSection adds its children aligned left. An empty alignment lets each one fill the
    // width of the card.
    for (QWidget *child : children) section->layout()->setAlignment(child, Qt::Alignment());
    return section;
}

bool DesignerSaveAction::isSaving() const { return stack->currentIndex() == 1; }

void DesignerSaveAction::setSaving(bool saving) { stack->setCurrentIndex(saving ? 1 : 0); }

DesignerSaveAction makeDesignerSaveAction(const QColor &accent, DesignerSaveLook look) {
    DesignerSaveAction action;
    action.stack = new FittedStack;
    action.stack->setObjectName(QStringLiteral("designerSaveAction"));
    action.stack->setStyleSheet(QStringLiteral("QStackedWidget { background:transparent; }"));
    action.button = new QPushButton(QStringLiteral("Lưu"));
    action.button->setObjectName(QStringLiteral("designerSave"));
    action.button->setIcon(MaterialIconView::icon(QStringLiteral("save"), accent, 18));
    action.button->setCursor(Qt::PointingHandCursor);
    action.button->setStyleSheet(QStringLiteral("QPushButton { color:%1; background:transparent; border:none; font-weight:700;"
                                                " " THEME_FONT(BODY) " padding:6px 6px; min-height:0px; }")
                                     .arg(accent.name()));
    // The first page added becomes the current one, so a new action starts with the button showing
    // and not saving.
    action.stack->addWidget(action.button);
    auto *spinnerBox = new QWidget;
    spinnerBox->setObjectName(QStringLiteral("designerSaving"));
    auto *spinnerRow = new QHBoxLayout(spinnerBox);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addWidget(new ClockSpinner(look.spinner, accent, nullptr, 2), 0, Qt::AlignCenter);
    action.stack->addWidget(spinnerBox);
    return action;
}
