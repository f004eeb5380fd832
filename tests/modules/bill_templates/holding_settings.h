#pragma once

#include <coroutine>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"

// A transport whose requests to the settings table can be held back: a held read or write
// waits until released; every other request passes at once.
class HoldingSettings : public HttpClient {
public:
    explicit HoldingSettings(HttpClientPtr inner) : m_inner(std::move(inner)) {}

    bool holdReads = false;
    bool holdWrites = false;

    int held() const { return int(m_waiting.size()); }
    void release() {
        holdReads = holdWrites = false;
        auto waiting = std::exchange(m_waiting, {});
        for (auto h : waiting) h.resume();
    }

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        const bool read = request.method == "GET";
        const bool settings = request.url.path().endsWith(QLatin1String("/rest/v1/app_settings"));
        if (settings && ((read && holdReads) || (!read && holdWrites))) {
            Gate gate{this};
            co_await gate;
        }
        QCoro::Task<HttpResponse> answer = m_inner->send(std::move(request));
        co_return co_await std::move(answer);
    }

private:
    struct Gate {
        HoldingSettings *owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { owner->m_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    HttpClientPtr m_inner;
    std::vector<std::coroutine_handle<>> m_waiting;
};
