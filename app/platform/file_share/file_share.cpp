/*
 * Shares a file by asking for a path and writing the bytes there; false means that no path was
 * chosen, while a failed write throws.
 */
#include "platform/file_share/file_share.h"

#include <QSaveFile>
#include <stdexcept>

#include "platform/file_picker/file_save_picker.h"

namespace {

FileShare::Recorder &recorder() {
    static FileShare::Recorder r;
    return r;
}

}  // namespace

bool FileShare::share(QWidget *origin, const SharedFile &file) {
    if (recorder()) {
        recorder()(origin, file);
        return true;
    }
    const std::optional<QString> path = FileSavePicker::pick(origin, file.fileName);
    if (!path || path->isEmpty()) return false;
    // Written whole or not at all: a half file never replaces an earlier one.
    QSaveFile out(*path);
    // A short write counts as failure too. Throwing before commit() succeeds leaves the target
    // untouched, as QSaveFile then discards its temporary file.
    if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size() || !out.commit())
        throw std::runtime_error(("cannot write " + path->toStdString() + ": " + out.errorString().toStdString()));
    return true;
}

void FileShare::setRecorderForTests(Recorder recorder_) { recorder() = std::move(recorder_); }
