#pragma once

#include <QColor>
#include <QString>
#include <optional>

#include "core/theme/text_styles.h"
#include "shared/widgets/bottom_sheet_host.h"

class QLabel;
class QLineEdit;

// Pieces the staff screens and the staff dialogs share.
namespace nhan_vien {

// A label that lets taps through to what holds it.
QLabel *text(const QString &value, int pixelSize, const QColor &colour, bool bold = false);

// A staff dialog sits in the middle, 420 wide, and a tap outside does not close it.
BottomSheetHost::Options dialogOptions();
// A dialog's one-line field, named `name`, of at most `maxLength` characters.
QLineEdit *dialogField(const QString &name, int maxLength);
// "<typed>/<most>" under a field, counted in code points.
QLabel *lengthCounter(QLineEdit *field);
// A red line for the dialog's error, hidden until there is one.
QLabel *errorLine(const QString &name);
void setError(QLabel *line, const std::optional<QString> &message);

}  // namespace nhan_vien
