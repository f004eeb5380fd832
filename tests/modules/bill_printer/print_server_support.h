#pragma once

// Small fixtures of the print-server tests: preferences that refuse writes on cue, a print
// transport that answers as told and counts, and a way to run a task on the test clock.

#include <QList>
#include <QTest>
#include <deque>
#include <functional>

#include "core/clock/clock.h"
#include "core/utils/async_tools.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/bill_printer/print_server/print_coordinator.h"
#include "tests/support/http/task_outcome.h"

// Writes fail while `failWrites` is set, and the next `failNext` writes fail too.
class FlakyPreferences : public InMemoryPreferences {
public:
    int failNext = 0;
    int writes = 0;
    bool setString(const QString &key, const QString &value) override { return pass() && InMemoryPreferences::setString(key, value); }
    bool setInt(const QString &key, qint64 value) override { return pass() && InMemoryPreferences::setInt(key, value); }
    bool setStringList(const QString &key, const QStringList &value) override {
        return pass() && InMemoryPreferences::setStringList(key, value);
    }

private:
    bool pass() {
        ++writes;
        if (failNext > 0) {
            --failNext;
            return false;
        }
        return true;
    }
};

// Every call is kept; the answer is the next scripted one, else success for every station the
// job has lines for (the receipt: "cashier"). `hold` keeps calls waiting until release().
class ScriptedTransport : public PrintTransport {
public:
    struct Call {
        BillData bill;
        PrintBillOptions options;
    };
    QList<Call> calls;
    std::deque<PrintDispatchResult> answers;
    bool hold = false;

    QCoro::Task<PrintDispatchResult> printBill(BillData bill, StationPrintersState, PrintBillOptions options) override {
        calls.append({bill, options});
        if (hold) {
            auto gate = std::make_shared<OneShotEvent>();
            m_gates.append(gate);
            auto awaiter = gate->wait();
            co_await awaiter;
        }
        if (!answers.empty()) {
            PrintDispatchResult r = answers.front();
            answers.pop_front();
            co_return r;
        }
        PrintDispatchResult r;
        if (bill.billType == BillType::receipt) {
            r.insert(QStringLiteral("cashier"), {QStringLiteral("cashier"), StationPrintStatus::success, {}});
        } else {
            for (const BillItem &item : bill.items)
                if (!options.skipStationCodes.contains(item.stationCode))
                    r.insert(item.stationCode, {item.stationCode, StationPrintStatus::success, {}});
        }
        co_return r;
    }
    void release() {
        hold = false;
        const auto gates = std::exchange(m_gates, {});
        for (const auto &g : gates) g->fire();
    }

private:
    QList<std::shared_ptr<OneShotEvent>> m_gates;
};

inline PrintDispatchResult resultOf(QList<std::pair<QString, StationPrintStatus>> entries) {
    PrintDispatchResult r;
    for (const auto &[station, status] : entries) r.insert(station, {station, status, {}});
    return r;
}

// Runs the task, moving the test clock on in small steps while it waits on it (retries).
template <typename T>
std::shared_ptr<TaskOutcome<T>> runOnClock(TestClock &clock, QCoro::Task<T> task) {
    auto out = startTask(std::move(task));
    for (int i = 0; i < 1000 && !out->done; ++i) clock.advance(std::chrono::milliseconds(10));
    return out;
}
inline std::shared_ptr<TaskOutcome<std::monostate>> runOnClock(TestClock &clock, QCoro::Task<> task) {
    auto out = startTask(std::move(task));
    for (int i = 0; i < 1000 && !out->done; ++i) clock.advance(std::chrono::milliseconds(10));
    return out;
}
