#pragma once

#include <QColor>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QList>
#include <QWidget>
#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

#include "core/utils/async_tools.h"
#include "modules/bill_printer/screens/template_save_feedback.h"
#include "shared/widgets/snack_bar.h"

class QPushButton;

// Pieces the ticket and label designers share.

// The outlined red reset button at the foot of a designer's panel.
QPushButton *designerResetButton(const QString &text);
class DesignerSection;
// A section whose rows take its whole width (the rows of switches, sliders and chips).
DesignerSection *fullWidthSection(const QString &icon, const QString &title, const QList<QWidget *> &children);

// Stores the holder's template and tells how it went: the spinner is cleared on every way out
// while the designer is shown, a failed store write or device write is red, else `success`.
template <class Notifier>
QCoro::Task<> saveDesignerTemplate(QPointer<QWidget> designer, Notifier *notifier, std::function<void()> clearSaving,
                                   QString success) {
    std::optional<TemplateSaveResult> result;
    std::exception_ptr failure;
    try {
        result = co_await notifier->save();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!designer) co_return;
    clearSaving();
    if (failure) {
        showTemplateSaveFailure(designer, failure);
        co_return;
    }
    if (showTemplateStoreFailure(designer, *result)) co_return;
    SnackBar::Appearance look;
    look.background = QColor(0x0F, 0x17, 0x2A);
    SnackBar::show(designer, success, look, std::chrono::milliseconds(2000));
}

// A reset stores the defaults at once and says nothing unless a write failed.
template <class Notifier>
QCoro::Task<> resetDesignerTemplate(QPointer<QWidget> anchor, Notifier *notifier) {
    try {
        const TemplateSaveResult result = co_await notifier->reset();
        if (anchor) showTemplateStoreFailure(anchor, result);
    } catch (...) {
        if (anchor) showTemplateSaveFailure(anchor, std::current_exception());
    }
}

// The designer's one action: "Lưu" in its accent, or a small spinner while saving.
struct DesignerSaveAction {
    QStackedWidget *stack = nullptr;
    QPushButton *button = nullptr;

    bool isSaving() const;
    void setSaving(bool saving);
    // Stores the holder's template behind the spinner; a press while a save runs starts none.
    template <class Notifier>
    void save(QWidget *designer, Notifier *notifier, const QString &success) {
        if (isSaving()) return;
        setSaving(true);
        const QPointer<QStackedWidget> shown(stack);
        detach(saveDesignerTemplate(QPointer<QWidget>(designer), notifier,
                                    [shown] {
                                        if (shown) DesignerSaveAction{shown, nullptr}.setSaving(false);
                                    },
                                    success),
               QStringLiteral("printer"));
    }
};
DesignerSaveAction makeDesignerSaveAction(const QColor &accent);
