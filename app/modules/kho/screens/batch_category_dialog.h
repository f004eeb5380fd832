#pragma once

#include <QStringList>

#include "shared/widgets/dialog_panel.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

// Moves the selected products to an existing category or a new one. Its host finishes with the
// chosen name, trimmed and not empty; "Cập nhật" with nothing chosen keeps it open.
class BatchCategoryDialog : public DialogPanel {
    Q_OBJECT
public:
    BatchCategoryDialog(int count, QStringList options, QWidget *parent = nullptr);

    QRadioButton *existingChoice() const { return m_existing; }
    QRadioButton *newChoice() const { return m_new; }
    QComboBox *optionsBox() const { return m_options; }
    QLineEdit *newField() const { return m_newName; }
    QPushButton *updateButton() const { return m_update; }
    QPushButton *cancelButton() const { return m_cancel; }
    // What "Cập nhật" would close with now (empty: it stays open).
    QString choice() const;

private:
    void refresh();

    QRadioButton *m_existing = nullptr;
    QRadioButton *m_new = nullptr;
    QComboBox *m_options = nullptr;
    QLineEdit *m_newName = nullptr;
    QPushButton *m_update = nullptr;
    QPushButton *m_cancel = nullptr;
};
