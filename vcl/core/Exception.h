// Error kinds raised by the program and shown by the event guard.
#pragma once

#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// A text that is not a whole number ("'%s' is not a valid integer value").
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A settings read or write that failed ("Failed to get data for '%s'" ...).
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be read ("Cannot open file %s").
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be written ("Cannot create file %s").
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// Replaces each "%s" in a table text by the argument and each "%%" by "%"; nothing else in
// the text has a meaning, so a table text is never a format string.
QString substituteArg(const QString &format, const QString &arg);
