/*
 * Asks where to save a file, through an installed picker if there is one and otherwise through the
 * system dialog, filtered to PDF files.
 */
#include "platform/file_picker/file_save_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace {
FileSavePicker::Picker &installed() {
    static FileSavePicker::Picker picker;
    return picker;
}
}  // namespace

std::optional<QString> FileSavePicker::pick(QWidget *parent, const QString &suggestedName) {
    if (installed()) return installed()(parent, suggestedName);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Lưu tệp"), QDir(folder).filePath(suggestedName),
                                                      QStringLiteral("PDF (*.pdf)"));
    // getSaveFileName answers an empty string on cancel; turning it into nullopt lets callers tell
    // that apart from a chosen path.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

void FileSavePicker::setPickerForTests(Picker picker) { installed() = std::move(picker); }
