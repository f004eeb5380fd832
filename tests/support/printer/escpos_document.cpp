/*
 * Turns an ESC/POS byte stream into a list of commands and can draw that list as a picture of the
 * paper. decode() walks the bytes with a Reader, hands ESC and GS sequences to readCommand() and
 * gathers other printable bytes into lines. A shared Style follows the commands and is copied into
 * each line at its line feed. The query methods filter the finished list, and render() replays it
 * from top to bottom, moving a vertical position down the paper.
 */
#include "tests/support/printer/escpos_document.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <qrcodegen/qrcodegen.hpp>

namespace {

using Kind = EscPosCommand::Kind;

// A cursor over the stream. at(), take() and skip() do not check the end themselves, so callers
// ask has() first, counting from the current position.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}
    bool has(qsizetype n) const { return m_pos + n <= m_bytes.size(); }
    int at(qsizetype offset) const { return quint8(m_bytes.at(m_pos + offset)); }
    QByteArray take(qsizetype n) {
        const QByteArray part = m_bytes.mid(m_pos, n);
        m_pos += n;
        return part;
    }
    void skip(qsizetype n) { m_pos += n; }
    qsizetype pos() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    const QByteArray &bytes() const { return m_bytes; }

private:
    // A reference, not a copy: the byte array must outlive the reader.
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

struct Style {
    int align = 0;
    bool bold = false;
    int mode = 0;
};

EscPosCommand command(Kind kind, int value = 0) {
    EscPosCommand c;
    c.kind = kind;
    c.value = value;
    return c;
}

// Consumes only the lead byte and the operation byte, since the length of an unknown command
// cannot be told. Whatever follows is decoded afresh. The caller has already checked that two
// bytes remain.
bool unknownCommand(Reader &r, QList<EscPosCommand> &out) {
    EscPosCommand c = command(Kind::Unknown);
    c.data = r.take(2);
    out.append(c);
    return true;
}

// One ESC or GS command at the reader; false when the stream ends inside it.
bool readCommand(Reader &r, Style &style, QList<EscPosCommand> &out) {
    const int lead = r.at(0);
    // Each length check comes before any byte of the command is consumed or the style changes, so
    // a command cut short leaves no trace in the list.
    if (!r.has(2)) return false;
    const int op = r.at(1);
    if (lead == 0x1B) {
        switch (op) {
        case 0x40:
            r.skip(2);
            style = {};
            out.append(command(Kind::Init));
            return true;
        case 0x61:
        case 0x45:
        case 0x21:
        case 0x64: {
            if (!r.has(3)) return false;
            const int n = r.at(2);
            r.skip(3);
            if (op == 0x61) {
                // The parameter may be a number or its ASCII digit: 1 and 49 both centre, 2 and 50
                // both align right, and other values mean left.
                style.align = (n == 1 || n == 49) ? 1 : (n == 2 || n == 50) ? 2 : 0;
                out.append(command(Kind::Align, style.align));
            } else if (op == 0x45) {
                // Only the lowest bit counts, so 1 and 49 switch bold on while 0 and 48 switch it
                // off.
                style.bold = (n & 1) != 0;
                out.append(command(Kind::Bold, n & 1));
            } else if (op == 0x21) {
                style.mode = n;
                out.append(command(Kind::PrintMode, n));
            } else {
                out.append(command(Kind::Feed, n));
            }
            return true;
        }
        case 0x70: {
            if (!r.has(5)) return false;
            // Connector parameter 1 or 49 is recorded as pin 5, any other as pin 2.
            EscPosCommand c = command(Kind::DrawerPulse, (r.at(2) == 1 || r.at(2) == 49) ? 5 : 2);
            c.pulseOn = r.at(3);
            c.pulseOff = r.at(4);
            r.skip(5);
            out.append(c);
            return true;
        }
        default:
            break;
        }
    } else if (lead == 0x1D) {
        if (op == 0x56) {
            if (!r.has(3)) return false;
            const int m = r.at(2);
            // Functions 65 and 66 carry one more byte, the feed distance. With m = 66 the command
            // is four bytes long, with m = 0 it is three.
            const qsizetype length = (m == 65 || m == 66) ? 4 : 3;
            if (!r.has(length)) return false;
            r.skip(length);
            out.append(command(Kind::Cut, m));
            return true;
        }
        if (op == 0x76) {
            if (!r.has(8)) return false;
            if (r.at(2) != 0x30) return unknownCommand(r, out);
            EscPosCommand c = command(Kind::Raster, r.at(3));
            // Sizes come low byte first: 72 and 0 give 72 bytes a row, or 576 dots. With 24 rows,
            // 1728 data bytes must follow the eight header bytes.
            c.widthBytes = r.at(4) | (r.at(5) << 8);
            c.rows = r.at(6) | (r.at(7) << 8);
            const qsizetype size = qsizetype(c.widthBytes) * c.rows;
            if (!r.has(8 + size)) return false;
            r.skip(8);
            c.data = r.take(size);
            out.append(c);
            return true;
        }
        if (op == 0x28) {  // GS ( k pL pH cn fn ...
            if (!r.has(5)) return false;
            if (r.at(2) != 0x6B) return unknownCommand(r, out);
            // The length counts from cn on. Storing "ABC" sends 6 and 0, then 49, 80, 48 and the
            // three letters.
            const qsizetype length = r.at(3) | (r.at(4) << 8);
            if (!r.has(5 + length)) return false;
            r.skip(5);
            const QByteArray params = r.take(length);
            // cn 49 selects QR codes. The length of other symbol types is known here, so the whole
            // block is consumed and kept as one Unknown command.
            if (params.size() < 2 || quint8(params.at(0)) != 49) {
                EscPosCommand c = command(Kind::Unknown);
                c.data = params;
                out.append(c);
                return true;
            }
            const int fn = quint8(params.at(1));
            if (fn == 65) out.append(command(Kind::QrModel, params.size() > 2 ? quint8(params.at(2)) : 0));
            else if (fn == 67) out.append(command(Kind::QrModuleSize, params.size() > 2 ? quint8(params.at(2)) : 0));
            else if (fn == 69) out.append(command(Kind::QrErrorLevel, params.size() > 2 ? quint8(params.at(2)) : 0));
            else if (fn == 80) {
                EscPosCommand c = command(Kind::QrStore);
                // Drops cn, fn and the byte after them, leaving just the text to encode.
                c.data = params.mid(3);
                out.append(c);
            } else if (fn == 81) {
                out.append(command(Kind::QrPrint));
            } else {
                EscPosCommand c = command(Kind::Unknown);
                c.data = params;
                out.append(c);
            }
            return true;
        }
    }
    return unknownCommand(r, out);
}

}  // namespace

EscPosDocument EscPosDocument::decode(const QByteArray &bytes) {
    EscPosDocument document;
    Reader r(bytes);
    Style style;
    QByteArray line;
    qsizetype lineStart = 0;
    while (!r.atEnd()) {
        const int b = r.at(0);
        if (b == 0x1B || b == 0x1D) {
            const qsizetype start = r.pos();
            if (!readCommand(r, style, document.commands)) {
                // An unfinished line belongs to the cut-off part as well: "AB" followed by a lone
                // ESC leaves all three bytes in trailing.
                document.trailing = bytes.mid(line.isEmpty() ? start : lineStart);
                return document;
            }
            continue;
        }
        // The style is taken now, not when the line began, so a command in mid-line affects the
        // whole line. An empty line still yields a Text command.
        if (b == 0x0A) {
            EscPosCommand c = command(Kind::Text);
            c.data = line;
            c.align = style.align;
            c.bold = style.bold;
            c.mode = style.mode;
            document.commands.append(c);
            line.clear();
            r.skip(1);
            continue;
        }
        // Moves along until the first character is kept, so trailing never begins at a carriage
        // return or unknown byte ahead of the text.
        if (line.isEmpty()) lineStart = r.pos();
        // Bytes from 0x80 up pass as parts of UTF-8 characters. Carriage returns are dropped
        // silently; other control bytes become Unknown commands.
        if (b >= 0x20 && b != 0x7F) {
            line.append(char(b));
        } else if (b != 0x0D) {
            EscPosCommand c = command(Kind::Unknown);
            c.data = QByteArray(1, char(b));
            document.commands.append(c);
        }
        r.skip(1);
    }
    if (!line.isEmpty()) document.trailing = line;
    return document;
}

// Returns copies in stream order; the three queries below build on it.
QList<EscPosCommand> EscPosDocument::ofKind(EscPosCommand::Kind kind) const {
    QList<EscPosCommand> found;
    for (const auto &c : commands)
        if (c.kind == kind) found.append(c);
    return found;
}

QStringList EscPosDocument::textLines() const {
    QStringList lines;
    for (const auto &c : ofKind(Kind::Text)) lines.append(QString::fromUtf8(c.data));
    return lines;
}

// One entry for each pulse, repeats included, so a test can also count the kicks.
QList<int> EscPosDocument::drawerPins() const {
    QList<int> pins;
    for (const auto &c : ofKind(Kind::DrawerPulse)) pins.append(c.value);
    return pins;
}

int EscPosDocument::cutCount() const { return int(ofKind(Kind::Cut).size()); }

namespace {

QString monoFamily(bool bold) {
    // Each static loads its font once, on the first call. If the file is missing the family list
    // is empty and a fallback is used: "monospace" here, the regular family for bold.
    static const QString regular = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("monospace") : families.first();
    }();
    static const QString heavy = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansMono-Bold.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? regular : families.first();
    }();
    return bold ? heavy : regular;
}

// At 12 dots a cell, 576 dots hold 48 characters. The line height leaves 6 dots between rows of
// 24-dot cells.
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 24;
constexpr int kLineHeight = 30;

// For content 120 dots wide on 576, centring gives 228 and right alignment 456. Content wider than
// the paper starts at 0.
int alignedX(int align, int contentWidth, int dots) {
    if (align == 1) return qMax(0, (dots - contentWidth) / 2);
    if (align == 2) return qMax(0, dots - contentWidth);
    return 0;
}

}  // namespace

QImage EscPosDocument::render(int dots) const {
    // The final height is not known in advance, so drawing goes onto a tall sheet that is cropped
    // at the end.
    QImage paper(dots, 30000, QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    int y = 4;
    // Read only when a QR code is placed; a text line brings its own alignment.
    int align = 0;
    QByteArray qrText;
    int qrModule = 3;
    for (const auto &c : commands) {
        switch (c.kind) {
        case Kind::Init:
            align = 0;
            break;
        case Kind::Align:
            align = c.value;
            break;
        case Kind::Text: {
            const int wide = (c.mode & 0x20) ? 2 : 1;
            const int tall = (c.mode & 0x10) ? 2 : 1;
            const QString text = QString::fromUtf8(c.data);
            const int width = int(text.size()) * kCellWidth * wide;
            QFont font(monoFamily(c.bold));
            font.setPixelSize(kCellHeight - 4);
            font.setBold(c.bold);
            painter.save();
            // Moving before scaling keeps the offset in paper dots; only the cells are doubled.
            painter.translate(alignedX(c.align, width, dots), y);
            painter.scale(wide, tall);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // Each character is centred in its own cell, so columns line up whatever advance
            // widths the font has.
            for (int i = 0; i < text.size(); ++i) {
                painter.drawText(QRect(i * kCellWidth, 0, kCellWidth, kCellHeight), Qt::AlignCenter, text.mid(i, 1));
            }
            painter.restore();
            y += kLineHeight * tall;
            break;
        }
        case Kind::Feed:
            y += kLineHeight * c.value;
            break;
        case Kind::Raster: {
            const int width = qMin(c.widthBytes * 8, dots);
            for (int row = 0; row < c.rows && y + row < paper.height(); ++row) {
                auto *line = reinterpret_cast<QRgb *>(paper.scanLine(y + row));
                for (int x = 0; x < width; ++x) {
                    const auto byte = quint8(c.data.at(row * c.widthBytes + x / 8));
                    // The highest bit is the leftmost dot: x = 10 reads byte 1 of the row with
                    // mask 0x20.
                    if (byte & (0x80 >> (x % 8))) line[x] = qRgb(0, 0, 0);
                }
            }
            y += c.rows;
            break;
        }
        case Kind::QrModuleSize:
            qrModule = qMax(1, c.value);
            break;
        case Kind::QrStore:
            // Kept until the next store, so the same code can be printed more than once.
            qrText = c.data;
            break;
        case Kind::QrPrint: {
            const auto code = qrcodegen::QrCode::encodeText(qrText.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
            // Four blank modules go on each side: a code of 21 modules at 3 dots takes (21 + 8) ×
            // 3 = 87 dots.
            const int side = (code.getSize() + 8) * qrModule;
            const int left = alignedX(align, side, dots);
            for (int my = 0; my < code.getSize(); ++my)
                for (int mx = 0; mx < code.getSize(); ++mx)
                    if (code.getModule(mx, my))
                        painter.fillRect(left + (mx + 4) * qrModule, y + (my + 4) * qrModule, qrModule, qrModule, Qt::black);
            y += side;
            break;
        }
        case Kind::Cut: {
            y += 6;
            QPen pen(Qt::gray, 2, Qt::DashLine);
            painter.setPen(pen);
            painter.drawLine(0, y, dots, y);
            y += 8;
            break;
        }
        default:
            break;
        }
        if (y > paper.height() - 200) break;  // a runaway stream stops the picture, not the test
    }
    painter.end();
    // Crops to the used height plus a 4-dot margin; an empty document gives a picture 8 dots high.
    return paper.copy(0, 0, dots, qMax(y + 4, 8));
}
