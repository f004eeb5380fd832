/*
 * Holds the state of one role while it is edited. The role and the list passed in stay as they
 * came, while icon, colour and modules are working copies that reach the server through save().
 * The public getters read that live state, saved or not.
 */
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/models/store_role.h"
#include "shared/widgets/sheet_panel.h"

class ProviderContainer;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

// Creates a store role or edits one: name (recognised against the canonical roles, the store's
// other roles and the F&B suggestions), icon, colour and modules.
class RoleEditSheet : public SheetPanel {
    Q_OBJECT
public:
    static RoleEditSheet *open(QWidget *anchor, ProviderContainer &container, QString storeId, std::optional<StoreRole> role,
                               QList<StoreRole> roles, std::function<void()> onSaved);
    RoleEditSheet(ProviderContainer &container, QString storeId, std::optional<StoreRole> role, QList<StoreRole> roles,
                  std::function<void()> onSaved);

    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QString recognitionText() const;
    QString errorText() const;
    QString icon() const { return m_icon; }
    QColor color() const { return m_color; }
    QStringList modules() const { return m_modules; }
    QSlider *lightnessSlider() const { return m_lit; }
    void applySuggestion(int index);

private:
    void render();
    void renderSuggestions();
    void renderRecognition();
    void renderIcons();
    void renderModules();
    void updateSave();
    void takeSliders();
    void onSlider();
    std::optional<StoreRole> duplicate(const QString &name) const;
    void save();

    // Held by reference, so the container has to outlive the sheet.
    ProviderContainer &m_container;
    QString m_storeId;
    // Empty while a new role is created; decides between creating and updating in save().
    std::optional<StoreRole> m_role;
    QList<StoreRole> m_roles;
    std::function<void()> m_onSaved;
    QLineEdit *m_name = nullptr;
    QString m_icon = QStringLiteral("badge");
    QColor m_color{0x1C, 0x21, 0x51};
    QStringList m_modules;
    // Index into roleSuggestions(). Once set it is replaced but not cleared, so the advice
    // outlasts further typing.
    std::optional<int> m_suggestion;
    QString m_error;
    // True from the start of a save until its result is handled.
    bool m_saving = false;
    QVBoxLayout *m_suggestions = nullptr;
    QVBoxLayout *m_recognition = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_iconGrid = nullptr;
    QLabel *m_preview = nullptr;
    QSlider *m_hue = nullptr;
    QSlider *m_sat = nullptr;
    QSlider *m_lit = nullptr;
    QVBoxLayout *m_moduleRows = nullptr;
    QPushButton *m_save = nullptr;
};
