#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// The installation's public ordering address: the https address, path "/pos", under which the
// guest ordering page is served to guests' phones. A store without its own ordering domain has
// its QR links built under it. Read like the other installation settings: the key
// "installation/ordering_base_url" of melvora.ini, then MELVORA_ORDERING_BASE_URL.
class OrderingAddress {
public:
    OrderingAddress() = delete;

    // Used when neither names one: a placeholder that is a well-formed public address.
    static const QString kPlaceholder;

    // Trimmed, without trailing "/"; later files win over earlier ones, the environment over all.
    static QString load(const QStringList &iniFiles, const QProcessEnvironment &env);
    // This installation's address, read once from the default files and the environment.
    static QString installed();
    static void setInstalledForTests(std::optional<QString> address);
};
