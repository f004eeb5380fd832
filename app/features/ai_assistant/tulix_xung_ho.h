#pragma once

#include <QString>
#include <optional>

// The code of the title a person asks to be called by ("gọi tôi là chị" → "chi"), or none when
// the text is not such a command.
std::optional<QString> parseXungHoCommand(const QString &text);

// The word the assistant addresses a person by for a stored code; "Anh/Chị" for none or any other.
QString tulixAddressWord(const std::optional<QString> &code);
