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
#include "core/theme/palette.h"

class QPushButton;

// Pieces the designers share.

// The outlined red reset button at the foot of a designer's panel.
QPushButton *designerResetButton(const QString &text);
class DesignerSection;
// A section whose rows take its whole width (the rows of switches, sliders and chips).
DesignerSection *fullWidthSection(const QString &icon, const QString &title, const QList<QWidget *> &children);

// Runs `store` and tells how it went: the spinner is cleared on every way out while the designer
// is shown, a failed device write is the red "Lưu thất bại: …", any result is for `tell`.
template <class Result>
QCoro::Task<> saveBehindSpinner(QPointer<QWidget> designer, std::function<void()> clearSaving,
                                std::function<QCoro::Task<Result>()> store,
                                std::function<void(QWidget *designer, const Result &result)> tell) {
    std::optional<Result> result;
    std::exception_ptr failure;
    try {
        result = co_await store();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!designer) co_return;
    clearSaving();
    if (failure) {
        showTemplateSaveFailure(designer, failure);
        co_return;
    }
    tell(designer, *result);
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

// How the action sits in its header: a plain item of the white header, closing up around its
// spinner while saving; the receipt's spinner is larger.
struct DesignerSaveLook {
    int spinner = 18;
};

// The designer's one action: "Lưu" in its accent, or a small spinner while saving.
struct DesignerSaveAction {
    QStackedWidget *stack = nullptr;
    QPushButton *button = nullptr;

    bool isSaving() const;
    void setSaving(bool saving);
    // Runs `store` behind the spinner; a press while a save runs starts none.
    template <class Result>
    void run(QWidget *designer, std::function<QCoro::Task<Result>()> store,
             std::function<void(QWidget *designer, const Result &result)> tell) {
        if (isSaving()) return;
        setSaving(true);
        const QPointer<QStackedWidget> shown(stack);
        detach(saveBehindSpinner<Result>(QPointer<QWidget>(designer),
                                         [shown] {
                                             if (shown) DesignerSaveAction{shown, nullptr}.setSaving(false);
                                         },
                                         std::move(store), std::move(tell)),
               QStringLiteral("printer"));
    }
    // Stores the holder's template: a failed store write is red, else `success`.
    template <class Notifier>
    void save(QWidget *designer, Notifier *notifier, const QString &success) {
        run<TemplateSaveResult>(designer, [notifier] { return notifier->save(); },
                                [success](QWidget *shown, const TemplateSaveResult &result) {
                                    if (showTemplateStoreFailure(shown, result)) return;
                                    SnackBar::Appearance look;
                                    look.background = Palette::designerDark;
                                    SnackBar::show(shown, success, look, std::chrono::milliseconds(2000));
                                });
    }
};
DesignerSaveAction makeDesignerSaveAction(const QColor &accent, DesignerSaveLook look = {});
