#pragma once

#include <QJsonArray>
#include <QString>
#include <functional>
#include <memory>

#include "core/services/paged_query.h"

// The type-free engine behind RobustStream.
class RobustEngine {
public:
    using Convert = std::function<std::shared_ptr<void>(const QJsonArray &rows)>;
    using Deliver = std::function<void(const std::shared_ptr<void> &result)>;

    static std::shared_ptr<RobustEngine> create(QString table, QString storeId, Convert convert, ClientSource client);
    virtual ~RobustEngine() = default;
    virtual void listen(Deliver onData) = 0;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

// A stream of the store's whole row set of one table, converted: one read on listen, then the
// set again on each row change while the realtime channel holds; when it fails, two reads 5 and
// 10 s later and a new channel, for as long as it is listened to. It never fails: read errors are
// printed on the debug console (the first read's) or skipped, and a throwing `convert` fails the
// read it was given. Ends only by cancel() (also on destruction).
template <typename T>
class RobustStream {
public:
    explicit RobustStream(std::shared_ptr<RobustEngine> engine) : m_engine(std::move(engine)) {}
    ~RobustStream() { m_engine->cancel(); }
    RobustStream(const RobustStream &) = delete;
    RobustStream &operator=(const RobustStream &) = delete;

    // Throws StateError on a second call.
    void listen(std::function<void(const T &)> onData) {
        m_engine->listen([onData = std::move(onData)](const std::shared_ptr<void> &result) {
            if (onData) onData(*std::static_pointer_cast<T>(result));
        });
    }
    void cancel() { m_engine->cancel(); }
    bool isCancelled() const { return m_engine->isCancelled(); }

private:
    std::shared_ptr<RobustEngine> m_engine;
};

template <typename T>
std::unique_ptr<RobustStream<T>> watchRobust(QString table, QString storeId,
                                             std::function<T(const QJsonArray &rows)> convert, ClientSource client) {
    RobustEngine::Convert erased = [convert = std::move(convert)](const QJsonArray &rows) -> std::shared_ptr<void> {
        return std::make_shared<T>(convert(rows));
    };
    return std::make_unique<RobustStream<T>>(
        RobustEngine::create(std::move(table), std::move(storeId), std::move(erased), std::move(client)));
}
