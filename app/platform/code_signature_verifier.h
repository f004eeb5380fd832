#pragma once

#include <QString>
#include <memory>

// The operating system's check of an executable's code signature, as the updater needs it
// before it runs a downloaded installer.
class CodeSignatureVerifier {
public:
    struct Result {
        bool valid = false;
        QString reason;  // why it was refused; empty when valid
    };

    virtual ~CodeSignatureVerifier() = default;

    // Valid only when the system accepts the file's signature and the signing certificate's
    // name is exactly `expectedPublisher` (an empty publisher is always refused).
    virtual Result verify(const QString &filePath, const QString &expectedPublisher) const = 0;

    // Authenticode on Windows. Elsewhere there is no check of installers, so every file is
    // refused and nothing downloaded is ever run.
    static std::shared_ptr<CodeSignatureVerifier> platformDefault();
};
