#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

#include "screens/settings_widgets.h"
#include "shared/widgets/sheet_panel.h"

class BusyButton;
class LabeledTextField;
class StatusMessage;

// Renames the shop as the dashboard and bills print it. The save action stores the trimmed name
// and completes once it is stored; a failure it throws is reported in the sheet.
class EditShopSheet : public SheetPanel {
    Q_OBJECT
public:
    using SaveAction = std::function<QCoro::Task<>(QString name)>;

    EditShopSheet(const QString &initialName, SaveAction save, QWidget *parent = nullptr);

    LabeledTextField *nameField() const { return m_name; }
    BusyButton *saveButton() const { return m_save; }
    QString noteText() const { return m_noteText; }
    QString errorText() const;
    bool isSaving() const { return m_saving; }

    QCoro::Task<> save();

private:
    void trySave();
    void setSaving(bool saving);
    bool stillShown() const;

    SaveAction m_action;
    bool m_saving = false;
    QString m_noteText;
    LabeledTextField *m_name;
    StatusMessage *m_error;
    BusyButton *m_save;
};

// Opens the sheet over the window of `context`, the field focused; answers it.
EditShopSheet *showEditShopSheet(QWidget *context, const QString &initialName, EditShopSheet::SaveAction save);
