/*
 * Builds ticket and line models in memory for the kitchen's tests and swaps the sound layer's
 * players for ones that write to a log. ticket() stamps its id on the lines it is given, so a
 * line() made for it needs no ticket id of its own. recordSounds() installs the factory and
 * returns the log that it shares with the players it makes, so a test reads there what was played.
 */
#pragma once

// Tickets and lines made in a line, for the kitchen's tests.

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "core/repositories/kitchen_repository.h"
#include "platform/sound/sound_player.h"

namespace kitchen_test {

inline KitchenTicketItemModel line(const QString &id, const QString &name, bool done = false,
                                   std::optional<QString> station = std::nullopt) {
    KitchenTicketItemModel i;
    i.id = id;
    i.ticketId = QStringLiteral("t");
    i.productName = name;
    i.done = done;
    i.stationCode = std::move(station);
    return i;
}

inline TicketWithItems ticket(const QString &id, const QString &status, qint64 sentAt,
                              QList<KitchenTicketItemModel> items = {}) {
    TicketWithItems t;
    t.ticket.id = id;
    t.ticket.storeId = QStringLiteral("s");
    t.ticket.status = status;
    t.ticket.sentAt = sentAt;
    for (auto &i : items) i.ticketId = id;
    // A ticket without lines gets one: ticket("new", ...) holds the line "new-1". A test that
    // needs an empty ticket has to clear the items afterwards.
    t.items = items.isEmpty() ? QList<KitchenTicketItemModel>{line(id + QStringLiteral("-1"), QStringLiteral("Phở bò"))} : items;
    for (auto &i : t.items) i.ticketId = id;
    return t;
}

// Every play of the players the sound layer makes, in order; `fail` makes them refuse.
struct PlayLog {
    struct Play {
        int player;
        QString asset;
        double volume;
    };
    std::vector<Play> plays;
    int stops = 0;
    int made = 0;
    bool fail = false;
};

class RecordingPlayer : public SoundPlayer {
public:
    RecordingPlayer(std::shared_ptr<PlayLog> log, int index) : m_log(std::move(log)), m_index(index) {}
    void stop() override { ++m_log->stops; }
    bool play(const QString &asset, double volume) override {
        // A refused play leaves no entry in the log.
        if (m_log->fail) return false;
        m_log->plays.push_back({m_index, asset, volume});
        return true;
    }

private:
    std::shared_ptr<PlayLog> m_log;
    int m_index;
};

inline std::shared_ptr<PlayLog> recordSounds() {
    auto log = std::make_shared<PlayLog>();
    SoundPlayers::setFactoryForTests([log]() -> std::unique_ptr<SoundPlayer> {
        return std::make_unique<RecordingPlayer>(log, log->made++);
    });
    return log;
}

}  // namespace kitchen_test
