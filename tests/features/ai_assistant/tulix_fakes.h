/*
 * Stands in for the assistant's figures and answers, so a test decides each result and then reads
 * back what was asked. A test fills the plain fields first; the overridden methods hand those out
 * and count or record the call. They are const, which is why the counters and records they write
 * are mutable. The title fake extends the answers fake with results that can come after a delay.
 * Counters and call lists keep growing for the life of a fake, so a test that reuses one compares
 * with an earlier count.
 */
#pragma once

// Figures and answers the assistant's tests script: no back end behind them.
#include <QString>

#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "features/ai_assistant/services/tulix_ai_service.h"
#include "features/ai_assistant/services/tulix_read_only_data_service.h"

class FakeFigures : public TulixReadOnlyDataService {
public:
    FakeFigures() : TulixReadOnlyDataService(nullptr) {}
    TulixRevenueSummary revenue;
    TulixProductPerformance products;
    TulixShiftSummary shift;
    QList<TulixStockAlert> alerts;
    bool fail = false;
    mutable int reads = 0;

    QCoro::Task<TulixRevenueSummary> getRevenueSummary(QString, TulixPeriodRange range) const override {
        ++reads;
        // The throw follows the count, so a failed read still adds to `reads`. The task holds the
        // exception and hands it over where the caller awaits it.
        if (fail) throw AppException(QStringLiteral("down"));
        TulixRevenueSummary s = revenue;
        // The range asked for replaces whatever the test left in `revenue.range`.
        s.range = range;
        co_return s;
    }
    QCoro::Task<TulixProductPerformance> getProductPerformance(QString, TulixPeriodRange, int) const override {
        ++reads;
        if (fail) throw AppException(QStringLiteral("down"));
        co_return products;
    }
    QCoro::Task<TulixShiftSummary> getStaffOnShift(QString) const override {
        ++reads;
        if (fail) throw AppException(QStringLiteral("down"));
        co_return shift;
    }
    QCoro::Task<QList<TulixStockAlert>> getLowStock(QString) const override {
        ++reads;
        if (fail) throw AppException(QStringLiteral("down"));
        co_return alerts;
    }
};


class FakeAnswers : public TulixAiService {
public:
    // A client whose token is signed in lets the calls that test for one go on.
    explicit FakeAnswers(SupabaseClient *client = nullptr) : TulixAiService(client) {}
    struct Sent {
        QString answer, question, storeId, tool;
    };
    mutable QList<Sent> transcripts;
    mutable QStringList unanswered;
    std::optional<TulixAiReply> reply;     // what advise answers
    std::optional<TulixAiReply> askReply;  // what ask answers
    mutable int advised = 0;
    mutable int asked = 0;
    mutable AdviceExtras lastExtras;
    mutable std::optional<TulixTurn> lastHistory;
    mutable QStringList lastChunkIds;
    // Written by both advise and ask, so it holds the question of whichever ran last.
    mutable QString lastQuestion;

    QCoro::Task<std::optional<TulixAiReply>> advise(std::optional<TulixTurn> history, std::optional<QDateTime>,
                                                    QString question, QString, AdviceExtras extras) const override {
        ++advised;
        lastExtras = extras;
        lastHistory = history;
        lastQuestion = question;
        co_return reply;
    }
    QCoro::Task<std::optional<TulixAiReply>> ask(QList<HelpChunk> chunks, int, QString question,
                                                 QString) const override {
        ++asked;
        // Emptied first, so the list holds this call's ids alone, in the order the chunks came.
        lastChunkIds.clear();
        for (const HelpChunk &c : chunks) lastChunkIds << c.id;
        lastQuestion = question;
        co_return askReply;
    }
    void transcript(QString answer, QString question, QString storeId, QString tool) const override {
        transcripts.append({answer, question, storeId, tool});
    }
    void logUnanswered(QString question, QString) const override { unanswered << question; }
};

// The answer is copied when the call is made: changing `storeOk` during the delay does not alter a
// reply already under way.
inline QCoro::Task<bool> answerLater(std::chrono::milliseconds delay, bool value) {
    co_await sleepFor(delay);
    co_return value;
}

// The title and rating calls, scripted; the answers of the router stay the fake's.
class TitleService : public FakeAnswers {
public:
    explicit TitleService(SupabaseClient *client) : FakeAnswers(client) {}
    // setXungHo leaves this alone, so getXungHo goes on answering what the test put here.
    std::optional<QString> stored;
    bool loadOk = true;
    bool storeOk = true;
    std::chrono::milliseconds storeDelay{0};
    std::chrono::milliseconds rateDelay{0};
    bool rateOk = false;
    bool feedbackOk = false;
    mutable QStringList setCalls;
    mutable int loads = 0;
    struct Rated {
        QString id;
        bool up;
        std::optional<QString> reason;
    };
    mutable QList<Rated> rated;
    struct Fed {
        QString storeId, question, answer;
        bool up;
        std::optional<QString> reason, tool;
    };
    mutable QList<Fed> fed;

    QCoro::Task<bool> setXungHo(std::optional<QString> code) const override {
        // Logged before the wait, so a test can see the call while its answer is pending. A
        // missing code becomes "(none)", which keeps it apart from an empty string.
        setCalls << code.value_or(QStringLiteral("(none)"));
        QCoro::Task<bool> later = answerLater(storeDelay, storeOk);
        co_return co_await std::move(later);
    }
    QCoro::Task<XungHo> getXungHo() const override {
        ++loads;
        XungHo out;
        out.ok = loadOk;
        if (loadOk) out.key = stored;
        co_return out;
    }
    QCoro::Task<bool> rate(QString id, bool up, std::optional<QString> reason) const override {
        rated.append({id, up, reason});
        QCoro::Task<bool> later = answerLater(rateDelay, rateOk);
        co_return co_await std::move(later);
    }
    QCoro::Task<bool> feedback(QString storeId, QString question, bool up, QString answer, std::optional<QString> reason,
                               std::optional<QString> tool) const override {
        // The parameters run question, up, answer, but Fed runs question, answer, up; the braces
        // fill by position and follow the struct.
        fed.append({storeId, question, answer, up, reason, tool});
        co_return feedbackOk;
    }
};

