#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// A multipart/form-data body split into its parts (RFC 7578), as upload clients send a file.
class MultipartForm {
public:
    struct Part {
        QByteArray name;         // the form field name ("" for an unnamed file part)
        QByteArray filename;     // empty unless hasFilename
        bool hasFilename = false;
        QByteArray contentType;  // empty when the part names none
        QByteArray data;
    };

    // nullopt when `contentType` is not multipart/form-data with a boundary, or the body does
    // not follow it.
    static std::optional<MultipartForm> parse(const QByteArray &contentType, const QByteArray &body);

    const QList<Part> &parts() const { return m_parts; }
    const Part *field(const QByteArray &name) const;
    // The first part carrying a file name, else the first unnamed part.
    const Part *file() const;

private:
    QList<Part> m_parts;
};
