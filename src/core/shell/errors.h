#pragma once
// The program's error types. className() is what the error log writes as "Error Class".
#include <QString>
#include <exception>

class QvError : public std::exception {
public:
    explicit QvError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char* what() const noexcept override { return m_utf8.constData(); }
    const QString& message() const { return m_message; }
    virtual QString className() const { return QStringLiteral("Exception"); }

private:
    QString m_message;
    QByteArray m_utf8;
};

#define QUENVARA_ERROR_TYPE(Name)                                                                            \
    class Name : public QvError {                                                                            \
    public:                                                                                                  \
        using QvError::QvError;                                                                              \
        QString className() const override { return QStringLiteral(#Name); }                                 \
    };

QUENVARA_ERROR_TYPE(EDatabaseError) // engine failures: open, statement, missing field
QUENVARA_ERROR_TYPE(ERegistryError) // settings store: unreadable file, wrong value type
QUENVARA_ERROR_TYPE(EConvertError)  // a value that cannot be turned into the needed kind
QUENVARA_ERROR_TYPE(EInOutError)    // file reads, writes, moves
QUENVARA_ERROR_TYPE(EOSError)       // the platform refused something
QUENVARA_ERROR_TYPE(ETemplateError) // a report template that cannot be used
QUENVARA_ERROR_TYPE(EAbort)         // work cancelled by the user
QUENVARA_ERROR_TYPE(ERangeError)    // a number outside the range it must fit

#undef QUENVARA_ERROR_TYPE

// The database file is locked by another program (it is writing to it); trying again later may work.
class EDatabaseBusy : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
    QString className() const override { return QStringLiteral("EDatabaseBusy"); }
};

// Name and message of any exception, for logs and messages.
QString errorClassName(const std::exception& e);
QString errorMessage(const std::exception& e);
