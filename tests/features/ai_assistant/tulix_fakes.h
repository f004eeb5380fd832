#pragma once

// Figures and answers the assistant's tests script: no back end behind them.
#include <QString>

#include "core/utils/app_error.h"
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
        if (fail) throw AppException(QStringLiteral("down"));
        TulixRevenueSummary s = revenue;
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
