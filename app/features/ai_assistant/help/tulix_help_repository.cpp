/*
 * Provides the help index, built from the pack in the app's resources or from a newer published
 * one. TulixHelpRepository::load picks the pack, and tulixHelpIndexProvider runs that load once
 * and shares its result with all callers through a static RunIndex. The state has no lock, so its
 * users must stay on one thread.
 */
#include "features/ai_assistant/help/tulix_help_repository.h"

#include <QFile>
#include <QJsonArray>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/async_tools.h"
#include "features/ai_assistant/help/huong_dan_parser.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

TulixAssetReader tulixResourceAssets() {
    return [](const QString &name) -> std::optional<QByteArray> {
        QFile file(u":/"_s + name);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    };
}

namespace {

QCoro::Task<QJsonArray> newerPackRows(SupabaseClient *client, int installed) {
    // Anything but an array in the response reads as no rows, which leaves the installed pack in
    // use.
    PostgrestQuery query = client->from(u"tulix_help_packs"_s);
    query.select(u"version,content"_s).gt(u"version"_s, installed).order(u"version"_s, false).limit(1);
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.toArray();
}

}  // namespace

QCoro::Task<std::shared_ptr<const HelpIndex>> TulixHelpRepository::load() const {
    // Copied out of the object so that nothing after the co_await reads a member.
    SupabaseClient *const client = m_client;
    std::optional<HelpPack> pack;
    try {
        if (m_assets) {
            const std::optional<QByteArray> text = m_assets(TulixHelpRepository::kAssetName);
            if (text) pack = HelpPack::tryParse(*text);
        }
    } catch (...) {
        pack.reset();
    }
    if (client) {
        // Without a usable bundled pack any published version above 0 is accepted. A failure or
        // timeout below leaves pack as it is.
        const int installed = pack ? pack->version : 0;
        try {
            QCoro::Task<QJsonArray> reading = newerPackRows(client, installed);
            const std::optional<QJsonArray> rows = co_await withTimeout(std::move(reading), 5s);
            if (rows && !rows->isEmpty()) {
                std::optional<HelpPack> published = HelpPack::tryParse(rows->first().toObject().value(u"content"_s));
                // Compares the version inside the content, not the row's column: with 6 installed,
                // a row marked 8 whose content says 5 is ignored.
                if (published && published->version > installed) pack = std::move(published);
            }
        } catch (...) {
        }
    }
    if (!pack) co_return std::shared_ptr<const HelpIndex>();
    co_return std::make_shared<const HelpIndex>(pack->chunks, pack->version);
}

namespace {

struct RunIndex {
    bool started = false;
    // Also identifies the load: comparing this pointer shows whether a reset has happened since.
    std::shared_ptr<OneShotEvent> loaded;
    std::shared_ptr<const HelpIndex> index;
};

RunIndex &runIndex() {
    static RunIndex run;
    return run;
}

QCoro::Task<> loadForRun(SupabaseClient *client, std::shared_ptr<OneShotEvent> loaded) {
    TulixHelpRepository repository(tulixResourceAssets(), client);
    std::shared_ptr<const HelpIndex> index;
    try {
        index = co_await repository.load();
    } catch (...) {
        index = nullptr;
    }
    // A reset meanwhile started another load; this one's result is dropped with its event.
    if (runIndex().loaded == loaded) runIndex().index = std::move(index);
    // Fires even when the result was dropped, so callers waiting on the replaced load still wake
    // up.
    loaded->fire();
}

}  // namespace

QCoro::Task<std::shared_ptr<const HelpIndex>> tulixHelpIndexProvider(SupabaseClient *client) {
    RunIndex &run = runIndex();
    if (!run.started) {
        // Both fields are set before the load starts, since loadForRun compares run.loaded with
        // its own event. Only the first caller's client is used, and a failed load is not retried:
        // started stays true and the null index is shared.
        run.started = true;
        run.loaded = std::make_shared<OneShotEvent>();
        detach(loadForRun(client, run.loaded), u"tulix help pack"_s);
    }
    // A copy keeps the event alive if a reset clears the shared one during the wait; that caller
    // then gets null, not another load's index.
    const std::shared_ptr<OneShotEvent> loaded = run.loaded;
    auto waiting = loaded->wait();
    co_await waiting;
    co_return runIndex().loaded == loaded ? runIndex().index : std::shared_ptr<const HelpIndex>();
}

// Does not cancel a running load; its result no longer matches the stored event and is discarded.
void resetTulixHelpIndexProviderForTests() {
    RunIndex &run = runIndex();
    run.started = false;
    run.index = nullptr;
    run.loaded = nullptr;
}
