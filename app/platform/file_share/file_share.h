#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

// One file given as bytes, to be shared under its name.
struct SharedFile {
    QByteArray bytes;
    QString fileName;
    QString mimeType;
    QString text;
};

// The system share sheet. This desktop has none: the person picks where the file goes in the
// save dialog (starting at the file's name) and the bytes are written there unchanged.
class FileShare {
public:
    FileShare() = delete;
    using Recorder = std::function<void(QWidget *origin, const SharedFile &file)>;

    // False when the person cancelled; throws when the file cannot be written.
    static bool share(QWidget *origin, const SharedFile &file);
    // Test hook: every share goes to the recorder instead; an empty one restores the dialog.
    static void setRecorderForTests(Recorder recorder);
};
