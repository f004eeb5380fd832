/*
 * Keeps what the supplier form needs between events: the supplier being edited, the chosen tags
 * and the widgets that change later. The remaining inputs are reached by name through field(). Tag
 * input goes through the private tag methods into m_tags, both save buttons lead to submit(), and
 * the result leaves through closed.
 */
#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/supplier_model.h"

class FlowLayout;
class KhoRepository;
class PrimaryButton;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The page that adds a supplier or edits one: contact, the kinds of goods as tags, payment and
// address. Emits closed(true) after a save, closed(false) from its close button.
class SupplierFormScreen : public QWidget {
    Q_OBJECT
public:
    SupplierFormScreen(ProviderContainer &container, std::optional<SupplierModel> supplier, QWidget *parent = nullptr);

    QLineEdit *field(const QString &name) const;
    QLineEdit *customTagField() const { return m_customTag; }
    QPushButton *addTagButton() const { return m_addTag; }
    QPushButton *saveTextButton() const { return m_saveText; }
    PrimaryButton *saveButton() const { return m_save; }
    QLabel *nameError() const { return m_nameError; }
    QStringList selectedTags() const { return m_tags; }
    bool isSaving() const { return m_saving; }

Q_SIGNALS:
    void closed(bool saved);

private:
    void addCustomTag(const QString &text);
    void toggleTag(const QString &tag);
    void rebuildChips();
    void setSaving(bool saving);
    QCoro::Task<> submit();

    // Held by reference, so the container has to outlive the form.
    ProviderContainer &m_container;
    // Empty when adding. When editing, its id picks the record to update.
    std::optional<SupplierModel> m_supplier;
    QStringList m_tags;
    QLineEdit *m_customTag = nullptr;
    QPushButton *m_addTag = nullptr;
    QPushButton *m_saveText = nullptr;
    PrimaryButton *m_save = nullptr;
    QLabel *m_nameError = nullptr;
    QWidget *m_chips = nullptr;
    FlowLayout *m_chipFlow = nullptr;
    // True from an accepted submit() until its answer; further calls return at once.
    bool m_saving = false;
};
