#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// What a thermal printer would make of a byte stream: the ESC/POS commands the system sends
// (ESC @, ESC a, ESC E, ESC !, ESC d, ESC p, GS V, GS v 0, GS ( k for QR codes) and the text
// lines between them, each with the style in force when its line feed came.
struct EscPosCommand {
    enum class Kind {
        Init,
        Align,         // value: 0 left, 1 centre, 2 right
        Bold,          // value: 0 or 1
        PrintMode,     // value: the ESC ! bits (0x10 double height, 0x20 double width)
        Feed,          // value: lines
        Cut,           // value: the GS V function (66: feed and partial cut)
        DrawerPulse,   // value: pin (2 or 5); pulseOn/pulseOff in 2 ms units
        Text,          // data: the line without its line feed
        Raster,        // widthBytes × rows bits in data
        QrModel,
        QrModuleSize,  // value: dots per module
        QrErrorLevel,  // value: 48..51 (L, M, Q, H)
        QrStore,       // data: the code's text
        QrPrint,
        Unknown,       // data: the unknown bytes
    };
    Kind kind = Kind::Unknown;
    int value = 0;
    int pulseOn = 0;
    int pulseOff = 0;
    int widthBytes = 0;
    int rows = 0;
    QByteArray data;
    // Style of a text line.
    int align = 0;
    bool bold = false;
    int mode = 0;
};

struct EscPosDocument {
    QList<EscPosCommand> commands;
    // Bytes after the last complete command or line (a job cut off mid-way).
    QByteArray trailing;

    static EscPosDocument decode(const QByteArray &bytes);

    QList<EscPosCommand> ofKind(EscPosCommand::Kind kind) const;
    QStringList textLines() const;  // UTF-8, in order
    QList<int> drawerPins() const;
    int cutCount() const;

    // The paper as the printer would print it, `dots` wide: text in a 12 × 24 dot cell (doubled
    // by ESC !), raster bands as sent, QR codes drawn from their stored text, cuts as dashes.
    QImage render(int dots = 576) const;
};
