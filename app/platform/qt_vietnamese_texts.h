#pragma once

#include <QTranslator>

class QCoreApplication;

// Vietnamese for the texts of Qt's own dialogs and menus a person meets here: the system print
// dialog and its printer properties, the standard dialog buttons and the context menu of text
// fields. Debian ships no Vietnamese catalogue of Qt's texts, so the application carries these.
class QtVietnameseTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

    // Qt's own catalogue for Vietnamese when the system has one, then these texts; both stay
    // installed for the application's lifetime.
    static void install(QCoreApplication &app);
};
