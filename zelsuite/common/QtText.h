#pragma once

#include <QByteArray>
#include <QString>
#include <string>

// The program's texts are ISO-8859-1 bytes; Qt's are Unicode. Every crossing goes through these two.
inline QString toQString(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Characters outside ISO-8859-1 become '?'.
inline std::string toLatin1(const QString& text) {
    QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}
