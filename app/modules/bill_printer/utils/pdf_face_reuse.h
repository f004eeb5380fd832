#pragma once

#include <QByteArray>
#include <QList>
#include <memory>

class QPainter;

namespace pdf_layout {

// Qt's PDF writer embeds each face anew when a document ends: it rebuilds the outline of every
// glyph the document used (FreeType running each glyph's hinting program) and walks all 65,536
// code points for the text map. The roll and label documents keep each face's embedding for the
// process instead: a document numbers its glyphs in the order the process first met them, and
// where it used no glyph beyond those already embedded it carries the kept objects, byte for byte
// what Qt wrote for the same glyphs, in place of a new embedding. A document that meets a new
// glyph is embedded by Qt as before, and what Qt wrote becomes the kept embedding.
//
// A face kept from a font file is kept with the file's size and time: a replaced file is embedded
// anew. Used around the one painter of a QPdfWriter:
//   begin the painter; FaceReuse reuse(painter); draw; reuse.beforeEnd(); end the painter;
//   pdf = reuse.finish(buffer.data());
// On any other device it does nothing.
class FaceReuse {
public:
    explicit FaceReuse(QPainter &painter);
    ~FaceReuse();
    FaceReuse(const FaceReuse &) = delete;
    FaceReuse &operator=(const FaceReuse &) = delete;

    // After the last drawing, before the painter ends.
    void beforeEnd();
    // The finished document with the kept faces written in. Throws AppException when Qt's
    // document cannot be read back.
    QByteArray finish(QByteArray pdf);

    // How many faces Qt itself embedded in this process's documents (a test's view of the reuse).
    static int embeddedByQt();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace pdf_layout
