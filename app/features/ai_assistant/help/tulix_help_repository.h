#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "features/ai_assistant/help/help_index.h"

class SupabaseClient;

// Reads a file of the application's assets by its asset name; none when it is missing.
using TulixAssetReader = std::function<std::optional<QByteArray>(const QString &assetName)>;

// The application's own assets, ":/" followed by the asset name.
TulixAssetReader tulixResourceAssets();

// The help pack in force: the installed one, or a newer published pack that passes the same
// check. Every failure falls back quietly: to the installed pack, else to no index.
class TulixHelpRepository {
public:
    static inline const QString kAssetName = QStringLiteral("assets/tulix_help/huong_dan.json");

    explicit TulixHelpRepository(TulixAssetReader assets, SupabaseClient *client = nullptr)
        : m_assets(std::move(assets)), m_client(client) {}

    QCoro::Task<std::shared_ptr<const HelpIndex>> load() const;

private:
    TulixAssetReader m_assets;
    SupabaseClient *m_client;
};

// The run's help index: the first call loads it (assets, and the back end when `client` is
// given), every later call gets the same index, none when no pack was usable.
QCoro::Task<std::shared_ptr<const HelpIndex>> tulixHelpIndexProvider(SupabaseClient *client);
// Forgets the run's index so a test can load again.
void resetTulixHelpIndexProviderForTests();
