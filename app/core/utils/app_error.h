#pragma once

#include <QString>
#include <exception>

// The two error kinds the system shows. Their text is what a screen prints when it shows the
// error as it is: "Exception: " + message, or "Bad state: " + message.
class AppException : public std::exception {
public:
    explicit AppException(QString message) : m_message(std::move(message)) {
        m_what = toString().toUtf8();
    }
    const QString &message() const { return m_message; }
    virtual QString toString() const { return QStringLiteral("Exception: ") + m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

protected:
    void refreshWhat() { m_what = toString().toUtf8(); }
    QString m_message;
    QByteArray m_what;
};

class StateError : public AppException {
public:
    explicit StateError(QString message) : AppException(std::move(message)) { refreshWhat(); }
    QString toString() const override { return QStringLiteral("Bad state: ") + m_message; }
};

// What a person reads for a request that got no answer at all (refused, unreachable, dropped, a
// certificate that does not verify): the transport's own words are English and name addresses.
QString serverUnreachableText();

// How a caller shows a failure: the full text ("Exception: ...", "Bad state: ...") or the bare
// message. A failure that is not one of ours shows its what(); one that is not even a
// std::exception shows `fallback`. A null error is the empty text.
enum class ErrorForm { Full, Message };
QString errorText(const std::exception_ptr &error, ErrorForm form = ErrorForm::Full,
                  const QString &fallback = QStringLiteral("unknown error"));
QString errorText(const std::exception &error, ErrorForm form = ErrorForm::Full);
