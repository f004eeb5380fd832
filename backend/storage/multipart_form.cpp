/*
 * Turns a raw multipart body into parts that callers look up by role. MultipartForm::parse checks
 * the media type, takes the boundary through headerParams, then walks the body from delimiter to
 * delimiter, using headerParams again for each Content-Disposition line. The lookups point into
 * the form's own list, so the form must outlive what they return.
 */
#include "backend/storage/multipart_form.h"

#include <QByteArrayList>

namespace {

// Parameters of a header value such as `form-data; name="a"; filename="b.jpg"`; quoted values
// may hold ';' and backslash escapes.
QList<QPair<QByteArray, QByteArray>> headerParams(const QByteArray &value) {
    QList<QPair<QByteArray, QByteArray>> out;
    int i = value.indexOf(';');
    while (i >= 0 && i < value.size()) {
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        // Text with no '=' after it, such as a trailing ';', ends the scan.
        const int eq = value.indexOf('=', i);
        if (eq < 0) break;
        const QByteArray key = value.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray v;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // The backslash is dropped and the byte after it taken as is, so an escaped quote
                // stays in the value instead of closing it.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                v += value[i++];
            }
            ++i;  // closing quote
            i = value.indexOf(';', i);
        } else {
            const int end = value.indexOf(';', i);
            v = value.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end;
        }
        out.append({key, v});
    }
    return out;
}

}  // namespace

std::optional<MultipartForm> MultipartForm::parse(const QByteArray &contentType, const QByteArray &body) {
    const int semi = contentType.indexOf(';');
    if ((semi < 0 ? contentType : contentType.left(semi)).trimmed().toLower() != "multipart/form-data")
        return std::nullopt;
    QByteArray boundary;
    for (const auto &[key, value] : headerParams(contentType))
        if (key == "boundary") boundary = value;
    if (boundary.isEmpty() || boundary.size() > 200) return std::nullopt;

    const QByteArray delimiter = "--" + boundary;
    MultipartForm form;
    // The first delimiter may open the body or follow a preamble. In the second case pos steps
    // over the CRLF, so that each pass of the loop starts on the dashes.
    qsizetype pos = body.startsWith(delimiter) ? 0 : body.indexOf("\r\n" + delimiter);
    if (pos < 0) return std::nullopt;
    if (pos > 0) pos += 2;
    while (true) {
        pos += delimiter.size();
        // Only the boundary followed by "--" ends in success; a body cut short runs into one of
        // the nullopt returns.
        if (body.mid(pos, 2) == "--") return form;
        if (body.mid(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0) return std::nullopt;
        Part part;
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const int colon = l.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = l.left(colon).trimmed().toLower();
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (name == "content-type") {
                part.contentType = value;
            } else if (name == "content-disposition") {
                for (const auto &[key, v] : headerParams(value)) {
                    if (key == "name") part.name = v;
                    if (key == "filename") {
                        part.filename = v;
                        part.hasFilename = true;
                    }
                }
            }
        }
        const qsizetype dataStart = headersEnd + 4;
        // The CRLF before a delimiter belongs to the delimiter, so it is left out of the data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0) return std::nullopt;
        part.data = body.mid(dataStart, next - dataStart);
        form.m_parts.append(std::move(part));
        pos = next + 2;
    }
}

// A part with a file name is passed over even when its name matches. Among duplicates the first
// wins; null means there is none.
const MultipartForm::Part *MultipartForm::field(const QByteArray &name) const {
    for (const Part &p : m_parts)
        if (!p.hasFilename && p.name == name) return &p;
    return nullptr;
}

const MultipartForm::Part *MultipartForm::file() const {
    for (const Part &p : m_parts)
        if (p.hasFilename) return &p;
    for (const Part &p : m_parts)
        if (p.name.isEmpty()) return &p;
    return nullptr;
}
