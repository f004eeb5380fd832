#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Where the person wants a file saved: the system's save dialog, starting at `suggestedName` in
// the documents folder. A test installs its own answer.
class FileSavePicker {
public:
    FileSavePicker() = delete;
    using Picker = std::function<std::optional<QString>(QWidget *parent, const QString &suggestedName)>;

    // The chosen path, or none when the person cancelled.
    static std::optional<QString> pick(QWidget *parent, const QString &suggestedName);
    // Test hook: an empty picker restores the system dialog.
    static void setPickerForTests(Picker picker);
};
