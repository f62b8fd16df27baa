// A file operation of the store that failed, with the file system's message.
#pragma once

#include <QString>

#include <stdexcept>

class TFileError : public std::runtime_error
{
public:
    explicit TFileError(const QString& AMessage)
        : std::runtime_error(AMessage.toStdString()), FMessage(AMessage)
    {
    }
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};
