/*
 * Declares the widgets for a store's work shifts: a card for one shift, a panel of its members and
 * a form sheet to create or edit one. Each takes the ProviderContainer by reference and its own
 * copies of the shift and store id, and tells its owner about changes through std::function
 * callbacks. The card can open and close in place and signals that with expandedChanged.
 */
#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>

#include "core/models/shift_config.h"
#include "core/services/staff_member.h"
#include "shared/widgets/sheet_panel.h"

class ProviderContainer;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

// One of the store's shifts: its colour, name and times, the members in it when expanded, and
// its edit and delete buttons (the delete asks nothing).
class ShiftConfigCard : public QFrame {
    Q_OBJECT
public:
    ShiftConfigCard(ProviderContainer &container, ShiftConfig shift, QString storeId, std::function<void()> onEdit,
                    std::function<void()> onDelete, std::function<void()> onChanged, QWidget *parent = nullptr);
    const ShiftConfig &shift() const { return m_shift; }
    // The panel pointer doubles as the expanded flag, so whatever removes the panel must also null
    // m_panel, or the card would still count as open.
    bool expanded() const { return m_panel != nullptr; }
    void setExpanded(bool on);

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:

    // Held as a reference, so the container must outlive the card.
    ProviderContainer &m_container;
    ShiftConfig m_shift;
    QString m_storeId;
    std::function<void()> m_onChanged;
    QPushButton *m_staffPill = nullptr;
    QWidget *m_panel = nullptr;
};

// The members of one shift, with "Thêm" to add one and a cross to release one.
class ShiftStaffPanel : public QWidget {
    Q_OBJECT
public:
    ShiftStaffPanel(ProviderContainer &container, ShiftConfig shift, QString storeId, std::function<void()> onChanged,
                    QWidget *parent = nullptr);
    bool loading() const { return m_loading; }
    QList<StaffMember> assigned() const;
    QList<StaffMember> unassigned() const;

private:
    void load();
    void render();
    // shiftId is optional, so a call can carry no shift at all, which is distinct from an empty
    // id.
    void assign(const StaffMember &member, std::optional<QString> shiftId);
    void showAddPicker();

    ProviderContainer &m_container;
    ShiftConfig m_shift;
    QString m_storeId;
    std::function<void()> m_onChanged;
    QList<StaffMember> m_members;
    // Starts true, so loading() already answers yes between construction and the end of the first
    // load.
    bool m_loading = true;
    QVBoxLayout *m_body = nullptr;
};

// Creates a shift (no shift given) or edits one.
class ShiftFormSheet : public SheetPanel {
    Q_OBJECT
public:
    static ShiftFormSheet *open(QWidget *anchor, ProviderContainer &container, QString storeId,
                                std::optional<ShiftConfig> shift, std::function<void()> onSaved);
    ShiftFormSheet(ProviderContainer &container, QString storeId, std::optional<ShiftConfig> shift,
                   std::function<void()> onSaved);

    QLineEdit *nameField() const { return m_name; }
    QTime startTime() const { return m_start; }
    QTime endTime() const { return m_end; }
    QString color() const { return m_color; }
    QString errorText() const;
    bool saving() const { return m_saving; }
    void setTimes(QTime start, QTime end);

private:
    void render();
    void applyPreset(int index);
    void pickTime(bool start);
    void save();

    ProviderContainer &m_container;
    QString m_storeId;
    // Empty means a new shift is being created; a value means that shift is being edited.
    std::optional<ShiftConfig> m_shift;
    std::function<void()> m_onSaved;
    QLineEdit *m_name = nullptr;
    // The starting values give a new form an eight-hour span, 06:00 to 14:00.
    QTime m_start{6, 0};
    QTime m_end{14, 0};
    QString m_color = QStringLiteral("#0EA5E9");
    QLabel *m_error = nullptr;
    QHBoxLayout *m_presets = nullptr;
    QPushButton *m_startTile = nullptr;
    QPushButton *m_endTile = nullptr;
    QHBoxLayout *m_swatches = nullptr;
    QPushButton *m_save = nullptr;
    bool m_saving = false;
};
