#pragma once

#include <QByteArray>
#include <QString>

// The TrueType files the PDFs are set in. The application carries them as resources under their
// asset paths ("assets/fonts/NotoSans-Regular.ttf", "assets/fonts/Roboto-Regular.ttf", copied from the Debian font packages at
// build time); the same faces also lie in the system font folder, which stands in for a download
// when a resource cannot be read (this machine has no way out to a font service).
class PdfFontFiles {
public:
    PdfFontFiles() = delete;

    // The bytes of the resource at `assetPath`; throws AppException with the reason.
    static QByteArray readAsset(const QString &assetPath);
    // The bytes of the face of that file name in the system font folder; throws AppException.
    static QByteArray readSystemFace(const QString &fileName);
};
