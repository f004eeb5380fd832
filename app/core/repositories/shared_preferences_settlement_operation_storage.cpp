/*
 * Answers the asynchronous storage interface directly from the preferences object, of which it
 * shares ownership. Nothing here waits, so each task is already finished when the call returns,
 * and the preferences' own result becomes the answer.
 */
#include "core/repositories/shared_preferences_settlement_operation_storage.h"

#include "core/storage/preferences.h"

SharedPreferencesSettlementOperationStorage::SharedPreferencesSettlementOperationStorage(
    std::shared_ptr<Preferences> preferences)
    : m_preferences(std::move(preferences)) {}

QCoro::Task<std::optional<QString>> SharedPreferencesSettlementOperationStorage::readString(QString key) const {
    co_return m_preferences->getString(key);
}

QCoro::Task<bool> SharedPreferencesSettlementOperationStorage::writeString(QString key, QString value) const {
    co_return m_preferences->setString(key, value);
}

QCoro::Task<bool> SharedPreferencesSettlementOperationStorage::remove(QString key) const {
    co_return m_preferences->remove(key);
}
