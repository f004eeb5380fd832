#pragma once

#include <QColor>
#include <QPointer>

#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/create_store_result.h"
#include "core/services/session_data.h"
#include "core/services/store_membership.h"

#include "shared/widgets/sheet_panel.h"

class BottomSheetHost;
class ProviderContainer;
class LabeledTextField;
class PrimaryButton;

// What the create and join sheets share: on the white sheet panel, a gradient badge, title and
// line, one field with its error line and the primary button.
// The button and Enter in the field call submit() unless a submission is running.
class StoreSheetFrame : public SheetPanel {
    Q_OBJECT
public:
    struct Look {
        QString badgeIcon;
        QColor gradientFrom;
        QColor gradientTo;
        QString title;
        QString line;
        QString fieldLabel;
        QString fieldHint;
        QString fieldIcon;
        QString buttonText;
        QString buttonIcon;
    };

    LabeledTextField *field() const { return m_field; }
    PrimaryButton *submitButton() const { return m_button; }
    bool isBusy() const { return m_busy; }
    // The error line as shown: "❌ " and the message, or empty.
    QString errorText() const;
    // The host showing this sheet, while it is open.
    BottomSheetHost *host() const;
    bool stillShown() const;

protected:
    StoreSheetFrame(ProviderContainer &container, const Look &look, QWidget *parent);
    // The container of the root the sheet works for.
    ProviderContainer &container() const { return m_container; }

    virtual void submit() = 0;
    void setBusy(bool busy);
    void setError(const QString &message);  // empty clears it
    // Closes the sheet (no result).
    void closeSheet();

    // The first step of a submission: the field's trimmed text and the session it runs for; or
    // nothing, with `emptyError` (or the expired session) shown.
    struct Submission {
        QString text;
        SessionData session;
    };
    std::optional<Submission> beginSubmission(const QString &emptyError);
    // The last step: the membership the session moves to. A success gives `onSuccess`; an answer
    // naming a store the account already belongs to asks the password (titled `passwordTitle`)
    // and switches to it. Otherwise nothing, with the answer's message shown; nothing either
    // when the sheet went away meanwhile.
    QCoro::Task<std::optional<StoreMembership>> settleSubmission(CreateStoreResult result,
                                                                 std::optional<StoreMembership> onSuccess,
                                                                 QString passwordTitle, QString phone);

private:
    void trySubmit();

    ProviderContainer &m_container;
    LabeledTextField *m_field;
    PrimaryButton *m_button;
    bool m_busy = false;
};
