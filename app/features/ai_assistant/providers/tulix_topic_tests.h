#pragma once

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>

#include "features/ai_assistant/services/tulix_module_data_service.h"

// Which scope of the shop's data a question is about beyond the shop's own live figures: the
// user's chain of stores, or some of the data modules.

// A question on the figures of the user's own chain or branches.
bool tulixAsksChain(const QString &message);
// The modules a figure question is about, in module order; empty for how-to, rules and chain
// questions.
QList<TulixModule> tulixModuleTopics(const QString &message);

namespace tulix {
QList<QPair<QString, QRegularExpression>> topicPatternsForCheck();
}  // namespace tulix
