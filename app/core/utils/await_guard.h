#pragma once

// What a coroutine keeps across a wait to learn whether what it came from is still there: the
// screen or widget it drew on, the back-end client whose answer it awaited. Made before the
// first co_await, asked after each one before anything it watches is touched again:
//
//     const AwaitGuard guard(this, m_db);
//     const PostgrestResponse r = co_await q.execute();
//     if (!guard) co_return;   // or guard.require(), which throws the connection error
//
// QObjects are watched through QPointer; anything that hands out a liveness token through
// alive() (the client, any AwaitOwner) through that token. An object that is neither (a service or
// repository held by value, possibly a temporary of its caller) cannot be watched: its coroutines
// copy what they need from `this` into locals before the first wait. scripts/check_awaits.py finds
// a use after a wait that no guard covers.

#include <QObject>
#include <QPointer>
#include <concepts>
#include <memory>
#include <vector>

// A base that lets a plain (non-QObject) class be watched: its token ends with the object. A copy
// is another object, with a token of its own.
class AwaitOwner {
public:
    AwaitOwner() = default;
    AwaitOwner(const AwaitOwner &) {}
    AwaitOwner &operator=(const AwaitOwner &) { return *this; }
    std::weak_ptr<const int> alive() const { return m_alive; }

private:
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

class AwaitGuard {
public:
    AwaitGuard() = default;
    template <class... Owners>
    explicit AwaitGuard(const Owners &...owners) {
        (watch(owners), ...);
    }

    void watch(const QObject *object) { m_objects.emplace_back(const_cast<QObject *>(object)); }
    // Any liveness token: the client's, an AwaitOwner's, a provider build's.
    void watch(std::weak_ptr<const void> token) { m_tokens.push_back(std::move(token)); }
    template <class T>
        requires requires(const T &t) {
            { t.alive() } -> std::convertible_to<std::weak_ptr<const int>>;
        }
    void watch(const T *owner) {
        m_tokens.push_back(owner ? std::weak_ptr<const void>(owner->alive()) : std::weak_ptr<const void>());
    }

    // Every watched owner is still there; one that was already null when watched counts as gone.
    bool alive() const;
    explicit operator bool() const { return alive(); }
    // Throws the connection error once an owner has gone, for a coroutine whose caller takes a
    // failure rather than an empty answer.
    void require() const;

private:
    std::vector<QPointer<QObject>> m_objects;
    std::vector<std::weak_ptr<const void>> m_tokens;
};
