#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPdfDocument>
#include <QString>

// The text of every page of a PDF, as a reader copies it out (Qt PDF; the test links Qt6::Pdf).
inline QString pdfText(const QByteArray &pdf) {
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    QString out;
    for (int i = 0; i < doc.pageCount(); ++i) out += doc.getAllText(i).text() + QLatin1Char('\n');
    return out;
}
