#pragma once

#include <QString>

class QWidget;

// Loads the Noto Sans and Roboto fonts once, so Vietnamese text renders the same in every
// widget test; saveScreen calls it too, but a test that measures text should call it first.
void loadTestFonts();

// The application's fonts, palette and style sheet on the test's QApplication, so widgets are
// laid out and drawn as a cashier sees them.
void installTheme();

// Renders `widget` (shown first when it is hidden) to $MELVORA_SCREENS_DIR/<testName>.png
// (default build/screens) and answers the file written, or an empty text on failure.
QString saveScreen(QWidget *widget, const QString &testName);
