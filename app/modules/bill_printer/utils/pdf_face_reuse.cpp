#include "modules/bill_printer/utils/pdf_face_reuse.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QPainter>
#include <QtGui/private/qfontengine_p.h>
#include <QtGui/private/qfontsubset_p.h>
#include <QtGui/private/qpdf_p.h>
#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "core/utils/app_error.h"

QT_BEGIN_NAMESPACE
// Qt keeps this member of its subsetter out of the library's exported symbols, while the
// subsetter's inline constructor calls it: the same rule (a glyph's number is where it was first
// added) for the subsets made here.
qsizetype QFontSubset::addGlyph(uint index) {
    qsizetype at = glyph_indices.indexOf(index);
    if (at < 0) {
        at = glyph_indices.size();
        glyph_indices.append(index);
    }
    return at;
}
QT_END_NAMESPACE

namespace pdf_layout {

namespace {

using FaceId = QFontEngine::FaceId;

QPdfEnginePrivate *enginePrivate(QPaintEngine *engine) {
    // The engine's private part is a protected member of QPaintEngine.
    struct Access : QPaintEngine {
        static auto member() { return &Access::d_ptr; }
    };
    return static_cast<QPdfEnginePrivate *>((engine->*Access::member()).data());
}

// What identifies a face's bytes beside its id; none where its embedding is not kept. A face from
// memory never changes while registered (the bundled faces stay registered for the process); a
// font file could be replaced on disk, so its size and time are part of what is kept.
std::optional<QByteArray> faceStamp(const FaceId &face) {
    if (face.filename.startsWith(":qmemoryfonts/")) return QByteArray();
    if (face.filename.isEmpty() || face.filename.startsWith(':')) return std::nullopt;
    const QFileInfo info(QFile::decodeName(face.filename));
    if (!info.isFile()) return std::nullopt;
    return QByteArray::number(info.size()) + ' ' +
           QByteArray::number(info.lastModified().toMSecsSinceEpoch());
}

// One object of a finished document: what follows its "N 0 obj" line, split where its stream
// starts, so that the references in its dictionary can be renumbered.
struct KeptObject {
    int id = 0;
    QByteArray dictionary;
    QByteArray rest;
};

// Never changed once kept: a document carries the embedding it was numbered by, even when another
// document has meanwhile kept a larger one.
struct KeptFace {
    QByteArray stamp;
    QFontEngine *engine = nullptr;  // one reference held while kept
    QList<uint> glyphs;             // the process's numbering: glyph i of the embedding is glyphs[i]
    int root = 0;
    std::vector<KeptObject> objects;
};
using KeptFacePtr = std::shared_ptr<const KeptFace>;

struct Kept {
    QMutex mutex;
    QHash<FaceId, KeptFacePtr> faces;
};

Kept &kept() {
    static Kept k;
    return k;
}

std::atomic<int> g_embeddedByQt{0};

// The ids in "N 0 R" references of `text`, in order.
QList<int> referencesIn(const QByteArray &text) {
    QList<int> ids;
    qsizetype at = 0;
    while ((at = text.indexOf(" 0 R", at)) >= 0) {
        qsizetype from = at;
        while (from > 0 && std::isdigit(uchar(text.at(from - 1)))) --from;
        if (from < at) ids.append(text.mid(from, at - from).toInt());
        at += 4;
    }
    return ids;
}

QByteArray renumbered(const QByteArray &text, const QHash<int, int> &ids) {
    QByteArray out;
    qsizetype copied = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(" 0 R", at)) >= 0) {
        qsizetype from = at;
        while (from > 0 && std::isdigit(uchar(text.at(from - 1)))) --from;
        if (from < at && from >= copied) {
            out += text.mid(copied, from - copied);
            out += QByteArray::number(ids.value(text.mid(from, at - from).toInt()));
            copied = at;
        }
        at += 4;
    }
    out += text.mid(copied);
    return out;
}

// Qt's cross-reference table and trailer, as its writer lays them out.
struct Xref {
    QList<qsizetype> offsets;  // by object id; 0 where Qt wrote none
    qsizetype at = 0;          // where "xref" starts
    QByteArray trailer;        // from "trailer" up to "startxref"
};

std::optional<Xref> readXref(const QByteArray &pdf) {
    const qsizetype start = pdf.lastIndexOf("startxref\n");
    if (start < 0) return std::nullopt;
    Xref x;
    bool ok = false;
    const qsizetype numberEnd = pdf.indexOf('\n', start + 10);
    x.at = pdf.mid(start + 10, numberEnd - start - 10).toLongLong(&ok);
    if (!ok || x.at <= 0 || !pdf.mid(x.at).startsWith("xref\n0 ")) return std::nullopt;
    const qsizetype countAt = x.at + 7;
    const qsizetype countEnd = pdf.indexOf('\n', countAt);
    const int count = pdf.mid(countAt, countEnd - countAt).toInt(&ok);
    if (!ok || count <= 0) return std::nullopt;
    const qsizetype entries = countEnd + 1;
    if (entries + qsizetype(count) * 20 > pdf.size()) return std::nullopt;
    x.offsets.resize(count);
    for (int i = 1; i < count; ++i) x.offsets[i] = pdf.mid(entries + qsizetype(i) * 20, 10).toLongLong();
    const qsizetype trailerAt = entries + qsizetype(count) * 20;
    if (!pdf.mid(trailerAt).startsWith("trailer\n")) return std::nullopt;
    x.trailer = pdf.mid(trailerAt, start - trailerAt);
    return x;
}

// The object `id` and all it refers to, in the order met.
std::optional<std::vector<KeptObject>> objectGraph(const QByteArray &pdf, const Xref &x, int root) {
    std::vector<qsizetype> starts(x.offsets.begin(), x.offsets.end());
    starts.push_back(x.at);
    std::sort(starts.begin(), starts.end());
    std::vector<KeptObject> graph;
    QList<int> todo{root};
    QList<int> seen;
    while (!todo.isEmpty()) {
        const int id = todo.takeFirst();
        if (seen.contains(id)) continue;
        seen.append(id);
        if (id <= 0 || id >= x.offsets.size() || x.offsets[id] <= 0) return std::nullopt;
        const qsizetype from = x.offsets[id];
        const qsizetype to = *std::upper_bound(starts.begin(), starts.end(), from);
        const QByteArray head = QByteArray::number(id) + " 0 obj\n";
        if (pdf.mid(from, head.size()) != head) return std::nullopt;
        const QByteArray body = pdf.mid(from + head.size(), to - from - head.size());
        const qsizetype stream = body.indexOf("stream\n");
        KeptObject object;
        object.id = id;
        object.dictionary = stream < 0 ? body : body.left(stream);
        object.rest = stream < 0 ? QByteArray() : body.mid(stream);
        todo += referencesIn(object.dictionary);
        graph.push_back(std::move(object));
    }
    return graph;
}

}  // namespace

struct FaceReuse::State {
    QPdfEnginePrivate *engine = nullptr;
    struct Seed {
        uint object = 0;
        KeptFacePtr face;
    };
    // The subsets made here from kept faces, with the embedding each was numbered by.
    QHash<FaceId, Seed> seeded;
    // Kept embeddings this document carries, by the object id it refers to each by.
    QMap<uint, KeptFacePtr> carried;
    // Faces Qt embeds itself this time: what to keep of them once the document is finished.
    struct Fresh {
        FaceId face;
        QByteArray stamp;
        uint object = 0;
        QList<uint> glyphs;
        QFontEngine *engine = nullptr;
    };
    std::vector<Fresh> fresh;
};

FaceReuse::FaceReuse(QPainter &painter) : m_state(std::make_unique<State>()) {
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Pdf || !engine->isActive()) return;
    m_state->engine = enginePrivate(engine);
    Kept &k = kept();
    const QMutexLocker lock(&k.mutex);
    for (auto it = k.faces.cbegin(); it != k.faces.cend(); ++it) {
        if (m_state->engine->fonts.contains(it.key())) continue;
        const KeptFacePtr &face = it.value();
        const std::optional<QByteArray> stamp = faceStamp(it.key());
        if (!stamp || *stamp != face->stamp) continue;
        auto *subset = new QFontSubset(face->engine, m_state->engine->requestObject());
        subset->glyph_indices = face->glyphs;
        m_state->engine->fonts.insert(it.key(), subset);
        m_state->seeded.insert(it.key(), State::Seed{subset->object_id, face});
    }
}

FaceReuse::~FaceReuse() = default;

void FaceReuse::beforeEnd() {
    if (!m_state->engine) return;
    auto &fonts = m_state->engine->fonts;
    for (auto it = fonts.begin(); it != fonts.end();) {
        QFontSubset *subset = *it;
        const auto seed = m_state->seeded.constFind(it.key());
        if (seed != m_state->seeded.cend() && seed->object == subset->object_id &&
            subset->glyph_indices.size() == seed->face->glyphs.size()) {
            m_state->carried.insert(subset->object_id, seed->face);
            delete subset;
            it = fonts.erase(it);
            continue;
        }
        if (const std::optional<QByteArray> stamp = subset->noEmbed ? std::nullopt : faceStamp(it.key())) {
            subset->fontEngine->ref.ref();
            m_state->fresh.push_back(State::Fresh{it.key(), *stamp, subset->object_id, subset->glyph_indices, subset->fontEngine});
        }
        ++it;
    }
    g_embeddedByQt += int(fonts.size());
}

QByteArray FaceReuse::finish(QByteArray pdf) {
    if (m_state->carried.isEmpty() && m_state->fresh.empty()) return pdf;
    std::optional<Xref> xref = readXref(pdf);
    // What Qt embedded becomes the kept embedding of its face.
    Kept &k = kept();
    QMutexLocker lock(&k.mutex);
    for (const State::Fresh &f : m_state->fresh) {
        std::optional<std::vector<KeptObject>> graph = xref ? objectGraph(pdf, *xref, int(f.object)) : std::nullopt;
        const auto have = k.faces.constFind(f.face);
        if (!graph || (have != k.faces.cend() && (*have)->stamp == f.stamp && (*have)->glyphs.size() >= f.glyphs.size())) {
            if (!f.engine->ref.deref()) delete f.engine;
            continue;
        }
        if (have != k.faces.cend() && !(*have)->engine->ref.deref()) delete (*have)->engine;
        k.faces.insert(f.face, std::make_shared<const KeptFace>(KeptFace{f.stamp, f.engine, f.glyphs, int(f.object), std::move(*graph)}));
    }
    lock.unlock();
    if (m_state->carried.isEmpty()) return pdf;
    if (!xref) throw AppException(QStringLiteral("Không tạo được tệp PDF"));

    // The kept objects go in before the cross-reference table, which is written anew.
    QList<qsizetype> offsets = xref->offsets;
    QByteArray added;
    int next = int(offsets.size());
    const auto place = [&](int id, const QByteArray &object) {
        if (id >= offsets.size()) offsets.resize(id + 1);
        offsets[id] = xref->at + added.size();
        added += QByteArray::number(id) + " 0 obj\n" + object;
    };
    for (auto it = m_state->carried.cbegin(); it != m_state->carried.cend(); ++it) {
        const int id = int(it.key());
        const QByteArray resource = "/F" + QByteArray::number(id) + ' ' + QByteArray::number(id) + " 0 R";
        const KeptFacePtr &face = it.value();
        if (!pdf.left(xref->at).contains(resource)) {
            // Seeded but not drawn with: its number stays taken by an empty object.
            place(id, "null\nendobj\n");
            continue;
        }
        QHash<int, int> ids;
        for (const KeptObject &o : face->objects) ids.insert(o.id, o.id == face->root ? id : next++);
        for (const KeptObject &o : face->objects) place(ids.value(o.id), renumbered(o.dictionary, ids) + o.rest);
    }
    const qsizetype size = offsets.size();
    QByteArray table = "xref\n0 " + QByteArray::number(size) + "\n";
    table += QByteArray::number(0).rightJustified(10, '0') + " 65535 f \n";
    for (qsizetype i = 1; i < size; ++i) table += QByteArray::number(offsets[i]).rightJustified(10, '0') + " 00000 n \n";
    QByteArray trailer = xref->trailer;
    const qsizetype sizeAt = trailer.indexOf("/Size ");
    if (sizeAt < 0) throw AppException(QStringLiteral("Không tạo được tệp PDF"));
    const qsizetype sizeEnd = trailer.indexOf('\n', sizeAt);
    trailer.replace(sizeAt, sizeEnd - sizeAt, "/Size " + QByteArray::number(size));
    const qsizetype tableAt = xref->at + added.size();
    pdf.truncate(xref->at);
    pdf += added + table + trailer + "startxref\n" + QByteArray::number(tableAt) + "\n%%EOF\n";
    return pdf;
}

int FaceReuse::embeddedByQt() { return g_embeddedByQt.load(); }

}  // namespace pdf_layout
