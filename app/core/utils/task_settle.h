#pragma once

#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// Awaits `task` and keeps its value in `out`, or its failure in `error` when none was kept yet:
// several tasks started together can then be awaited in turn, none left running unobserved.
template <class T>
QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out, std::shared_ptr<std::exception_ptr> error) {
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        if (!*error) *error = std::current_exception();
    }
}
