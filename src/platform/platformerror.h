#pragma once
#include <QString>
#include <stdexcept>

// Raised by the platform layer; the program turns it into its own error types.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};
